#include "platform/app_support.h"

#include <cstdlib>

namespace drevalon {
namespace {

// An environment variable that holds an absolute path, as the XDG rules require: relative
// values are ignored rather than resolved against whatever the working directory is.
std::optional<std::filesystem::path> absoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

std::optional<std::filesystem::path> applicationSupportDirectory() {
  if (auto dataHome = absoluteFromEnvironment("XDG_DATA_HOME")) return *dataHome / "Drevalon";
  if (auto home = absoluteFromEnvironment("HOME")) return *home / ".local" / "share" / "Drevalon";
  return std::nullopt;
}

}  // namespace drevalon
