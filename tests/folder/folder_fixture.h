// Helpers for the folder tests: files with chosen contents and modification times in a temporary
// folder, and a comparison context that records what the comparator reports.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/comparator.h"
#include "core/comparison_item.h"
#include "core/explanation.h"
#include "core/localization.h"
#include "folder/folder_comparator.h"
#include "folder/folder_rules.h"
#include "test_support/temp_dir.h"

namespace drevalon::folder_test {

// Sets the modification time of `path` (the link itself for a symbolic link).
inline void setTime(const std::filesystem::path& path, long seconds, long nanoseconds = 0) {
  const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) throw std::runtime_error("utimensat failed");
}

// Writes `content` to root/relative (creating folders) with the given modification time.
inline void writeFile(const std::filesystem::path& root, const std::string& relative, const std::string& content,
                      long seconds = 1'700'000'000) {
  const auto path = root / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  setTime(path, seconds);
}

// A file of `size` zero bytes without writing them (sparse).
inline void writeSparse(const std::filesystem::path& root, const std::string& relative, std::int64_t size,
                        long seconds) {
  const auto path = root / relative;
  std::filesystem::create_directories(path.parent_path());
  { std::ofstream touch(path, std::ios::binary); }
  std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size));
  setTime(path, seconds);
}

// A chain of `levels` folders named `component` below `root`, made one level at a time so that it
// may go deeper than PATH_MAX; `files` (name -> content) are written at the bottom. The chain is
// taken down again from the bottom, since a path that long cannot be removed by name.
class DeepChain {
 public:
  DeepChain(const std::filesystem::path& root, std::string component, int levels,
            const std::vector<std::pair<std::string, std::string>>& files = {}, long seconds = 1'700'000'000)
      : root_(root), component_(std::move(component)), levels_(levels) {
    std::filesystem::create_directories(root);
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < levels && fd >= 0; ++i) {
      ::mkdirat(fd, component_.c_str(), 0755);
      const int next = ::openat(fd, component_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = next;
    }
    if (fd < 0) throw std::runtime_error("cannot build the folder chain");
    for (const auto& [name, content] : files) {
      const int file = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (file < 0 || ::write(file, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
        throw std::runtime_error("cannot write in the folder chain");
      }
      const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
      ::futimens(file, times);
      ::close(file);
    }
    ::close(fd);
  }
  ~DeepChain() {
    std::vector<int> fds{::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    for (int i = 0; i < levels_ && fds.back() >= 0; ++i) {
      fds.push_back(::openat(fds.back(), component_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    for (std::size_t i = fds.size() - 1; i > 0; --i) {
      if (fds[i] >= 0) {
        if (DIR* dir = ::fdopendir(::dup(fds[i]))) {
          while (const struct dirent* item = ::readdir(dir)) {
            const std::string name(item->d_name);
            if (name != "." && name != ".." && name != component_) ::unlinkat(fds[i], name.c_str(), 0);
          }
          ::closedir(dir);
        }
        ::close(fds[i]);
      }
      if (fds[i - 1] >= 0) ::unlinkat(fds[i - 1], component_.c_str(), AT_REMOVEDIR);
    }
    if (fds[0] >= 0) ::close(fds[0]);
  }
  DeepChain(const DeepChain&) = delete;
  DeepChain& operator=(const DeepChain&) = delete;

 private:
  std::filesystem::path root_;
  std::string component_;
  int levels_;
};

struct Recorded {
  std::vector<std::string> events;  // "progress:<key>" and "partial:<count>"
};

inline ComparisonContext recordingContext(Recorded& recorded, ComparisonOptions options = {}) {
  return ComparisonContext(
      std::move(options), nullptr,
      [&recorded](ProgressUpdate update) {
        recorded.events.push_back("progress:" + update.stage.key);
        if (update.fraction) recorded.events.push_back("fraction!");
      },
      [&recorded](std::vector<AnyChange> changes) { recorded.events.push_back("partial:" + std::to_string(changes.size())); });
}

// "kind oldPath->newPath", "kind path" or, for files left unread, "kind count" per change.
inline std::vector<std::string> describe(const std::vector<AnyChange>& changes) {
  std::vector<std::string> out;
  for (const AnyChange& c : changes) {
    std::string text = c.kind().rawValue() + " ";
    if (const auto* r = c.as<FileRenamed>()) text += r->oldPath() + "->" + r->newPath();
    else if (const auto* m = c.as<FileMoved>()) text += m->oldPath() + "->" + m->newPath();
    else if (const auto* n = c.as<FilesNotRead>()) text += std::to_string(n->count());
    else text += c.location()->text();
    if (const auto* added = c.as<FileAdded>(); added && added->isDirectory()) text += "/";
    if (const auto* removed = c.as<FileRemoved>(); removed && removed->isDirectory()) text += "/";
    out.push_back(text);
  }
  return out;
}

// "status path[<-counterpart][/]" per row.
inline std::vector<std::string> describe(const FolderDiffPayload& payload) {
  std::vector<std::string> out;
  for (const auto& row : payload.rows()) {
    std::string text = std::string(FolderDiffPayload::rawValue(row.status)) + " " + row.path;
    if (row.counterpart) text += "<-" + *row.counterpart;
    if (row.isDirectory) text += "/";
    out.push_back(text);
  }
  return out;
}

inline ComparisonOptions withDepth(ComparisonOptions::Depth depth) {
  ComparisonOptions options;
  options.depth = depth;
  return options;
}

// A test with two empty folders A and B in a temporary folder, compared in English by a
// FolderComparator whose reports are recorded.
class TwoFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DrevalonLocale::setCurrent(Locale("en"));
    std::filesystem::create_directory(a());
    std::filesystem::create_directory(b());
  }
  void TearDown() override { DrevalonLocale::resetForTesting(); }

  std::filesystem::path a() const { return dir.path() / "A"; }
  std::filesystem::path b() const { return dir.path() / "B"; }

  CompareResult compare(ComparisonOptions options = {}) {
    const ComparisonPair pair(ComparisonItem::fromURL(a()), ComparisonItem::fromURL(b()));
    return FolderComparator().compare(pair, recordingContext(recorded, std::move(options)));
  }

  // The reasons of the verdict the core and folder rules give, in English.
  static std::vector<std::string> reasons(const CompareResult& r) {
    ExplanationRuleBook book = ExplanationRuleBook::core();
    book.add(FolderRules::all(), FolderComparator::staticID());
    std::vector<std::string> out;
    for (const auto& reason : ExplanationEngine(book).verdict(r).reasoning) out.push_back(drevalonLocalized(reason));
    return out;
  }

  test_support::TempDir dir;
  Recorded recorded;
};

}  // namespace drevalon::folder_test
