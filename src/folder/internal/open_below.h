// Opening items by their path below an open folder without ever following a symbolic link on any
// part of the path, whatever the path's length: a folder swapped for a link while a comparison runs
// cannot take a read outside the folder that was listed.
//
//   const int fd = folder_internal::openBelow(rootFd, "a/b/c.txt", O_RDONLY | O_NONBLOCK);  // -1, errno
//   const int dir = folder_internal::openFolderBelow(rootFd, "a/b");
//
// The kernel's resolution beneath a folder (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS) is
// used where it exists; elsewhere the path is walked one component at a time, each opened with
// O_NOFOLLOW relative to the folder the previous one reached. A path longer than one system call
// accepts is walked in pieces of whole components that each fit.
#pragma once

#include <string_view>

namespace drevalon::folder_internal {

// Opens `relative` ("/"-separated components, never empty, none of them "." or "..") below
// `baseFd` with `flags` (O_CLOEXEC and O_NOFOLLOW are added), following no link on any component:
// a link at the last component fails with ELOOP, or, with O_PATH, is opened itself. Returns the
// descriptor, or -1 with errno set (ELOOP, ENOTDIR or EXDEV when a component is a link or no
// folder).
int openBelow(int baseFd, std::string_view relative, int flags);

// The same, walking one component at a time with openat; what openBelow does where the kernel has
// no resolution beneath a folder. Exposed so that both ways are tested.
int openBelowByComponents(int baseFd, std::string_view relative, int flags);

// Whether this kernel resolves paths beneath a folder without links (openat2, Linux 5.6).
bool resolutionBeneathAvailable();

// Opens the folder `relative` below `baseFd`, read-only: openBelow with O_DIRECTORY.
int openFolderBelow(int baseFd, std::string_view relative);

}  // namespace drevalon::folder_internal
