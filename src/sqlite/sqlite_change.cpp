#include "sqlite/sqlite_change.h"

#include "platform/unicode.h"
#include "sqlite/internal/sqlite_bundle.h"

namespace drevalon {

namespace {

std::string shown(const std::string& name) { return unicode::sanitizeUTF8(name); }

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += shown(names[i]);
  }
  return out;
}

}  // namespace

LocalizedStringResource SQLTableAdded::summary() const {
  return sqlite_bundle::resource("sqlite.change.tableAdded", "Added table %@.", {shown(table_)});
}
std::optional<ChangeLocation> SQLTableAdded::location() const { return ChangeLocation::named(shown(table_)); }

LocalizedStringResource SQLTableRemoved::summary() const {
  return sqlite_bundle::resource("sqlite.change.tableRemoved", "Removed table %@.", {shown(table_)});
}
std::optional<ChangeLocation> SQLTableRemoved::location() const { return ChangeLocation::named(shown(table_)); }

LocalizedStringResource SQLColumnsChanged::summary() const {
  return sqlite_bundle::resource("sqlite.change.columnsChanged", "Table %@ changed its columns.", {shown(table_)});
}
std::optional<ChangeLocation> SQLColumnsChanged::location() const { return ChangeLocation::named(shown(table_)); }
std::vector<ChangeDetail> SQLColumnsChanged::details() const {
  return {ChangeDetail{"added", std::nullopt, joined(added_)}, ChangeDetail{"removed", joined(removed_), std::nullopt}};
}

LocalizedStringResource SQLIndexChanged::summary() const {
  if (added_) return sqlite_bundle::resource("sqlite.change.indexAdded", "Added index %@.", {shown(name_)});
  return sqlite_bundle::resource("sqlite.change.indexRemoved", "Removed index %@.", {shown(name_)});
}
std::optional<ChangeLocation> SQLIndexChanged::location() const { return ChangeLocation::named(shown(name_)); }

LocalizedStringResource SQLUserVersionChanged::summary() const {
  return sqlite_bundle::resource("sqlite.change.userVersion", "Schema version changed from %lld to %lld.",
                                 {old_, new__});
}

LocalizedStringResource SQLRowsChanged::summary() const {
  if (!exact_) {
    return sqlite_bundle::resource("sqlite.change.rowsChangedInexact", "Rows in table %@ changed.", {shown(table_)});
  }
  return sqlite_bundle::resource("sqlite.change.rowsChanged", "Table %@: +%lld \u2212%lld ~%lld row(s).",
                                 {shown(table_), inserted_, deleted_, updated_});
}
std::optional<ChangeLocation> SQLRowsChanged::location() const { return ChangeLocation::named(shown(table_)); }
std::vector<ChangeDetail> SQLRowsChanged::details() const {
  return {ChangeDetail{"inserted", std::nullopt, std::to_string(inserted_)},
          ChangeDetail{"deleted", std::to_string(deleted_), std::nullopt},
          ChangeDetail{"updated", std::nullopt, std::to_string(updated_)}};
}

}  // namespace drevalon
