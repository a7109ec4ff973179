// The backend loader: where it looks, what names it refuses, and how a missing backend reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/backend_library.h"

namespace drevalon {
namespace {

TEST(BackendLibraryTest, LooksBesideTheProgramThenInTheInstalledPlace) {
  const std::vector<std::filesystem::path> expected{"/opt/drevalon/bin", "/opt/drevalon/lib/drevalon"};
  EXPECT_EQ(backendSearchDirectories("/opt/drevalon/bin"), expected);
  // A trailing separator or dot segments name the same folders.
  EXPECT_EQ(backendSearchDirectories("/opt/drevalon/./bin/"), expected);
}

TEST(BackendLibraryTest, NeverLooksInARelativeFolder) {
  // A relative folder would be resolved against the current directory, which anyone may choose.
  EXPECT_TRUE(backendSearchDirectories("bin").empty());
  EXPECT_TRUE(backendSearchDirectories("").empty());
}

struct RefusedName {
  const char* label;
  std::string name;
};

class BackendLibraryRefusedNameTest : public testing::TestWithParam<RefusedName> {};

TEST_P(BackendLibraryRefusedNameTest, RefusesWithoutLooking) {
  const BackendLookup found = openBackend(GetParam().name, "entry");
  EXPECT_EQ(found.entry, nullptr);
  EXPECT_NE(found.error.find("not a backend name"), std::string::npos) << found.error;
}

INSTANTIATE_TEST_SUITE_P(Names, BackendLibraryRefusedNameTest,
                         testing::Values(RefusedName{"empty", ""}, RefusedName{"parentFolder", "../drevalon_x"},
                                         RefusedName{"absolutePath", "/tmp/drevalon_x"},
                                         RefusedName{"withSuffix", "drevalon_x.so"},
                                         RefusedName{"withSpace", "drevalon x"}),
                         [](const testing::TestParamInfo<RefusedName>& info) { return std::string(info.param.label); });

TEST(BackendLibraryTest, AMissingBackendSaysWhereItWasLookedFor) {
  const BackendLookup found = openBackend("drevalon_no_such_backend", "drevalon_no_such_backend_entry");
  EXPECT_EQ(found.entry, nullptr);
  EXPECT_NE(found.error.find("drevalon_no_such_backend.so: not found"), std::string::npos) << found.error;
  // The program's own folder comes first.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(found.error.rfind((program.parent_path() / "drevalon_no_such_backend.so").string(), 0), 0u) << found.error;
}

}  // namespace
}  // namespace drevalon
