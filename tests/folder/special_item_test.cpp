// Items that are not regular files (FIFOs and device nodes) under one name on both sides: never
// read, compared by their kind and device numbers, never said to match byte for byte, and a
// change of either is detailed by both.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/explanation.h"
#include "core/localization.h"
#include "folder/folder_comparator.h"
#include "folder/folder_rules.h"
#include "folder_fixture.h"

namespace drevalon {
namespace {

using folder_test::describe;
using folder_test::setTime;
using folder_test::writeFile;
using ::testing::ElementsAre;

// What to put at a name: a FIFO, or a character or block device with the given numbers.
struct SpecialNode {
  mode_t type;
  unsigned major = 0;
  unsigned minor = 0;
};
const SpecialNode kFIFO{S_IFIFO};
const SpecialNode kNull{S_IFCHR, 1, 3};   // the numbers of /dev/null
const SpecialNode kZero{S_IFCHR, 1, 5};   // the numbers of /dev/zero
const SpecialNode kBlockAsNull{S_IFBLK, 1, 3};

const char* const kComparedByKind =
    "1 item(s) that are not regular files (FIFOs, sockets or devices) were compared by their kind and device numbers; "
    "their contents were not read.";

class FolderSpecialItemTest : public folder_test::TwoFoldersTest {
 protected:
  // Makes `node` at `path`; false when this process may not make device nodes.
  static bool make(const std::filesystem::path& path, const SpecialNode& node) {
    if (::mknod(path.c_str(), node.type | 0600, makedev(node.major, node.minor)) == 0) return true;
    if (errno == EPERM) return false;
    ADD_FAILURE() << "cannot make " << path << ": " << std::strerror(errno);
    return false;
  }
};

TEST_F(FolderSpecialItemTest, AnItemThatIsNoFileIsComparedByItsKindAndDeviceNumbers) {
  struct Case {
    const char* name;
    SpecialNode before, after;
    bool same;
    std::vector<std::string> details;  // of the change, when not the same
  };
  const Case cases[] = {
      {"devices with other numbers", kNull, kZero, false,
       {"device: major 1, minor 3 \u2192 major 1, minor 5"}},
      {"devices with the same numbers", kNull, kNull, true, {}},
      {"a FIFO that became a device", kFIFO, kNull, false,
       {"kind: FIFO (named pipe) \u2192 character device", "device: \u2192 major 1, minor 3"}},
      {"a character device that became a block device of the same numbers", kNull, kBlockAsNull, false,
       {"kind: character device \u2192 block device"}},
      {"two FIFOs", kFIFO, kFIFO, true, {}},
  };
  const auto detailLines = [](const AnyChange& change) {
    std::vector<std::string> out;
    for (const ChangeDetail& d : change.details()) {
      out.push_back(d.name + ": " + (d.old ? *d.old + " " : "") + "\u2192" + (d.new_ ? " " + *d.new_ : ""));
    }
    return out;
  };
  for (const Case& c : cases) {
    // With one date on both sides a quick comparison takes a file for unchanged unread; with two,
    // it reads it: neither may decide such an item.
    for (const bool sameDate : {true, false}) {
      for (const auto depth : {ComparisonOptions::Depth::quick, ComparisonOptions::Depth::deep}) {
        SCOPED_TRACE(std::string(c.name) + (sameDate ? ", one date" : ", two dates") +
                     (depth == ComparisonOptions::Depth::deep ? ", deep" : ", quick"));
        std::filesystem::remove_all(a());
        std::filesystem::remove_all(b());
        std::filesystem::create_directories(a());
        std::filesystem::create_directories(b());
        writeFile(a(), "notes.txt", "same");
        writeFile(b(), "notes.txt", "same", 1'700'000'100);
        if (!make(a() / "dev", c.before) || !make(b() / "dev", c.after)) {
          GTEST_SKIP() << "this process may not make device nodes (mknod: EPERM)";
        }
        setTime(a() / "dev", 1'700'000'000);
        setTime(b() / "dev", sameDate ? 1'700'000'000 : 1'700'000'001);

        const CompareResult r = compare(folder_test::withDepth(depth));
        EXPECT_EQ(r.identical, c.same);
        EXPECT_FALSE(r.truncated);
        if (c.same) {
          EXPECT_THAT(describe(r.changes), ::testing::IsEmpty());
          EXPECT_THAT(reasons(r),
                      ElementsAre(std::string("Every file's contents match byte for byte. ") + kComparedByKind));
        } else {
          EXPECT_THAT(describe(r.changes), ElementsAre("folder.fileModified dev"));
          if (!r.changes.empty()) {
            EXPECT_EQ(detailLines(r.changes[0]), c.details);
          }
          EXPECT_THAT(describe(*r.payloadAs<FolderDiffPayload>()), ElementsAre("modified dev"));
          for (const std::string& reason : reasons(r)) EXPECT_EQ(reason.find("byte for byte"), std::string::npos);
        }
      }
    }
  }
}

}  // namespace
}  // namespace drevalon
