/*
 * Builds each table change record's summary as a localized resource from a key, a default text and
 * the record's own values, and names the delimiters that the delimiter change quotes.
 */
#include "table/table_change.h"

#include "table/table_module.h"

namespace drevalon {

LocalizedStringResource ColumnAdded::summary() const {
  return table_bundle::resource("table.change.columnAdded", "Added column %@.", {place_});
}

LocalizedStringResource ColumnRemoved::summary() const {
  return table_bundle::resource("table.change.columnRemoved", "Removed column %@.", {place_});
}

LocalizedStringResource RowAdded::summary() const {
  return table_bundle::resource("table.change.rowAdded", "Added row %@.", {place_});
}

LocalizedStringResource RowRemoved::summary() const {
  return table_bundle::resource("table.change.rowRemoved", "Removed row %@.", {place_});
}

// The count is cast to a 64-bit integer to match the %lld placeholder; a row with two changed
// cells reads "Row 7: 2 cell(s) changed."
LocalizedStringResource RowModified::summary() const {
  return table_bundle::resource("table.change.rowModified", "Row %@: %lld cell(s) changed.",
                             {place_, static_cast<std::int64_t>(cellChanges_.size())});
}

LocalizedStringResource DelimiterChanged::summary() const {
  return table_bundle::resource("table.change.delimiter", "The field delimiter changed from %@ to %@.", {old_, new_value_});
}

// Any other delimiter is returned as it stands, so "|" stays "|".
std::string delimiterName(const std::string& delimiter) {
  if (delimiter == ",") return "comma";
  if (delimiter == ";") return "semicolon";
  if (delimiter == "\t") return "tab";
  return delimiter;
}

}  // namespace drevalon
