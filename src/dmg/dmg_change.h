// The disk-image module's one kind of change: the image was re-created with other contents.
//
//   AnyChange c = DiskImageChanged(2048, 4096);
//   c.kind();                     // "dmg.imageChanged"
//   drevalonLocalized(c.summary());  // "The disk image was re-created with different contents."
//   c.details();                  // {"sectors", "2048", "4096"}
#pragma once

#include <cstdint>
#include <vector>

#include "core/change_record.h"

namespace drevalon {

struct DMGChangeKind {
  DMGChangeKind() = delete;
  static inline const ChangeKind imageChanged{"dmg.imageChanged"};
};

// Only the trailers are read, so the change is likely rather than certain.
class DiskImageChanged final
    : public ChangeRecord<DMGChangeKind::imageChanged, ChangeCategory::content, ChangeImpact::major> {
 public:
  DiskImageChanged(std::uint64_t oldSectors, std::uint64_t newSectors)
      : oldSectors_(oldSectors), newSectors_(newSectors) {}

  std::uint64_t oldSectors() const { return oldSectors_; }
  std::uint64_t newSectors() const { return newSectors_; }

  Confidence confidence() const override { return Confidence::likely; }
  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override;

 private:
  std::uint64_t oldSectors_;
  std::uint64_t newSectors_;
};

}  // namespace drevalon
