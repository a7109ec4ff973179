/*
 * Gives DiskImageChanged its localized summary and one "sectors" detail, whose before and after
 * values are the two sector counts written as decimal text.
 */
#include "dmg/dmg_change.h"

#include <string>

#include "dmg/internal/dmg_bundle.h"

namespace drevalon {

LocalizedStringResource DiskImageChanged::summary() const {
  return dmg_bundle::resource("dmg.change.imageChanged", "The disk image was re-created with different contents.");
}

std::vector<ChangeDetail> DiskImageChanged::details() const {
  return {ChangeDetail{"sectors", std::to_string(oldSectors_), std::to_string(newSectors_)}};
}

}  // namespace drevalon
