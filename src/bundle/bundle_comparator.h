// The two comparators of application builds and the difference they share.
//
// IPAComparator ("ipa", ZIP archives, priority 20) takes a pair only when both archives hold an
// app under "Payload/" (it answers `specialized`, otherwise `no`, so plain ZIP archives go to the
// archive comparator). AppComparator ("app", application bundles and bundles, priority 20) takes
// every pair of bundle folders. Both read the two sides one after the other, Before first, report
// the single stage "Reading app bundles…" and hand the two models to `bundleChanges`.
//
//   CompareResult r = IPAComparator().compare(pair, context);
//   std::vector<AnyChange> changes = bundleChanges(before, after);
//   // identifier, version, build, minimum system, localisations added then removed, frameworks
//   // added then removed, the executable, the other files, then an Info.plist that is there but
//   // could not be read (Before, After), then files whose paths share one NFC form — always in
//   // this order
//
// A folder's fingerprints are only sizes: AppComparator reads the two files of every pair whose
// sizes agree (the executable and each resource), side by side and below the folders listed, and
// counts each that holds other bytes as changed, so that no verdict calls content untouched that
// was not read. A file that can no longer be read, or that changed since the listing, ends the
// comparison naming it and its side, as a folder comparison does.
//
// A result is identical only when no change was found (the notes of unread Info.plist files and
// of names of one NFC form aside) and
// the two sides hold the same bytes: for folders, the same items with the same SHA-256 of every
// file (links by their target text, never followed); for archives, the same entries with the same
// CRC-32 and size, each entry's data checked against them, its local name and the bytes around the
// archives as the archive comparison checks them (ArchiveComparator::checkContents, whose findings
// the result then carries). Its `identicalBasis` says which of the two was found equal. A damaged
// archive is reported first (ArchiveDamaged) and makes the result incomplete; what the damage may
// hide is neither added nor removed. Other results
// without a change stay "differ" with an empty change list. Resource paths of one NFC form are
// kept apart by their bytes, and a result that differs names them. A bundle folder that cannot be read fails naming itself and its side:
// "Fake.app (After): Cannot enumerate bundle".
#pragma once

#include <vector>

#include "bundle/app_bundle_reader.h"
#include "core/comparator.h"

namespace drevalon {

// The changes from `before` to `after`, in the fixed order above. Texts compare under canonical
// equivalence; localisations and frameworks are listed in code-point order of their NFC form.
std::vector<AnyChange> bundleChanges(const AppBundle& before, const AppBundle& after);

class IPAComparator final : public FormatComparator {
 public:
  // "ipa".
  static const ComparatorID& staticID();

  IPAComparator();

  const ComparatorDescriptor& descriptor() const override { return descriptor_; }
  // `specialized` when both items are files that look like app archives (checked Before first;
  // a failure or a plain archive answers `no` at once).
  MatchConfidence confidence(const ComparisonPair& pair) const override;
  // The item summaries are fetched concurrently while the archives are read.
  CompareResult compare(const ComparisonPair& pair, const ComparisonContext& context) const override;

 private:
  ComparatorDescriptor descriptor_;
};

class AppComparator final : public FormatComparator {
 public:
  // "app".
  static const ComparatorID& staticID();

  AppComparator();

  const ComparatorDescriptor& descriptor() const override { return descriptor_; }
  // Summaries hold the display name and content type only.
  CompareResult compare(const ComparisonPair& pair, const ComparisonContext& context) const override;

 private:
  ComparatorDescriptor descriptor_;
};

}  // namespace drevalon
