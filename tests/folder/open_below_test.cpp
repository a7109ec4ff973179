// Opening a path below an open folder: no link is followed on any component, by the kernel's
// resolution beneath a folder and by the walk one component at a time alike.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "folder/internal/open_below.h"
#include "folder_fixture.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

namespace fs = std::filesystem;
using folder_test::writeFile;

struct Route {
  const char* name;
  int (*open)(int, std::string_view, int);
};

class OpenBelowTest : public ::testing::TestWithParam<Route> {
 protected:
  void SetUp() override {
    base_ = dir_.path() / "base";
    outside_ = dir_.path() / "outside";
    writeFile(base_, "sub/f.txt", "inside");
    writeFile(base_, "sub/deeper/g.txt", "inside");
    writeFile(outside_, "f.txt", "OUTSIDE");
    writeFile(outside_, "deeper/g.txt", "OUTSIDE");
    fs::create_symlink(outside_, base_ / "out");            // a link to a folder outside
    fs::create_symlink("sub", base_ / "in");                // a link to a folder inside
    fs::create_symlink("sub/f.txt", base_ / "file-link");   // a link to a file inside
    ASSERT_EQ(::mkfifo((base_ / "fifo").c_str(), 0600), 0);
    fd_ = ::open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // What opening `relative` gives: the content read, or the errno.
  std::string attempt(const std::string& relative, int flags = O_RDONLY | O_NONBLOCK) const {
    errno = 0;
    const int fd = GetParam().open(fd_, relative, flags);
    if (fd < 0) return "errno " + std::to_string(errno);
    struct stat st {};
    ::fstat(fd, &st);
    std::string out;
    if (S_ISREG(st.st_mode)) {
      char buffer[64];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      out.assign(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    } else {
      out = S_ISLNK(st.st_mode) ? "<link>" : S_ISFIFO(st.st_mode) ? "<fifo>" : S_ISDIR(st.st_mode) ? "<folder>" : "<other>";
    }
    ::close(fd);
    return out;
  }

  test_support::TempDir dir_;
  fs::path base_;
  fs::path outside_;
  int fd_ = -1;
};

TEST_P(OpenBelowTest, NoLinkIsFollowedOnAnyComponent) {
  const std::string loop = "errno " + std::to_string(ELOOP);
  const std::string notDir = "errno " + std::to_string(ENOTDIR);
  struct Case {
    const char* relative;
    int flags;
    std::vector<std::string> expected;  // any of these
  };
  const std::vector<Case> cases{
      {"sub/f.txt", O_RDONLY, {"inside"}},
      {"sub/deeper/g.txt", O_RDONLY, {"inside"}},
      {"out/f.txt", O_RDONLY, {loop, notDir}},           // a folder on the way is a link outside
      {"out/deeper/g.txt", O_RDONLY, {loop, notDir}},
      {"in/f.txt", O_RDONLY, {loop, notDir}},            // even one that stays inside
      {"file-link", O_RDONLY, {loop}},                   // the last name is a link
      {"file-link", O_PATH, {"<link>"}},                 // which O_PATH opens itself
      {"out", O_PATH, {"<link>"}},
      {"sub", O_RDONLY | O_DIRECTORY, {"<folder>"}},
      {"fifo", O_RDONLY | O_NONBLOCK, {"<fifo>"}},       // opened without waiting; the caller checks
      {"sub/../sub/f.txt", O_RDONLY, {"errno " + std::to_string(EINVAL)}},
      {"./sub/f.txt", O_RDONLY, {"errno " + std::to_string(EINVAL)}},
      {"sub//f.txt", O_RDONLY, {"errno " + std::to_string(EINVAL)}},
      {"missing/f.txt", O_RDONLY, {"errno " + std::to_string(ENOENT)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    const std::string got = attempt(c.relative, c.flags);
    EXPECT_NE(std::find(c.expected.begin(), c.expected.end(), got), c.expected.end()) << got;
  }
}

TEST_P(OpenBelowTest, APathBeyondPathMaxIsWalkedInPieces) {
  const std::string component(200, 'd');
  const int levels = PATH_MAX / 200 + 3;
  const folder_test::DeepChain chain(base_ / "deep", component, levels, {{"f.txt", "bottom"}});
  std::string relative = "deep";
  for (int i = 0; i < levels; ++i) relative += "/" + component;
  ASSERT_GT(relative.size(), static_cast<std::size_t>(PATH_MAX));
  EXPECT_EQ(attempt(relative + "/f.txt"), "bottom");
  EXPECT_EQ(attempt(relative, O_RDONLY | O_DIRECTORY), "<folder>");
}

INSTANTIATE_TEST_SUITE_P(Routes, OpenBelowTest,
                         ::testing::Values(Route{"Beneath", folder_internal::openBelow},
                                           Route{"ByComponents", folder_internal::openBelowByComponents}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace drevalon
