// A subfolder swapped for a symbolic link to a folder outside both compared folders, after the
// listing or again and again while comparisons run: no file of the outside folder is ever read.
// The outside folder holds items of the same names, sizes and dates as the ones they stand in for,
// but other contents, so reading any of them would change the verdict.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/drevalon_error.h"
#include "folder/folder_comparator.h"
#include "folder/internal/content_digest.h"
#include "folder_fixture.h"
#include "test_support/bounded_run.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

namespace fs = std::filesystem;
using folder_test::setTime;
using folder_test::writeFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Exchanges two paths of one file system (the kernel does it in one step).
bool exchange(const fs::path& x, const fs::path& y) {
  return ::renameat2(AT_FDCWD, x.c_str(), AT_FDCWD, y.c_str(), RENAME_EXCHANGE) == 0;
}

// A fixture of one case: Before "a", After "b", and "outside", with "b/sub" exchangeable with
// "swap/sub", a link to "outside".
class SwapFolders {
 public:
  explicit SwapFolders(const fs::path& root) : root_(root) {
    fs::create_directories(a());
    fs::create_directories(b() / "sub");
    fs::create_directories(outside());
    fs::create_directories(root_ / "swap");
    fs::create_symlink(outside(), link());
  }
  fs::path a() const { return root_ / "a"; }
  fs::path b() const { return root_ / "b"; }
  fs::path outside() const { return root_ / "outside"; }
  fs::path link() const { return root_ / "swap" / "sub"; }
  // Puts the link where "b/sub" was, or back.
  void swap() const { ASSERT_TRUE(exchange(b() / "sub", link())) << std::strerror(errno); }

 private:
  fs::path root_;
};

// --- After the listing --------------------------------------------------------------------------

class FolderSwappedAfterListingTest : public ::testing::Test {
 protected:
  test_support::TempDir dir_;
  SwapFolders f_{dir_.path()};
};

// Each reader of listed files, with the folder of the item it reads swapped for the link after the
// listing: each says that the item changed, and none reads the outside one.
TEST_F(FolderSwappedAfterListingTest, EveryReaderSaysTheItemChangedInsteadOfReadingOutside) {
  const std::string large(2 * 1024 * 1024 + 5, 'x');
  std::string largeOutside = large;
  largeOutside.back() = 'y';
  struct Case {
    const char* name;
    std::string content;  // of a/sub/<name> and b/sub/<name>; the outside one differs
    std::string outside;
  };
  const std::vector<Case> cases{{"small.txt", "same", "SAME"}, {"large.bin", large, largeOutside}};
  for (const Case& c : cases) {
    writeFile(f_.a(), "sub/" + std::string(c.name), c.content);
    writeFile(f_.b(), "sub/" + std::string(c.name), c.content);
    writeFile(f_.outside(), c.name, c.outside);
  }
  fs::create_directories(f_.a() / "sub");
  for (const auto& [where, target] : {std::pair{f_.a() / "sub/l", "aaaa"}, std::pair{f_.b() / "sub/l", "aaaa"},
                                      std::pair{f_.outside() / "l", "bbbb"}}) {
    fs::create_symlink(target, where);
    setTime(where, 1'700'000'000);
  }
  const FolderTree treeA = FolderReader().read(f_.a(), {});
  const FolderTree treeB = FolderReader().read(f_.b(), {});
  f_.swap();

  const auto failure = [](const auto& read) -> std::string {
    try {
      read();
      return "read";
    } catch (const DrevalonError& e) {
      return e.what();
    }
  };
  const auto changed = [&](const char* name) {
    return (f_.b() / "sub" / name).string() + " changed while it was being compared (After)";
  };
  for (const char* name : {"small.txt", "large.bin", "l"}) {
    SCOPED_TRACE(name);
    const std::string key = "sub/" + std::string(name);
    EXPECT_EQ(failure([&] { folder_internal::sameContent(treeA, treeA.entries.at(key), treeB, treeB.entries.at(key)); }),
              changed(name));
    EXPECT_EQ(failure([&] { folder_internal::contentDigest(treeB, treeB.entries.at(key), "After"); }), changed(name));
  }
}

// Rename detection hashes the added files: the outside file, whose content is the removed file's,
// is not read, so nothing is paired.
TEST_F(FolderSwappedAfterListingTest, RenameDetectionPairsNothingWithAnOutsideFile) {
  writeFile(f_.a(), "sub/old.txt", "1111");
  writeFile(f_.b(), "sub/new.txt", "2222");
  writeFile(f_.outside(), "new.txt", "1111");
  const FolderTree treeA = FolderReader().read(f_.a(), {});
  const FolderTree treeB = FolderReader().read(f_.b(), {});
  f_.swap();
  const auto d = FolderComparator::detectRenames({treeA.entries.at("sub/old.txt")}, {treeB.entries.at("sub/new.txt")},
                                                 treeA, treeB, ComparisonOptions::Depth::deep);
  EXPECT_THAT(d.renames, IsEmpty());
}

// Without any link: another file put in the place of a listed one, of the same size and date, is
// not the file listed.
TEST_F(FolderSwappedAfterListingTest, AnotherFileUnderTheListedNameIsNotTheFileListed) {
  writeFile(f_.a(), "sub/f.txt", "same");
  writeFile(f_.b(), "sub/f.txt", "same");
  const FolderTree treeA = FolderReader().read(f_.a(), {});
  const FolderTree treeB = FolderReader().read(f_.b(), {});
  writeFile(f_.b(), "sub/replacement", "SAME");
  fs::rename(f_.b() / "sub/replacement", f_.b() / "sub/f.txt");
  try {
    folder_internal::sameContent(treeA, treeA.entries.at("sub/f.txt"), treeB, treeB.entries.at("sub/f.txt"));
    FAIL() << "the replacement was read";
  } catch (const DrevalonError& e) {
    EXPECT_EQ(std::string(e.what()), (f_.b() / "sub/f.txt").string() + " changed while it was being compared (After)");
  }
}

// --- While the folder is listed -------------------------------------------------------------------

// Exchanges two paths again and again on a thread of its own until it is destroyed, and leaves
// them as they were.
class SwapLoop {
 public:
  explicit SwapLoop(const SwapFolders& folders)
      : folders_(folders), thread_([this] {
          while (!stop_.load()) {
            if (exchange(folders_.b() / "sub", folders_.link())) ++swaps_;
          }
        }) {}
  ~SwapLoop() {
    stop_ = true;
    thread_.join();
    if (swaps_ % 2 == 1) exchange(folders_.b() / "sub", folders_.link());
  }
  long swaps() const { return swaps_.load(); }

 private:
  const SwapFolders& folders_;
  std::atomic<bool> stop_{false};
  std::atomic<long> swaps_{0};
  std::thread thread_;
};

// The listing enters "sub/deeper" from an open ancestor; with "sub" a link at that moment it must
// not list the outside "deeper". Each listing shows the folder as it was, shows "sub" as a link,
// names a folder it could not enter, or fails saying the folder changed.
TEST_F(FolderSwappedAfterListingTest, AListingNeverEntersAFolderThroughALink) {
  writeFile(f_.b(), "sub/deeper/f.txt", "inside");
  writeFile(f_.outside(), "deeper/only-outside.txt", "outside");
  int listed = 0;
  {
    const SwapLoop loop(f_);
    for (int i = 0; i < 400; ++i) {
      try {
        const FolderTree tree = FolderReader().read(f_.b(), {});
        ++listed;
        EXPECT_EQ(tree.entries.count("sub/deeper/only-outside.txt"), 0u) << "listing " << i;
      } catch (const DrevalonError& e) {
        EXPECT_THAT(std::string(e.what()), ::testing::HasSubstr("changed while it was being compared"));
      }
    }
    EXPECT_GT(loop.swaps(), 0);
  }
  EXPECT_GT(listed, 0);
}

// --- While comparisons run, through the program ---------------------------------------------------

class FolderSwapLoopHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bench = std::getenv("DREVALON_BENCH");
    if (bench == nullptr) GTEST_SKIP() << "the measuring harness is not built (DREVALON_BUILD_BENCH=OFF)";
    bench_ = bench;
    ASSERT_TRUE(fs::exists(bench_)) << bench_ << " is missing: build the target drevalon-bench";
  }
  test_support::TempDir dir_;
  fs::path bench_;
};

// The kinds of change in a harness result, in order.
std::vector<std::string> kinds(const nlohmann::json& result) {
  std::vector<std::string> out;
  for (const auto& change : result["changes"]) out.push_back(change["kind"].get<std::string>());
  return out;
}

// One table of the smallest pairs, each compared again and again while "b/sub" and the link trade
// places. A result may show the folder as a link, name it unreadable, or fail saying an item
// changed: all true of a folder that changes under the comparison. It may never hold the change
// that only reading the outside folder gives, which the first comparison of each case, of a copy
// with the outside items in place of "b/sub", shows. The trading stops after a few seconds of a run,
// far longer than a run takes on a quiet machine, and leaves the folders as they were: a run that
// then still does not end hangs, while one slowed down by a busy machine ends.
TEST_F(FolderSwapLoopHarnessTest, NoComparisonReadsTheFolderALinkNames) {
  const std::string large(2 * 1024 * 1024 + 5, 'x');
  std::string largeOutside = large;
  largeOutside.back() = 'y';
  struct Item {
    std::string path;     // below "sub" (in "outside" directly)
    std::string content;  // a link's target when `link`
    long seconds = 1'700'000'000;
    bool link = false;
  };
  struct Case {
    const char* name;
    std::vector<const char*> options;
    std::vector<Item> before, after, outside;
    const char* readOutside;  // the change kind that reading the outside folder gives
  };
  const std::vector<Case> cases{
      {"a file, deep", {"--deep"}, {{"f.txt", "same"}}, {{"f.txt", "same"}}, {{"f.txt", "SAME"}}, "folder.fileModified"},
      {"a file of a new date, quick",
       {},
       {{"f.txt", "same"}},
       {{"f.txt", "same", 1'700'000'100}},
       {{"f.txt", "SAME", 1'700'000'100}},
       "folder.fileModified"},
      {"a file two folders down",
       {"--deep"},
       {{"deeper/f.txt", "same"}},
       {{"deeper/f.txt", "same"}},
       {{"deeper/f.txt", "SAME"}},
       "folder.fileModified"},
      {"a large file", {"--deep"}, {{"f.bin", large}}, {{"f.bin", large}}, {{"f.bin", largeOutside}}, "folder.fileModified"},
      {"a link",
       {"--deep"},
       {{"l", "aaaa", 1'700'000'000, true}},
       {{"l", "aaaa", 1'700'000'000, true}},
       {{"l", "bbbb", 1'700'000'000, true}},
       "folder.fileModified"},
      {"a moved file", {}, {{"old.txt", "1111"}}, {{"new.txt", "2222"}}, {{"new.txt", "1111"}}, "folder.fileRenamed"},
  };
  constexpr int kRuns = 8;
  constexpr std::chrono::seconds kSwapping{3};  // of each run
  const auto place = [](const fs::path& folder, const std::vector<Item>& items) {
    fs::create_directories(folder);
    for (const Item& item : items) {
      if (item.link) {
        fs::create_directories((folder / item.path).parent_path());
        fs::create_symlink(item.content, folder / item.path);
        setTime(folder / item.path, item.seconds);
      } else {
        writeFile(folder, item.path, item.content, item.seconds);
      }
    }
  };
  int readOutside = 0;
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.name);
    const fs::path root = dir_.path() / ("case" + std::to_string(n));
    const SwapFolders f(root);
    place(f.a() / "sub", c.before);
    place(f.b() / "sub", c.after);
    place(f.outside(), c.outside);
    fs::create_directories(root / "scratch");
    const auto compare = [&](const fs::path& before, const fs::path& after, test_support::BoundedRunOptions options) {
      std::vector<std::string> args{bench_.native()};
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.push_back(before.native());
      args.push_back(after.native());
      return test_support::runBounded(args, root / "scratch" / "out", root / "scratch" / "err",
                                      test_support::kHangBound, options);
    };

    // What a comparison that read the outside folder would say.
    place(root / "as-read-outside" / "sub", c.outside);
    const test_support::BoundedRun shown = compare(f.a(), root / "as-read-outside", {});
    ASSERT_EQ(shown.status, 0) << shown.err;
    ASSERT_THAT(kinds(nlohmann::json::parse(shown.out)), ::testing::Contains(c.readOutside)) << shown.out;

    long swaps = 0;
    for (int run = 0; run < kRuns; ++run) {
      std::optional<SwapLoop> loop(std::in_place, f);
      test_support::BoundedRunOptions swapping;
      swapping.settle = [&] {
        swaps += loop->swaps();
        loop.reset();
      };
      swapping.settleAfter = kSwapping;
      const test_support::BoundedRun r = compare(f.a(), f.b(), swapping);
      ASSERT_FALSE(r.timedOut) << "run " << run << " did not end within " << test_support::kHangBound.count()
                               << " s of the swapping's end";
      if (r.status == 1) {
        EXPECT_THAT(r.err, ::testing::HasSubstr("changed while it was being compared")) << r.err;
        continue;
      }
      ASSERT_EQ(r.status, 0) << r.err;
      const std::vector<std::string> seen = kinds(nlohmann::json::parse(r.out));
      if (std::find(seen.begin(), seen.end(), c.readOutside) != seen.end()) ++readOutside;
      EXPECT_THAT(seen, ::testing::Not(::testing::Contains(c.readOutside))) << "run " << run << ": " << r.out;
    }
    EXPECT_GT(swaps, 0);
  }
  EXPECT_EQ(readOutside, 0);
}

}  // namespace
}  // namespace drevalon
