// The bundle module's changes between two builds of an application: identity and version keys of
// the Info.plist, localisations, embedded frameworks, the main executable and the other files.
//
//   AnyChange c = LocalizationChanged("fr", /*added=*/true);
//   c.kind();                          // "bundle.localizationAdded"
//   drevalonLocalized(c.summary());    // "Added localization: fr."
//   AnyChange r = BundleResourcesChanged(2, 0, 1);
//   drevalonLocalized(r.summary());    // "Bundle resources changed: +2 −0 ~1 file(s)."
//
// A localisation or framework record has one type for both directions: its type's kind is the
// "added" kind and each instance reports the kind of its own direction, so counts by kind tell
// added from removed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/change_record.h"

namespace drevalon {

struct BundleChangeKind {
  BundleChangeKind() = delete;
  static inline const ChangeKind version{"bundle.version"};
  static inline const ChangeKind build{"bundle.build"};
  static inline const ChangeKind identifier{"bundle.identifier"};
  static inline const ChangeKind minimumOS{"bundle.minimumOS"};
  static inline const ChangeKind localizationAdded{"bundle.localizationAdded"};
  static inline const ChangeKind localizationRemoved{"bundle.localizationRemoved"};
  static inline const ChangeKind frameworkAdded{"bundle.frameworkAdded"};
  static inline const ChangeKind frameworkRemoved{"bundle.frameworkRemoved"};
  static inline const ChangeKind executable{"bundle.executable"};
  static inline const ChangeKind resources{"bundle.resources"};
  static inline const ChangeKind infoPlistUnreadable{"bundle.infoPlistUnreadable"};
  static inline const ChangeKind nameCollision{"bundle.nameCollision"};
};

// The short version string. One detail "version" with both texts.
class BundleVersionChanged final
    : public ChangeRecord<BundleChangeKind::version, ChangeCategory::metadata, ChangeImpact::major>,
      public OldAndNew<std::string> {
 public:
  using OldAndNew::OldAndNew;
  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override;
};

// The build number.
class BundleBuildChanged final
    : public ChangeRecord<BundleChangeKind::build, ChangeCategory::metadata, ChangeImpact::minor>,
      public OldAndNew<std::string> {
 public:
  using OldAndNew::OldAndNew;
  LocalizedStringResource summary() const override;
};

// The bundle identifier: the two sides are different apps.
class BundleIdentifierChanged final
    : public ChangeRecord<BundleChangeKind::identifier, ChangeCategory::structure, ChangeImpact::major>,
      public OldAndNew<std::string> {
 public:
  using OldAndNew::OldAndNew;
  LocalizedStringResource summary() const override;
};

// The minimum system version the app asks for.
class MinimumOSChanged final
    : public ChangeRecord<BundleChangeKind::minimumOS, ChangeCategory::metadata, ChangeImpact::minor>,
      public OldAndNew<std::string> {
 public:
  using OldAndNew::OldAndNew;
  LocalizedStringResource summary() const override;
};

// A localisation (an .lproj folder's name without its extension) added or removed.
class LocalizationChanged final
    : public ChangeRecord<BundleChangeKind::localizationAdded, ChangeCategory::structure, ChangeImpact::minor> {
 public:
  LocalizationChanged(std::string language, bool added) : language_(std::move(language)), added_(added) {}
  const std::string& language() const { return language_; }
  bool added() const { return added_; }

  ChangeKind kind() const override {
    return added_ ? BundleChangeKind::localizationAdded : BundleChangeKind::localizationRemoved;
  }
  LocalizedStringResource summary() const override;

 private:
  std::string language_;
  bool added_;
};

// An embedded framework (its folder's name, "Kit.framework") added or removed.
class FrameworkChanged final
    : public ChangeRecord<BundleChangeKind::frameworkAdded, ChangeCategory::structure, ChangeImpact::minor> {
 public:
  FrameworkChanged(std::string name, bool added) : name_(std::move(name)), added_(added) {}
  const std::string& name() const { return name_; }
  bool added() const { return added_; }

  ChangeKind kind() const override { return added_ ? BundleChangeKind::frameworkAdded : BundleChangeKind::frameworkRemoved; }
  LocalizedStringResource summary() const override;

 private:
  std::string name_;
  bool added_;
};

// The main executable, with the CPU names of both sides in header order. The summary names the
// architectures only when the two lists differ; an empty list (an executable that is no Mach-O
// file, or could not be read) shows as "none recognised".
class ExecutableChanged final
    : public ChangeRecord<BundleChangeKind::executable, ChangeCategory::content, ChangeImpact::major> {
 public:
  ExecutableChanged(std::vector<std::string> oldArchitectures, std::vector<std::string> newArchitectures)
      : oldArchitectures_(std::move(oldArchitectures)), newArchitectures_(std::move(newArchitectures)) {}
  const std::vector<std::string>& oldArchitectures() const { return oldArchitectures_; }
  const std::vector<std::string>& newArchitectures() const { return newArchitectures_; }

  LocalizedStringResource summary() const override;

 private:
  std::vector<std::string> oldArchitectures_;
  std::vector<std::string> newArchitectures_;
};

// How many of the other files were added, removed and modified. Details "added" (new text),
// "removed" (old text) and "modified" (new text).
class BundleResourcesChanged final
    : public ChangeRecord<BundleChangeKind::resources, ChangeCategory::content, ChangeImpact::minor> {
 public:
  BundleResourcesChanged(std::int64_t added, std::int64_t removed, std::int64_t modified)
      : added_(added), removed_(removed), modified_(modified) {}
  std::int64_t added() const { return added_; }
  std::int64_t removed() const { return removed_; }
  std::int64_t modified() const { return modified_; }

  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override;

 private:
  std::int64_t added_;
  std::int64_t removed_;
  std::int64_t modified_;
};

// One side's Info.plist is there but could not be read, so its identity and version keys are
// unknown. Summary "The Info.plist of the Before bundle could not be read." (or After).
class InfoPlistUnreadable final
    : public ChangeRecord<BundleChangeKind::infoPlistUnreadable, ChangeCategory::metadata, ChangeImpact::minor> {
 public:
  explicit InfoPlistUnreadable(bool before) : before_(before) {}
  bool before() const { return before_; }
  LocalizedStringResource summary() const override;

 private:
  bool before_;
};

// A file whose path has the same NFC form as another file's in the same bundle (Linux allows both
// spellings side by side), so each was compared under its own bytes. Summary "%@ has a sibling
// whose name differs only in its Unicode form; each was compared under its own spelling."
class BundleNameCollision final
    : public ChangeRecord<BundleChangeKind::nameCollision, ChangeCategory::structure, ChangeImpact::none> {
 public:
  explicit BundleNameCollision(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }
  LocalizedStringResource summary() const override;

 private:
  std::string path_;
};

}  // namespace drevalon
