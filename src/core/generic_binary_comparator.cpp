#include "core/generic_binary_comparator.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <span>

#include "core/change_record.h"
#include "core/drevalon_error.h"
#include "core/side_error.h"
#include "core/file_hasher.h"
#include "core/internal/file_reader.h"
#include "core/item_inspector.h"
#include "core/localization.h"
#include "core/security_scoped_access.h"
#include "core/type_description.h"
#include "platform/cancellation.h"
#include "platform/formatters.h"
#include "platform/task_group.h"

namespace drevalon {

namespace {

std::string firstCharacters(const std::string& digest, std::size_t count) { return digest.substr(0, count); }


// The content of one side of the first-difference search, read front to back.
class ContentSource {
 public:
  virtual ~ContentSource() = default;
  // Fills `buffer` as far as the content goes; fewer bytes only at the end.
  virtual std::size_t fill(std::span<std::uint8_t> buffer) = 0;
};

class MemorySource final : public ContentSource {
 public:
  explicit MemorySource(const std::vector<std::uint8_t>& data) : data_(data) {}
  std::size_t fill(std::span<std::uint8_t> buffer) override {
    std::size_t count = std::min(buffer.size(), data_.size() - offset_);
    if (count > 0) std::memcpy(buffer.data(), data_.data() + offset_, count);
    offset_ += count;
    return count;
  }

 private:
  const std::vector<std::uint8_t>& data_;
  std::size_t offset_ = 0;
};

class FileSource final : public ContentSource {
 public:
  explicit FileSource(const std::filesystem::path& path) : file_(path) {}
  std::size_t fill(std::span<std::uint8_t> buffer) override { return file_.fill(buffer); }

 private:
  internal::RegularFileReader file_;
};

// Runs `body` with the item's content source; a file is opened inside the item's security-scoped
// access, which stays open while `body` runs.
template <class Body>
auto withContent(const ComparisonItem& item, Body&& body) {
  if (const auto* memory = item.source().asInMemory()) {
    MemorySource source(memory->data);
    return body(static_cast<ContentSource&>(source));
  }
  return withSecurityScopedAccess(item, [&body](const std::filesystem::path& url) {
    FileSource source(url);
    return body(static_cast<ContentSource&>(source));
  });
}

constexpr std::size_t kBlockSize = 65536;
// Bytes read from each side per step: a few blocks, so memory stays small and reads stay large.
constexpr std::size_t kReadSize = 16 * kBlockSize;

// The offset of the first differing byte of two equally long ranges, if any. Raw memory is compared
// a block at a time; single bytes are looked at only inside the first block that differs.
std::optional<std::size_t> firstDifferingByte(const std::uint8_t* a, const std::uint8_t* b, std::size_t count) {
  for (std::size_t start = 0; start < count; start += kBlockSize) {
    std::size_t length = std::min(kBlockSize, count - start);
    if (std::memcmp(a + start, b + start, length) == 0) continue;
    for (std::size_t i = start; i < start + length; ++i) {
      if (a[i] != b[i]) return i;
    }
  }
  return std::nullopt;
}

std::optional<std::int64_t> scan(ContentSource& a, ContentSource& b) {
  std::vector<std::uint8_t> bufferA(kReadSize);
  std::vector<std::uint8_t> bufferB(kReadSize);
  std::int64_t offset = 0;
  for (;;) {
    checkCancellation();
    std::size_t gotA = a.fill(bufferA);
    std::size_t gotB = b.fill(bufferB);
    std::size_t common = std::min(gotA, gotB);
    if (auto at = firstDifferingByte(bufferA.data(), bufferB.data(), common)) {
      return offset + static_cast<std::int64_t>(*at);
    }
    // The common part is equal. A side that returned less has ended: equal lengths mean equal
    // contents, otherwise the shorter one ends where the longer goes on.
    if (gotA != gotB) return offset + static_cast<std::int64_t>(common);
    if (gotA < kReadSize) return std::nullopt;
    offset += static_cast<std::int64_t>(gotA);
  }
}

}  // namespace

LocalizedStringResource BinaryContentChanged::summary() const {
  return coreResource("core.change.binaryContent", "The file contents differ.");
}

std::vector<ChangeDetail> BinaryContentChanged::details() const {
  std::vector<ChangeDetail> details;
  if (firstDifference_) details.push_back(ChangeDetail{"first differing byte", std::nullopt, std::to_string(*firstDifference_)});
  if (oldDigest_ && newDigest_) {
    details.push_back(ChangeDetail{"sha-256", firstCharacters(*oldDigest_, 16), firstCharacters(*newDigest_, 16)});
  }
  return details;
}

LocalizedStringResource FileSizeChanged::summary() const {
  // Sizes are written in the comparison locale, like the sentence around them.
  const std::string locale = DrevalonLocale::current().identifier();
  std::string oldText = formatByteCount(old_, locale);
  std::string newText = formatByteCount(new_value_, locale);
  if (oldText == newText) {
    // Rounded to the same text ("30 KB to 30 KB") the sentence would contradict itself.
    oldText = formatExactByteCount(old_, locale);
    newText = formatExactByteCount(new_value_, locale);
  }
  return coreResource("core.change.fileSize", "File size changed from %@ to %@.", {std::move(oldText), std::move(newText)});
}

std::vector<ChangeDetail> FileSizeChanged::details() const {
  return {ChangeDetail{"bytes", std::to_string(old_), std::to_string(new_value_)}};
}

LocalizedStringResource ModificationDateChanged::summary() const {
  return coreResource("core.change.modificationDate", "The modification date changed.");
}

std::vector<ChangeDetail> ModificationDateChanged::details() const {
  return {ChangeDetail{"modified", formatDateAbbreviatedShortTime(old_), formatDateAbbreviatedShortTime(new_value_)}};
}

LocalizedStringResource FileTypeChanged::summary() const {
  return coreResource("core.change.fileType", "The file type changed from %@ to %@.", {old_, new_value_});
}

std::vector<ChangeDetail> FileTypeChanged::details() const { return {ChangeDetail{"type", old_, new_value_}}; }

const ComparatorID& GenericBinaryComparator::staticID() {
  static const ComparatorID id("generic");
  return id;
}

GenericBinaryComparator::GenericBinaryComparator()
    : descriptor_{staticID(), std::vector<UTType>{UTType::item()}, -100} {}

std::optional<std::int64_t> GenericBinaryComparator::firstDifference(const ComparisonItem& a, const ComparisonItem& b) {
  try {
    return withContent(a, [&b](ContentSource& sourceA) {
      return withContent(b, [&sourceA](ContentSource& sourceB) { return scan(sourceA, sourceB); });
    });
  } catch (const CancellationError&) {
    throw;
  } catch (...) {
    // An unreadable side only means that the first difference is not known.
    return std::nullopt;
  }
}

CompareResult GenericBinaryComparator::compare(const ComparisonPair& pair, const ComparisonContext& context) const {
  const auto start = std::chrono::steady_clock::now();
  context.progress(coreResource("core.progress.hashing", "Comparing contents\u2026"));

  // A FIFO, socket or device is the side at fault, also when the other side is a folder that only
  // came here because this one is no folder: it is named, with its side, before anything is read.
  for (const auto& [item, side] : {std::pair{&pair.a, "Before"}, std::pair{&pair.b, "After"}}) {
    const std::optional<std::filesystem::path> url = item->url();
    struct stat st {};
    if (url && ::stat(url->c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      throw DrevalonError::unreadableItem(displaySafeName(item->displayName()) + " (" + side + "): " +
                                          internal::notRegularFileReason(*url, st.st_mode));
    }
  }

  std::optional<ItemSummary> summaryA, summaryB;
  std::optional<SHA256Digest> digestA, digestB;
  {
    TaskGroup<void> group;
    group.add([&](std::stop_token) { summaryA = ItemInspector::summary(pair.a); });
    group.add([&](std::stop_token) { summaryB = ItemInspector::summary(pair.b); });
    group.add([&](std::stop_token) { digestA = ItemInspector::sha256(pair.a); });
    group.add([&](std::stop_token) { digestB = ItemInspector::sha256(pair.b); });
    // In this order; the first failure met stops and joins the rest before it leaves.
    group.awaitAll();
  }

  summaryA->sha256 = FileHasher::hex(*digestA);
  summaryB->sha256 = FileHasher::hex(*digestB);

  CompareResult result;
  result.comparatorID = descriptor_.id;
  result.identical = (*digestA == *digestB);
  result.truncated = false;

  ChangeCollector changes;
  if (!result.identical) {
    // Equal bytes are identical whatever the types; only differing bytes earn the type change.
    if (pair.a.contentType() != pair.b.contentType()) {
      changes.append(FileTypeChanged(typeDescription(pair.a.contentType()), typeDescription(pair.b.contentType())));
    }
    const std::int64_t sizeA = summaryA->byteSize.value_or(0);
    const std::int64_t sizeB = summaryB->byteSize.value_or(0);
    if (sizeA != sizeB) changes.append(FileSizeChanged(sizeA, sizeB));

    std::optional<std::int64_t> difference;
    if (sizeA >= 1 && sizeA <= firstDifferenceSizeLimit && sizeB >= 1 && sizeB <= firstDifferenceSizeLimit) {
      difference = firstDifference(pair.a, pair.b);
    }
    changes.append(BinaryContentChanged(sizeA, sizeB, difference, summaryA->sha256, summaryB->sha256));
  }

  changes.moveInto(result);
  result.items = ItemPairSummary{std::move(*summaryA), std::move(*summaryB)};
  result.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  return result;
}

}  // namespace drevalon
