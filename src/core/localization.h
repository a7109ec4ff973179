// The comparison locale and the helpers that turn localisation resources into text.
//
// Every module with texts finds its own bundle of translations once (see
// DREVALON_MODULE_BUNDLE below) and builds its resources with it; text is produced only by
// `drevalonLocalized`, under `DrevalonLocale::current()`, which the interface may set apart from
// the system language.
//
//   DrevalonLocale::setCurrent(Locale("de"));
//   std::string s = drevalonLocalized(coreResource("core.list.and", " and "));
//   std::string list = localizedListJoin({"a", "b", "c"});   // "a, b and c"
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/locale.h"
#include "platform/localized_string.h"

namespace drevalon {

// The process-wide comparison locale: the system locale until the first write, then the last
// value written. Readable and writable from any thread.
struct DrevalonLocale {
  static Locale current();
  static void setCurrent(const Locale& locale);
  // Forgets the override, so one test binary can check the state before the first write.
  static void resetForTesting();
};

// Resolves a resource under the comparison locale (the resource's own locale is replaced).
std::string drevalonLocalized(const LocalizedStringResource& resource);

// "a", "a and b", "a, b and c": the separators are the resources "core.list.comma" and
// "core.list.and", resolved on every call with two or more items.
std::string localizedListJoin(const std::vector<std::string>& items);

// Finds the bundle directory `bundleName` ("DrevalonKit_DrevalonCore.bundle"), trying in order
// the installed resource directory (<exe dir>/../share/drevalon), the resource directory of the
// binary that holds `codeAddress`, and the executable's own directory. When none has it, prints
// "unable to find bundle named <name without .bundle>" to standard error and aborts.
std::filesystem::path locateModuleBundle(const std::string& bundleName, const void* codeAddress);
// The same search over explicit candidates (absent candidates are empty paths).
std::filesystem::path locateModuleBundle(const std::string& bundleName, const std::vector<std::filesystem::path>& candidates);
// The three candidate directories for a binary at `exeDir` and code in `codeDir`.
std::vector<std::filesystem::path> moduleBundleCandidates(const std::filesystem::path& exeDir,
                                                          const std::filesystem::path& codeDir);

// The core module's bundle URL, located on first use.
const std::filesystem::path& coreBundleURL();

// A resource of the core module built now, under the system locale.
LocalizedStringResource coreResource(std::string key, std::string defaultValue,
                                     std::vector<LocalizedArgument> arguments = {});

// A resource of the module whose bundle is at `bundleURL`, built now under the system locale.
// Modules reach it through the `resource` function that DREVALON_MODULE_BUNDLE defines.
LocalizedStringResource moduleResource(const std::filesystem::path& bundleURL, std::string key,
                                       std::string defaultValue, std::vector<LocalizedArgument> arguments = {});

}  // namespace drevalon

// Defines `const std::filesystem::path& moduleBundleURL()` for one module (a private marker class
// and a once-only, thread-safe lookup) and `resource(key, defaultValue[, arguments])`, which builds
// a resource of that bundle. Use it inside a namespace of the module's own, e.g.
//   namespace drevalon::text_bundle { DREVALON_MODULE_BUNDLE(DrevalonText) }
#define DREVALON_MODULE_BUNDLE(ModuleName)                                                              \
  namespace {                                                                                           \
  class BundleFinder {                                                                                  \
   public:                                                                                              \
    static void marker() {}                                                                             \
  };                                                                                                    \
  }                                                                                                     \
  const std::filesystem::path& moduleBundleURL() {                                                      \
    static const std::filesystem::path url = ::drevalon::locateModuleBundle(                           \
        "DrevalonKit_" #ModuleName ".bundle", reinterpret_cast<const void*>(&BundleFinder::marker));   \
    return url;                                                                                         \
  }                                                                                                     \
  ::drevalon::LocalizedStringResource resource(std::string key, std::string defaultValue,                \
                                               std::vector<::drevalon::LocalizedArgument> arguments) {   \
    return ::drevalon::moduleResource(moduleBundleURL(), std::move(key), std::move(defaultValue),      \
                                      std::move(arguments));                                            \
  }                                                                                                     \
  ::drevalon::LocalizedStringResource resource(std::string key, std::string defaultValue) {             \
    return resource(std::move(key), std::move(defaultValue), {});                                       \
  }

// Declares, in a module's internal header, what DREVALON_MODULE_BUNDLE defines in one source file,
// so every source file of the module builds its resources the same way:
//   namespace drevalon::text_bundle { DREVALON_DECLARE_MODULE_BUNDLE() }
//   text_bundle::resource("text.summary.encoding", "Encoding changed from %@ to %@.", {old, new_});
#define DREVALON_DECLARE_MODULE_BUNDLE()                                                                \
  const std::filesystem::path& moduleBundleURL();                                                       \
  ::drevalon::LocalizedStringResource resource(std::string key, std::string defaultValue,                \
                                               std::vector<::drevalon::LocalizedArgument> arguments);    \
  ::drevalon::LocalizedStringResource resource(std::string key, std::string defaultValue);
