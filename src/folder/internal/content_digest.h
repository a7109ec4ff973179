// The digest of one listed item's content, without following links or opening anything that is
// not a regular file: a regular file is streamed through FileHasher and a symbolic link stands for
// its target text. Every item is opened below the folder that was listed (held open by the
// listing), with no link followed on any part of its path, and must be the item listed (device
// and inode): one that is not, or whose size or date moved, "changed while it was being compared".
// A FIFO, socket or device node has no content to read: two of them are the same when they are of
// one kind and stand for one device, and neither pairs with anything else.
//
//   if (folder_internal::sameContent(treeA, entryA, treeB, entryB)) ...
//   std::optional<SHA256Digest> d = folder_internal::contentDigest(tree, entry, "Before");
#pragma once

#include <optional>

#include "core/file_hasher.h"
#include "folder/folder_reader.h"

namespace drevalon::folder_internal {

// Throws CancellationError, and DrevalonError naming the item's path and `side` ("Before" or
// "After") when it cannot be read or its size or date is no longer what the listing saw.
// Nullopt for an item without readable content (FIFOs, sockets, devices, folders).
std::optional<SHA256Digest> contentDigest(const FolderTree& tree, const FolderEntry& entry, const char* side);

// Whether two listed items hold the same content: items of different kinds never do; two FIFOs,
// sockets or devices do when they are of one kind with one device number (as listed, never
// opened); two folders always do; otherwise their digests decide. Two regular files of one
// size are read side by side and their bytes compared, which decides as their digests would at a
// fraction of the cost. Throws as contentDigest; `a` is of the Before side, `b` of the After side.
bool sameContent(const FolderTree& treeA, const FolderEntry& a, const FolderTree& treeB, const FolderEntry& b);

}  // namespace drevalon::folder_internal
