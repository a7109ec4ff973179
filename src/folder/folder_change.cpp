/*
 * Builds the folder module's change summaries, the words used in a modified item's details, the
 * status raw values of the folder view's rows, and the path sort of those rows. Summaries return
 * unresolved resources that carry their arguments. The kind and device-number helpers resolve
 * their text at once, so the details that FileModified::details builds are fixed in the language
 * current when it is called.
 */
#include "folder/folder_change.h"

#include <algorithm>
#include <string>

#include <sys/sysmacros.h>
#include <sys/types.h>

#include "folder/internal/folder_bundle.h"
#include "platform/unicode.h"

namespace drevalon {

// isDirectory_ only picks the folder or the file wording; both take the path as their one
// argument.
LocalizedStringResource FileAdded::summary() const {
  return isDirectory_ ? folder_bundle::resource("folder.change.folderAdded", "Added folder %@.", {path_})
                      : folder_bundle::resource("folder.change.fileAdded", "Added %@.", {path_});
}

LocalizedStringResource FileRemoved::summary() const {
  return isDirectory_ ? folder_bundle::resource("folder.change.folderRemoved", "Removed folder %@.", {path_})
                      : folder_bundle::resource("folder.change.fileRemoved", "Removed %@.", {path_});
}

LocalizedStringResource FileModified::summary() const {
  return folder_bundle::resource("folder.change.fileModified", "Changed %@.", {path_});
}

// Every enumerator has a case; the empty string after the switch is reached only for a value
// outside the enum, such as one cast from an integer.
std::string localizedKindName(FolderItemKind::Kind kind) {
  using Kind = FolderItemKind::Kind;
  switch (kind) {
    case Kind::file: return drevalonLocalized(folder_bundle::resource("folder.kind.file", "file"));
    case Kind::symbolicLink:
      return drevalonLocalized(folder_bundle::resource("folder.kind.symbolicLink", "symbolic link"));
    case Kind::fifo: return drevalonLocalized(folder_bundle::resource("folder.kind.fifo", "FIFO (named pipe)"));
    case Kind::socket: return drevalonLocalized(folder_bundle::resource("folder.kind.socket", "socket"));
    case Kind::characterDevice:
      return drevalonLocalized(folder_bundle::resource("folder.kind.characterDevice", "character device"));
    case Kind::blockDevice:
      return drevalonLocalized(folder_bundle::resource("folder.kind.blockDevice", "block device"));
  }
  return {};
}

std::string localizedDeviceNumbers(std::uint64_t device) {
  // The stored 64-bit number is narrowed to dev_t before major and minor split it, so they decode
  // it in the platform's own layout.
  const auto number = static_cast<dev_t>(device);
  // Plain digits: a device number is a name, not an amount to group.
  return drevalonLocalized(folder_bundle::resource("folder.detail.deviceNumbers", "major %@, minor %@",
                                                   {std::to_string(major(number)), std::to_string(minor(number))}));
}

std::vector<ChangeDetail> FileModified::details() const {
  // Only the size detail is kept when either kind is unknown or when both sides are a file or
  // link. File to FIFO: the size detail is kept, a kind detail is added, and there is no device
  // detail because both sides give nullopt. Character device 1,3 to 1,5: the size detail is
  // dropped, the kinds are equal, and only the device detail is listed.
  if (!oldKind_ || !newKind_ || (!oldKind_->isNode() && !newKind_->isNode())) return ResizedPathRecord::details();
  // A FIFO, socket or device has no content: size 0 says nothing about it.
  std::vector<ChangeDetail> out;
  if (!oldKind_->isNode() || !newKind_->isNode()) out = ResizedPathRecord::details();
  // Only what changed is listed: a detail whose two sides read alike would be shown as a change.
  if (oldKind_->kind != newKind_->kind) {
    out.push_back(ChangeDetail{"kind", localizedKindName(oldKind_->kind), localizedKindName(newKind_->kind)});
  }
  // A side that is not a device gives nullopt, so FIFO to socket adds no device detail. Device to
  // FIFO does add one, with an empty new side.
  const auto numbers = [](const FolderItemKind& kind) {
    return kind.isDevice() ? std::optional<std::uint64_t>(kind.device) : std::nullopt;
  };
  if (numbers(*oldKind_) != numbers(*newKind_)) {
    const auto words = [&](const FolderItemKind& kind) {
      return kind.isDevice() ? std::optional<std::string>(localizedDeviceNumbers(kind.device)) : std::nullopt;
    };
    out.push_back(ChangeDetail{"device", words(*oldKind_), words(*newKind_)});
  }
  return out;
}

LocalizedStringResource FolderUnreadable::summary() const {
  return folder_bundle::resource("folder.change.folderUnreadable",
                                 "Could not read the folder %@; what it holds was not compared.", {path_});
}

LocalizedStringResource FilesNotRead::summary() const {
  // count_ fills the %lld placeholder.
  return folder_bundle::resource("folder.change.filesNotRead",
                                 "%lld file(s) of equal size and date were not read; a deep comparison reads them.",
                                 {count_});
}

LocalizedStringResource HiddenItem::summary() const {
  return added_ ? folder_bundle::resource("folder.change.hiddenItemAdded",
                                          "Hidden item %@ is only in the After folder; hidden items were not compared.",
                                          {path_})
                : folder_bundle::resource("folder.change.hiddenItemRemoved",
                                          "Hidden item %@ is only in the Before folder; hidden items were not compared.",
                                          {path_});
}

LocalizedStringResource NameCollision::summary() const {
  return folder_bundle::resource(
      "folder.change.nameCollision",
      "%@ has a sibling whose name differs only in its Unicode form; each was compared under its own spelling.",
      {path_});
}

LocalizedStringResource FileRenamed::summary() const {
  return folder_bundle::resource("folder.change.fileRenamed", "Renamed %@ to %@.", {oldPath_, newPath_});
}

LocalizedStringResource FileMoved::summary() const {
  return folder_bundle::resource("folder.change.fileMoved", "Moved %@ to %@.", {oldPath_, newPath_});
}

// The fallback "unchanged" is returned only for a value outside the enum.
const char* FolderDiffPayload::rawValue(Status status) {
  switch (status) {
    case Status::unchanged: return "unchanged";
    case Status::added: return "added";
    case Status::removed: return "removed";
    case Status::modified: return "modified";
    case Status::renamed: return "renamed";
    case Status::moved: return "moved";
  }
  return "unchanged";
}

// The text must match one of the six raw values exactly, case included. This is the inverse of
// rawValue, so the two stay in step.
std::optional<FolderDiffPayload::Status> FolderDiffPayload::statusFromRawValue(std::string_view rawValue) {
  for (Status s : {Status::unchanged, Status::added, Status::removed, Status::modified, Status::renamed, Status::moved}) {
    if (rawValue == FolderDiffPayload::rawValue(s)) return s;
  }
  return std::nullopt;
}

// Each key pairs a row's NFC path with its index. stable_sort compares the path alone, so a
// composed and a decomposed spelling of one name tie and keep their input order. The rows are then
// moved out by index, which leaves the old vector moved-from until it is replaced on the last
// line.
void sortRowsByPath(std::vector<FolderDiffPayload::Row>& rows) {
  // NFC once per row, not once per comparison.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) keys.emplace_back(unicode::nfc(rows[i].path), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<FolderDiffPayload::Row> sorted;
  sorted.reserve(rows.size());
  for (const auto& [key, index] : keys) sorted.push_back(std::move(rows[index]));
  rows = std::move(sorted);
}

}  // namespace drevalon
