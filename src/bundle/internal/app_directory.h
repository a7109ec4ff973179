// The reading of a bundle folder, with the listing it was made from, for the App comparator,
// which needs each file's place on disk to tell two byte-identical bundles.
//
//   bundle_internal::AppDirectoryListing read = bundle_internal::readAppDirectoryListing(url);
//   read.bundle.files;    // relative path -> "size:<bytes>"
//   read.tree.entries;    // every item, links not followed
#pragma once

#include <filesystem>

#include "bundle/app_bundle_reader.h"
#include "folder/folder_reader.h"

namespace drevalon::bundle_internal {

struct AppDirectoryListing {
  AppBundle bundle;
  FolderTree tree;
};

// Throws as AppBundleReader::readAppDirectory.
AppDirectoryListing readAppDirectoryListing(const std::filesystem::path& url);

}  // namespace drevalon::bundle_internal
