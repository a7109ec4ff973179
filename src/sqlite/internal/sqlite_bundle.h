// The SQLite module's resource bundle, for every source file of the module:
//   sqlite_bundle::resource("sqlite.change.tableAdded", "Added table %@.", {name});
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/localization.h"

namespace drevalon::sqlite_bundle {
DREVALON_DECLARE_MODULE_BUNDLE()
}  // namespace drevalon::sqlite_bundle
