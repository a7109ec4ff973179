// The mounter against stand-in tools: scripts that record their arguments and print canned
// property lists or fail.
#include "dmg/dmg_mounter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "core/drevalon_error.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

// Wraps entity dictionaries in a minimal XML property list whose root dictionary has a
// "system-entities" array.
std::string plist(const std::string& entities) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>system-entities</key><array>)" +
         entities + "</array></dict></plist>\n";
}

// A null pointer leaves out that key, which yields the incomplete entities the mounter must skip.
std::string entity(const char* mountPoint, const char* devEntry) {
  std::string s = "<dict>";
  if (mountPoint) s += std::string("<key>mount-point</key><string>") + mountPoint + "</string>";
  if (devEntry) s += std::string("<key>dev-entry</key><string>") + devEntry + "</string>";
  return s + "</dict>";
}

class DMGMounterTest : public ::testing::Test {
 protected:
  // A tool that writes each argument on a line of args.txt, prints `output` and exits with `status`.
  std::filesystem::path tool(const std::string& output, int status = 0, const std::string& extra = "") {
    // The output goes into a file that the script prints with cat, so property-list text with
    // quotes needs no shell escaping. The temporary directory's path must not contain a single
    // quote, since the script quotes paths with them.
    const auto out = dir.path() / "output.txt";
    std::ofstream(out) << output;
    // Each call rewrites both the script named hdiutil and output.txt, so args.txt always reflects
    // the last tool that ran.
    const auto path = dir.path() / "hdiutil";
    // The script records its arguments, runs `extra`, prints the output file and exits with
    // `status`.
    std::ofstream(path) << "#!/bin/sh\n"
                        << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (dir.path() / "args.txt").string()
                        << "'\n"
                        << extra << "cat '" << out.string() << "'\nexit " << status << "\n";
    ::chmod(path.c_str(), 0700);
    // Mode 0700 lets the owner run the script.
    return path;
  }

  // Returns the contents of args.txt as written by the last run, one argument per line.
  std::string arguments() {
    std::ifstream in(dir.path() / "args.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Returns the DrevalonError message thrown by `body`, or "no failure" if it returns. Exceptions
  // of other types pass through.
  static std::string failure(const std::function<void()>& body) {
    try {
      body();
    } catch (const DrevalonError& e) {
      return e.what();
    }
    return "no failure";
  }

  test_support::TempDir dir;
};

TEST_F(DMGMounterTest, AttachPassesThePlainPathAsOneArgumentAndTakesTheFirstCompleteEntity) {
  // Order matters: the first entity has only a device entry and the second only a mount point, so
  // the third is the first complete one, and the later fourth one must be ignored.
  const auto hdiutil = tool(plist(entity(nullptr, "/dev/disk4") + entity("/Volumes/x", nullptr) +
                                  entity("/tmp/dmg.AbC", "/dev/disk4s1") + entity("/later", "/dev/disk9")));
  // The name holds a space, a non-ASCII letter and "-readonly", which must arrive as a single path
  // argument, not as an option.
  const auto image = dir.path() / "My Imäge -readonly.dmg";
  const DMGMounter::Mounted m = DMGMounter::mount(image, hdiutil);
  EXPECT_EQ(m.mountPoint, std::filesystem::path("/tmp/dmg.AbC"));
  EXPECT_EQ(m.devEntry, "/dev/disk4s1");
  // The path follows "attach" as its own argument, and the temporary directory follows
  // "-mountrandom".
  EXPECT_EQ(arguments(), "attach\n" + image.string() + "\n-readonly\n-nobrowse\n-plist\n-mountrandom\n" +
                             std::filesystem::temp_directory_path().string() + "\n");
}

TEST_F(DMGMounterTest, FailuresSayWhatWentWrong) {
  const auto image = dir.path() / "a.dmg";
  const struct {
    const char* name;
    std::string output;
    int status;
    const char* message;
  } cases[] = {
      {"exit status", plist(entity("/m", "/dev/d")), 1, "hdiutil attach failed"},
      {"not a property list", "attached!\n", 0, "hdiutil output unreadable"},
      {"root is an array", "<plist><array/></plist>", 0, "hdiutil output unreadable"},
      {"no system-entities", "<plist><dict><key>x</key><true/></dict></plist>", 0, "hdiutil output unreadable"},
      {"entities not an array", "<plist><dict><key>system-entities</key><string>x</string></dict></plist>", 0,
       "hdiutil output unreadable"},
      {"an entity not a dictionary", plist(entity("/m", "/dev/d") + "<string>x</string>"), 0,
       "hdiutil output unreadable"},
      {"no mount point", plist(entity(nullptr, "/dev/disk4") + entity("/m", nullptr)), 0,
       "No mount point in hdiutil output"},
      {"no entities", plist(""), 0, "No mount point in hdiutil output"},
  };
  // A valid property list with exit status 1 still fails, and each malformed shape maps to either
  // "unreadable" or "No mount point".
  for (const auto& c : cases) {
    const auto hdiutil = tool(c.output, c.status);
    EXPECT_EQ(failure([&] { DMGMounter::mount(image, hdiutil); }), c.message) << c.name;
  }
}

TEST_F(DMGMounterTest, AnEndlessOutputIsCappedAndRefused) {
  // 64 MiB of output, four times the cap: read to the end without holding it all.
  const auto hdiutil = tool("", 0, "head -c 67108864 /dev/zero\n");
  EXPECT_EQ(failure([&] { DMGMounter::mount(dir.path() / "a.dmg", hdiutil); }), "hdiutil output unreadable");
}

TEST_F(DMGMounterTest, AMissingToolIsTheSystemsErrorAndDetachNeverFails) {
  try {
    // The tool path does not exist.
    DMGMounter::mount(dir.path() / "a.dmg", dir.path() / "no-such-tool");
    ADD_FAILURE() << "mounted";
  } catch (const std::system_error& e) {
    // The error carries ENOENT and its message names the missing tool path.
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    EXPECT_NE(std::string(e.what()).find("no-such-tool"), std::string::npos);
  }
  // Only checked where the default tool is absent. Where it exists, mounting the nonexistent image
  // would reach the real tool.
  if (!std::filesystem::exists(DMGMounter::kDefaultToolPath)) {
    EXPECT_THROW(DMGMounter::mount(dir.path() / "a.dmg"), std::system_error);
  }

  const DMGMounter::Mounted mounted{"/tmp/x", "/dev/disk4s1"};
  // Detach swallows a missing tool.
  EXPECT_NO_THROW(DMGMounter::detach(mounted, dir.path() / "no-such-tool"));
  const auto failing = tool("", 3);
  // It also swallows a tool that exits with status 3.
  EXPECT_NO_THROW(DMGMounter::detach(mounted, failing));
  // Detach passes the device entry, not the mount point, followed by "-quiet".
  EXPECT_EQ(arguments(), "detach\n/dev/disk4s1\n-quiet\n");
}

}  // namespace
}  // namespace drevalon
