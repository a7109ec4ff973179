/*
 * Builds the text of each bundle change record: every summary is a localized resource looked up by
 * a fixed key, with an English default whose %@ or %lld placeholders take the record's stored
 * values in order. Two records also give details, one row per changed quantity with an old and a
 * new side. The added-or-removed records choose between two keys by their direction flag, and the
 * executable record names architectures only when the two lists differ.
 */
#include "bundle/bundle_change.h"

#include "bundle/internal/bundle_bundle.h"

namespace drevalon {

namespace {

// Joins names with ", " in their given order: {"x86_64", "arm64"} gives "x86_64, arm64", and an
// empty list gives an empty string.
std::string joinedArchitectures(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace

LocalizedStringResource BundleVersionChanged::summary() const {
  return bundle_bundle::resource("bundle.change.version", "App version changed from %@ to %@.", {old_, new_value_});
}

// One row whose old and new sides are the two version strings.
std::vector<ChangeDetail> BundleVersionChanged::details() const { return {ChangeDetail{"version", old_, new_value_}}; }

LocalizedStringResource BundleBuildChanged::summary() const {
  return bundle_bundle::resource("bundle.change.build", "Build number changed from %@ to %@.", {old_, new_value_});
}

LocalizedStringResource BundleIdentifierChanged::summary() const {
  return bundle_bundle::resource("bundle.change.identifier",
                                 "Bundle identifier changed from %@ to %@ \u2014 this is a different app.",
                                 {old_, new_value_});
}

LocalizedStringResource MinimumOSChanged::summary() const {
  return bundle_bundle::resource("bundle.change.minimumOS", "Minimum OS requirement changed from %@ to %@.",
                                 {old_, new_value_});
}

LocalizedStringResource LocalizationChanged::summary() const {
  // The flag alone picks the key, while the language fills the placeholder the same way in both
  // directions.
  if (added_) return bundle_bundle::resource("bundle.change.localizationAdded", "Added localization: %@.", {language_});
  return bundle_bundle::resource("bundle.change.localizationRemoved", "Removed localization: %@.", {language_});
}

LocalizedStringResource FrameworkChanged::summary() const {
  if (added_) return bundle_bundle::resource("bundle.change.frameworkAdded", "Added framework %@.", {name_});
  return bundle_bundle::resource("bundle.change.frameworkRemoved", "Removed framework %@.", {name_});
}

LocalizedStringResource ExecutableChanged::summary() const {
  // Equal lists, both empty included, give the plain message with no architecture list.
  if (oldArchitectures_ == newArchitectures_) {
    return bundle_bundle::resource("bundle.change.executable", "The app binary changed.");
  }
  // Resolved now, like the names beside it: a list with nothing to name still says so.
  const auto named = [](const std::vector<std::string>& names) {
    // An empty list becomes the localized "none recognised" text right away, so both placeholder
    // arguments are plain strings.
    return names.empty() ? drevalonLocalized(bundle_bundle::resource("bundle.change.noArchitectures", "none recognised"))
                         : joinedArchitectures(names);
  };
  return bundle_bundle::resource("bundle.change.executableArchs",
                                 "The app binary changed (architectures: %@ \u2192 %@).",
                                 {named(oldArchitectures_), named(newArchitectures_)});
}

LocalizedStringResource InfoPlistUnreadable::summary() const {
  // before_ chooses between two fixed sentences, neither of which takes an argument.
  return before_ ? bundle_bundle::resource("bundle.change.infoPlistUnreadableBefore",
                                           "The Info.plist of the Before bundle could not be read.")
                 : bundle_bundle::resource("bundle.change.infoPlistUnreadableAfter",
                                           "The Info.plist of the After bundle could not be read.");
}

LocalizedStringResource BundleResourcesChanged::summary() const {
  // The three counts fill the %lld slots in order: counts 2, 0 and 1 read "+2 −0 ~1 file(s).".
  return bundle_bundle::resource("bundle.change.resources", "Bundle resources changed: +%lld \u2212%lld ~%lld file(s).",
                                 {added_, removed_, modified_});
}

std::vector<ChangeDetail> BundleResourcesChanged::details() const {
  // The added and modified counts sit on the new side and the removed count on the old side, each
  // as decimal text.
  return {ChangeDetail{"added", std::nullopt, std::to_string(added_)},
          ChangeDetail{"removed", std::to_string(removed_), std::nullopt},
          ChangeDetail{"modified", std::nullopt, std::to_string(modified_)}};
}

LocalizedStringResource BundleNameCollision::summary() const {
  return bundle_bundle::resource(
      "bundle.change.nameCollision",
      "%@ has a sibling whose name differs only in its Unicode form; each was compared under its own spelling.",
      {path_});
}

}  // namespace drevalon
