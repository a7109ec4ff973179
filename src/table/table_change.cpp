#include "table/table_change.h"

#include "table/table_module.h"

namespace drevalon {

LocalizedStringResource ColumnAdded::summary() const {
  return tableModuleResource("table.change.columnAdded", "Added column %@.", {name_});
}

LocalizedStringResource ColumnRemoved::summary() const {
  return tableModuleResource("table.change.columnRemoved", "Removed column %@.", {name_});
}

LocalizedStringResource RowAdded::summary() const {
  return tableModuleResource("table.change.rowAdded", "Added row %@.", {rowKey_});
}

LocalizedStringResource RowRemoved::summary() const {
  return tableModuleResource("table.change.rowRemoved", "Removed row %@.", {rowKey_});
}

LocalizedStringResource RowModified::summary() const {
  return tableModuleResource("table.change.rowModified", "Row %@: %lld cell(s) changed.",
                             {rowKey_, static_cast<std::int64_t>(cellChanges_.size())});
}

LocalizedStringResource DelimiterChanged::summary() const {
  return tableModuleResource("table.change.delimiter", "The field delimiter changed from %@ to %@.", {old_, new__});
}

std::string delimiterName(const std::string& delimiter) {
  if (delimiter == ",") return "comma";
  if (delimiter == ";") return "semicolon";
  if (delimiter == "\t") return "tab";
  return delimiter;
}

}  // namespace drevalon
