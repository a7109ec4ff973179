// The last-resort comparator: it compares any two items as plain bytes and reports whether the
// content type changed, whether the size changed and where the first differing byte lies. It is
// chosen when no format comparator fits the pair. Also the core's own change kinds and records.
//
//   GenericBinaryComparator generic;
//   CompareResult r = generic.compare(pair, context);
//   // r.changes: [FileTypeChanged], [FileSizeChanged], BinaryContentChanged — in that order
//   if (auto* content = r.changes.back().as<BinaryContentChanged>()) content->firstDifference();
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/change.h"
#include "core/change_record.h"
#include "core/comparator.h"

namespace drevalon {

// The kinds of change the core itself reports.
struct CoreChangeKind {
  CoreChangeKind() = delete;
  static inline const ChangeKind binaryContent{"core.binaryContent"};
  static inline const ChangeKind fileSize{"core.fileSize"};
  static inline const ChangeKind modificationDate{"core.modificationDate"};
  static inline const ChangeKind fileType{"core.fileType"};
};

// The bytes differ. Summary "The file contents differ."; details "first differing byte" (when
// known) and "sha-256" (the first 16 digits of each digest, when both are known).
class BinaryContentChanged final
    : public ChangeRecord<CoreChangeKind::binaryContent, ChangeCategory::content, ChangeImpact::major> {
 public:
  BinaryContentChanged(std::int64_t oldSize, std::int64_t newSize, std::optional<std::int64_t> firstDifference,
                       std::optional<std::string> oldDigest, std::optional<std::string> newDigest)
      : oldSize_(oldSize), newSize_(newSize), firstDifference_(firstDifference), oldDigest_(std::move(oldDigest)),
        newDigest_(std::move(newDigest)) {}

  std::int64_t oldSize() const { return oldSize_; }
  std::int64_t newSize() const { return newSize_; }
  // Byte offset from 0 of the first byte that differs.
  std::optional<std::int64_t> firstDifference() const { return firstDifference_; }
  const std::optional<std::string>& oldDigest() const { return oldDigest_; }
  const std::optional<std::string>& newDigest() const { return newDigest_; }

  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override;

 private:
  std::int64_t oldSize_;
  std::int64_t newSize_;
  std::optional<std::int64_t> firstDifference_;
  std::optional<std::string> oldDigest_;
  std::optional<std::string> newDigest_;
};

// The size in bytes changed. Summary "File size changed from %@ to %@." with both sizes as
// byte-count texts in the system locale; detail "bytes" with the plain numbers.
class FileSizeChanged final
    : public ChangeRecord<CoreChangeKind::fileSize, ChangeCategory::metadata, ChangeImpact::minor>,
      public OldAndNew<std::int64_t> {
 public:
  using OldAndNew::OldAndNew;
  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override;
};

// The modification date changed. Part of the vocabulary; no comparator reports it. Summary
// "The modification date changed."; detail "modified" with both dates as texts.
class ModificationDateChanged final
    : public ChangeRecord<CoreChangeKind::modificationDate, ChangeCategory::cosmetic, ChangeImpact::cosmetic>,
      public OldAndNew<std::chrono::system_clock::time_point> {
 public:
  using OldAndNew::OldAndNew;
  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override;
};

// The content type changed; `old` and `new` are the types' names. Summary
// "The file type changed from %@ to %@."; detail "type".
class FileTypeChanged final
    : public ChangeRecord<CoreChangeKind::fileType, ChangeCategory::structure, ChangeImpact::major>,
      public OldAndNew<std::string> {
 public:
  using OldAndNew::OldAndNew;
  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override;
};

class GenericBinaryComparator final : public FormatComparator {
 public:
  // "generic".
  static const ComparatorID& staticID();
  // Items of at most this many bytes (and at least one) are searched for their first difference.
  static constexpr std::int64_t firstDifferenceSizeLimit = 536870912;

  // id "generic", supported types {UTType::item()}, priority -100.
  GenericBinaryComparator();

  const ComparatorDescriptor& descriptor() const override { return descriptor_; }
  // Ignores the options and the cache; reports one progress update and no partial changes.
  // Fails with the error of the first of (summary a, summary b, digest a, digest b) that fails.
  CompareResult compare(const ComparisonPair& pair, const ComparisonContext& context) const override;

  // The first differing byte offset of the two items' contents, streamed a block at a time (never
  // both contents in memory): absent when they are equal, the shorter length when one is a prefix
  // of the other, and absent when either cannot be read. Throws only CancellationError.
  static std::optional<std::int64_t> firstDifference(const ComparisonItem& a, const ComparisonItem& b);

 private:
  ComparatorDescriptor descriptor_;
};

}  // namespace drevalon
