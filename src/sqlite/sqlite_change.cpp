/*
 * Renders SQLite change records as text. Each summary picks a bundle key with an English default
 * and fills its %@ and %lld slots. Each location names the affected table or object, and details
 * gives labelled old/new value rows. Every name, and each definition's SQL, passes through
 * unicode::sanitizeUTF8 before it is shown. SQLRowsChanged has an exact form with insert, delete
 * and update counts, and an inexact form built from two row counts.
 */
#include "sqlite/sqlite_change.h"

#include <algorithm>

#include "platform/unicode.h"
#include "sqlite/internal/sqlite_bundle.h"

namespace drevalon {

namespace {

// Every name shown in a summary, location or detail goes through here, so invalid UTF-8 is dealt
// with in one place.
std::string shown(const std::string& name) { return unicode::sanitizeUTF8(name); }

// Joins sanitized names with a comma and a space: {"a", "b"} gives "a, b", and an empty list gives
// an empty string.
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
// Always two rows: added carries only a new value and removed only an old one; an empty list still
// gives its row, with an empty string.
std::vector<ChangeDetail> SQLColumnsChanged::details() const {
  return {ChangeDetail{"added", std::nullopt, joined(added_)}, ChangeDetail{"removed", joined(removed_), std::nullopt}};
}

std::vector<ChangeDetail> SQLSchemaObjectRecord::definitionDetails() const {
  // Added or removed objects have no old/new definition pair, so only a changed object yields a
  // row.
  if (change_ != SQLObjectChange::changed) return {};
  return {ChangeDetail{"definition", unicode::sanitizeUTF8(oldSQL_), unicode::sanitizeUTF8(newSQL_)}};
}

LocalizedStringResource SQLIndexChanged::summary() const {
  // added and removed return from inside the switch; changed breaks out to the common return
  // below, which also catches any value outside the three cases; the trigger and view summaries
  // follow the same pattern.
  switch (change_) {
    case SQLObjectChange::added:
      return sqlite_bundle::resource("sqlite.change.indexAdded", "Added index %@.", {shown(name_)});
    case SQLObjectChange::removed:
      return sqlite_bundle::resource("sqlite.change.indexRemoved", "Removed index %@.", {shown(name_)});
    case SQLObjectChange::changed:
      break;
  }
  return sqlite_bundle::resource("sqlite.change.indexChanged", "Changed index %@.", {shown(name_)});
}
std::optional<ChangeLocation> SQLIndexChanged::location() const { return ChangeLocation::named(shown(name_)); }

LocalizedStringResource SQLTriggerChanged::summary() const {
  switch (change_) {
    case SQLObjectChange::added:
      return sqlite_bundle::resource("sqlite.change.triggerAdded", "Added trigger %@.", {shown(name_)});
    case SQLObjectChange::removed:
      return sqlite_bundle::resource("sqlite.change.triggerRemoved", "Removed trigger %@.", {shown(name_)});
    case SQLObjectChange::changed:
      break;
  }
  return sqlite_bundle::resource("sqlite.change.triggerChanged", "Changed trigger %@.", {shown(name_)});
}
std::optional<ChangeLocation> SQLTriggerChanged::location() const { return ChangeLocation::named(shown(name_)); }

LocalizedStringResource SQLViewChanged::summary() const {
  switch (change_) {
    case SQLObjectChange::added:
      return sqlite_bundle::resource("sqlite.change.viewAdded", "Added view %@.", {shown(name_)});
    case SQLObjectChange::removed:
      return sqlite_bundle::resource("sqlite.change.viewRemoved", "Removed view %@.", {shown(name_)});
    case SQLObjectChange::changed:
      break;
  }
  return sqlite_bundle::resource("sqlite.change.viewChanged", "Changed view %@.", {shown(name_)});
}
std::optional<ChangeLocation> SQLViewChanged::location() const { return ChangeLocation::named(shown(name_)); }

LocalizedStringResource SQLTableDefinitionChanged::summary() const {
  return sqlite_bundle::resource("sqlite.change.tableDefinitionChanged", "Table %@ changed its definition.",
                                 {shown(name_)});
}
std::optional<ChangeLocation> SQLTableDefinitionChanged::location() const {
  return ChangeLocation::named(shown(name_));
}

// Both versions fill the two %lld slots as integers, with no name to sanitize.
LocalizedStringResource SQLUserVersionChanged::summary() const {
  return sqlite_bundle::resource("sqlite.change.userVersion", "Schema version changed from %lld to %lld.",
                                 {old_, new__});
}

LocalizedStringResource SQLRowsChanged::summary() const {
  // An inexact change shows no counts, because only the net difference of two row counts is known;
  // details shows those counts instead.
  if (!exact_) {
    return sqlite_bundle::resource("sqlite.change.rowsChangedInexact", "Rows in table %@ changed; how many is not known.",
                                   {shown(table_)});
  }
  return sqlite_bundle::resource("sqlite.change.rowsChanged", "Table %@: +%lld \u2212%lld ~%lld row(s).",
                                 {shown(table_), inserted_, deleted_, updated_});
}
std::optional<ChangeLocation> SQLRowsChanged::location() const { return ChangeLocation::named(shown(table_)); }
// Derives counts from the net change: old 10 and new 13 give 3 inserted and 0 deleted; old 13 and
// new 10 give 0 inserted and 3 deleted; updates can't be seen, so they stay 0. The raw counts are
// kept for details.
SQLRowsChanged SQLRowsChanged::inexact(std::string table, std::int64_t oldCount, std::int64_t newCount) {
  SQLRowsChanged change(std::move(table), std::max<std::int64_t>(newCount - oldCount, 0),
                        std::max<std::int64_t>(oldCount - newCount, 0), 0, false);
  change.oldRowCount_ = oldCount;
  change.newRowCount_ = newCount;
  return change;
}

std::vector<ChangeDetail> SQLRowsChanged::details() const {
  // Only an inexact change with both row counts set gets the single rowCount row; an exact change,
  // or an inexact one missing a count, gets the three count rows.
  if (!exact_ && oldRowCount_ && newRowCount_) {
    return {ChangeDetail{"rowCount", std::to_string(*oldRowCount_), std::to_string(*newRowCount_)}};
  }
  return {ChangeDetail{"inserted", std::nullopt, std::to_string(inserted_)},
          ChangeDetail{"deleted", std::to_string(deleted_), std::nullopt},
          ChangeDetail{"updated", std::nullopt, std::to_string(updated_)}};
}

}  // namespace drevalon
