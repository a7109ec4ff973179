/*
 * Checks how applicationSupportDirectory picks a per-user data folder from XDG_DATA_HOME and HOME.
 * It runs a table of environment combinations, each under an EnvironmentOverride that puts the
 * variables back when the case ends.
 */
#include "platform/app_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace drevalon {
namespace {

// Sets or clears environment variables for one test and puts the old values back.
class EnvironmentOverride {
 public:
  // Remembers the variable's first value before changing it. A null value unsets the variable
  // rather than setting it to an empty string, so the "unset" rows really test absence.
  void set(const char* name, const char* value) {
    remember(name);
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  // Restores every remembered variable in turn. Those that had no value when first seen are unset
  // again rather than left empty.
  ~EnvironmentOverride() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  // Keeps only the first value seen for each name. A second set of the same variable must not
  // overwrite the original with a test value, or the destructor would restore the wrong thing.
  void remember(const char* name) {
    for (const auto& entry : saved_) {
      if (entry.first == name) return;
    }
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(ApplicationSupportTest, ChoosesTheXDGDataHomeThenHome) {
  struct Case {
    const char* xdg;
    const char* home;
    std::optional<std::string> expected;
  };
  // The table shows the rule. An absolute XDG_DATA_HOME wins. Otherwise an absolute HOME gets
  // .local/share appended. An empty or relative value counts as unset, and with neither usable
  // there is no directory.
  const std::vector<Case> cases = {
      {"/data/home", "/home/u", "/data/home/Drevalon"},
      {"/data/home/", "/home/u", "/data/home/Drevalon"},
      {nullptr, "/home/u", "/home/u/.local/share/Drevalon"},
      {"", "/home/u", "/home/u/.local/share/Drevalon"},
      {"relative/data", "/home/u", "/home/u/.local/share/Drevalon"},
      {"/data/home", nullptr, "/data/home/Drevalon"},
      {nullptr, nullptr, std::nullopt},
      {nullptr, "", std::nullopt},
      {nullptr, "relative-home", std::nullopt},
      {"relative/data", "relative-home", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.xdg ? c.xdg : "<unset>") + " / " + (c.home ? c.home : "<unset>"));
    // A fresh override per case, so each row starts from the real environment rather than the
    // previous row's values.
    EnvironmentOverride env;
    env.set("XDG_DATA_HOME", c.xdg);
    env.set("HOME", c.home);
    std::optional<std::filesystem::path> dir = applicationSupportDirectory();
    ASSERT_EQ(dir.has_value(), c.expected.has_value());
    if (dir) {
      // Compared after lexically_normal, so redundant separators or dot segments in the returned
      // path, as from the trailing-slash row, do not fail the match.
      EXPECT_EQ(dir->lexically_normal(), std::filesystem::path(*c.expected));
    }
  }
}

}  // namespace
}  // namespace drevalon
