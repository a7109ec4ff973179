#include "bundle/internal/info_plist.h"

#include <optional>
#include <string_view>

#include "core/drevalon_error.h"
#include "json/plist_reader.h"
#include "structured/structured_value.h"

namespace drevalon::bundle_internal {

namespace {

using Fields = std::span<const StructuredValue::Field>;

const StructuredValue* find(Fields fields, std::string_view key) {
  for (const auto& field : fields) {
    if (field.key() == key) return &field.value();
  }
  return nullptr;
}

std::optional<std::string> text(const StructuredValue* value) {
  if (value == nullptr) return std::nullopt;
  if (const auto s = value->stringValue()) return std::string(*s);
  return std::nullopt;
}

}  // namespace

bool parseInfoPlist(std::span<const std::uint8_t> bytes, AppBundle& bundle) {
  StructuredValue root;
  try {
    root = PlistReader().read(bytes).value;
  } catch (const PlistReader::DeserializationError&) {
    return false;
  } catch (const DrevalonError&) {
    return false;  // a list holding a value the tree has no place for counts as unreadable
  }
  const auto fields = root.fields();
  if (!fields) return false;

  bundle.bundleIdentifier = text(find(*fields, "CFBundleIdentifier"));
  bundle.shortVersion = text(find(*fields, "CFBundleShortVersionString"));
  bundle.buildNumber = text(find(*fields, "CFBundleVersion"));
  // The iOS key wins whenever it is present, even with a value that is not text.
  if (const StructuredValue* minimum = find(*fields, "MinimumOSVersion")) {
    bundle.minimumOSVersion = text(minimum);
  } else {
    bundle.minimumOSVersion = text(find(*fields, "LSMinimumSystemVersion"));
  }
  bundle.executableName = text(find(*fields, "CFBundleExecutable"));
  return true;
}

}  // namespace drevalon::bundle_internal
