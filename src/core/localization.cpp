/*
 * Resolves localized text and finds the folders that hold module resource bundles. A process-wide
 * override locale, guarded by one mutex, takes the place of the system locale while it is set.
 * drevalonLocalized stamps a resource with that locale just before resolving it.
 * locateModuleBundle tries the candidate folders in order and aborts the process when none of them
 * holds the bundle.
 */
#include "core/localization.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace drevalon {
namespace {

std::mutex& localeMutex() {
  static std::mutex m;
  return m;
}
std::optional<Locale>& overrideLocale() {
  static std::optional<Locale> value;
  return value;
}

std::filesystem::path executableDirectory() {
  std::error_code ec;
  // Read through the /proc/self/exe link; when that fails the result is an empty path, which
  // locateModuleBundle skips.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

std::filesystem::path directoryOfCode(const void* address) {
  Dl_info info{};
  // dladdr names the loaded object that contains `address`; an empty result again means the
  // candidate is skipped.
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  std::filesystem::path file(info.dli_fname);
  std::error_code ec;
  if (file.is_relative()) file = std::filesystem::absolute(file, ec);
  return file.parent_path();
}

}  // namespace

Locale DrevalonLocale::current() {
  std::lock_guard lock(localeMutex());
  if (overrideLocale()) return *overrideLocale();
  return Locale::current();
}

void DrevalonLocale::setCurrent(const Locale& locale) {
  std::lock_guard lock(localeMutex());
  overrideLocale() = locale;
}

void DrevalonLocale::resetForTesting() {
  std::lock_guard lock(localeMutex());
  overrideLocale().reset();
}

std::string drevalonLocalized(const LocalizedStringResource& resource) {
  // The resource is stamped with the override-aware locale here, at resolution, because
  // moduleResource stamps the plain system locale.
  LocalizedStringResource copy = resource;
  copy.locale = DrevalonLocale::current();
  return copy.resolved();
}

std::string localizedListJoin(const std::vector<std::string>& items) {
  if (items.empty()) return {};
  // With two items the loop does not run: {"a","b"} gives "a and b", and {"a","b","c"} gives "a, b
  // and c".
  if (items.size() == 1) return items.front();
  const std::string andSeparator = drevalonLocalized(coreResource("core.list.and", " and "));
  const std::string comma = drevalonLocalized(coreResource("core.list.comma", ", "));
  std::string out = items.front();
  for (std::size_t i = 1; i + 1 < items.size(); ++i) {
    out += comma;
    out += items[i];
  }
  out += andSeparator;
  out += items.back();
  return out;
}

std::vector<std::filesystem::path> moduleBundleCandidates(const std::filesystem::path& exeDir,
                                                          const std::filesystem::path& codeDir) {
  auto resources = [](const std::filesystem::path& dir) {
    // A directory such as /opt/x/bin maps to /opt/x/share/drevalon; an empty directory stays
    // empty.
    return dir.empty() ? std::filesystem::path() : dir.parent_path() / "share" / "drevalon";
  };
  // Tried in this order: resources beside the executable, resources beside the code's object, then
  // the executable's own folder.
  return {resources(exeDir), resources(codeDir), exeDir};
}

std::filesystem::path locateModuleBundle(const std::string& bundleName,
                                         const std::vector<std::filesystem::path>& candidates) {
  for (const auto& dir : candidates) {
    if (dir.empty()) continue;
    auto url = dir / bundleName;
    std::error_code ec;
    if (std::filesystem::is_directory(url, ec)) return url;
  }
  std::string name = bundleName;
  const std::string suffix = ".bundle";
  // Only the message drops the suffix: "DrevalonCore.bundle" is reported as "DrevalonCore".
  if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
    name.erase(name.size() - suffix.size());
  }
  std::fprintf(stderr, "unable to find bundle named %s\n", name.c_str());
  std::fflush(stderr);
  // This overload never returns without a bundle; callers need not handle an empty path.
  std::abort();
}

std::filesystem::path locateModuleBundle(const std::string& bundleName, const void* codeAddress) {
  return locateModuleBundle(bundleName, moduleBundleCandidates(executableDirectory(), directoryOfCode(codeAddress)));
}

namespace core_bundle {
DREVALON_MODULE_BUNDLE(DrevalonCore)
}  // namespace core_bundle

const std::filesystem::path& coreBundleURL() { return core_bundle::moduleBundleURL(); }

LocalizedStringResource coreResource(std::string key, std::string defaultValue, std::vector<LocalizedArgument> arguments) {
  return moduleResource(coreBundleURL(), std::move(key), std::move(defaultValue), std::move(arguments));
}

LocalizedStringResource moduleResource(const std::filesystem::path& bundleURL, std::string key,
                                       std::string defaultValue, std::vector<LocalizedArgument> arguments) {
  LocalizedStringResource r;
  r.key = std::move(key);
  r.defaultValue = std::move(defaultValue);
  r.arguments = std::move(arguments);
  // The system locale, not DrevalonLocale::current(); drevalonLocalized replaces it when the text
  // is resolved.
  r.locale = Locale::current();
  r.bundleURL = bundleURL;
  return r;
}

}  // namespace drevalon
