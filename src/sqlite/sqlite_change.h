// The SQLite module's kinds of change and its six change records.
//
//   AnyChange c = SQLRowsChanged("orders", 3, 1, 0, true);
//   c.kind() == SQLiteChangeKind::rowsChanged;        // "sqlite.rowsChanged"
//   drevalonLocalized(c.summary());                   // "Table orders: +3 −1 ~0 row(s)."
//
// Names are as the reader returns them; texts shown to a person carry them with any invalid
// UTF-8 replaced by U+FFFD.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/change_record.h"

namespace drevalon {

struct SQLiteChangeKind {
  SQLiteChangeKind() = delete;
  static inline const ChangeKind tableAdded{"sqlite.tableAdded"};
  static inline const ChangeKind tableRemoved{"sqlite.tableRemoved"};
  static inline const ChangeKind columnsChanged{"sqlite.columnsChanged"};
  static inline const ChangeKind indexChanged{"sqlite.indexChanged"};
  // Triggers are not compared, so no change of this kind is ever produced.
  static inline const ChangeKind triggerChanged{"sqlite.triggerChanged"};
  static inline const ChangeKind userVersion{"sqlite.userVersion"};
  static inline const ChangeKind rowsChanged{"sqlite.rowsChanged"};
};

// "Added table %@."; located at the table.
class SQLTableAdded final
    : public ChangeRecord<SQLiteChangeKind::tableAdded, ChangeCategory::structure, ChangeImpact::major> {
 public:
  explicit SQLTableAdded(std::string table) : table_(std::move(table)) {}
  const std::string& table() const { return table_; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override;

 private:
  std::string table_;
};

// "Removed table %@."; located at the table.
class SQLTableRemoved final
    : public ChangeRecord<SQLiteChangeKind::tableRemoved, ChangeCategory::structure, ChangeImpact::major> {
 public:
  explicit SQLTableRemoved(std::string table) : table_(std::move(table)) {}
  const std::string& table() const { return table_; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override;

 private:
  std::string table_;
};

// "Table %@ changed its columns."; details "added" (new: the added names joined with ", ") and
// "removed" (old: the removed names), both present even when empty.
class SQLColumnsChanged final
    : public ChangeRecord<SQLiteChangeKind::columnsChanged, ChangeCategory::structure, ChangeImpact::major> {
 public:
  SQLColumnsChanged(std::string table, std::vector<std::string> added, std::vector<std::string> removed)
      : table_(std::move(table)), added_(std::move(added)), removed_(std::move(removed)) {}
  const std::string& table() const { return table_; }
  const std::vector<std::string>& added() const { return added_; }
  const std::vector<std::string>& removed() const { return removed_; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override;
  std::vector<ChangeDetail> details() const override;

 private:
  std::string table_;
  std::vector<std::string> added_;
  std::vector<std::string> removed_;
};

// An index of one side only: "Added index %@." or "Removed index %@."; located at the index.
class SQLIndexChanged final
    : public ChangeRecord<SQLiteChangeKind::indexChanged, ChangeCategory::structure, ChangeImpact::minor> {
 public:
  SQLIndexChanged(std::string name, bool added) : name_(std::move(name)), added_(added) {}
  const std::string& name() const { return name_; }
  bool added() const { return added_; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override;

 private:
  std::string name_;
  bool added_;
};

// "Schema version changed from %lld to %lld."; no location.
class SQLUserVersionChanged final
    : public ChangeRecord<SQLiteChangeKind::userVersion, ChangeCategory::metadata, ChangeImpact::minor> {
 public:
  SQLUserVersionChanged(std::int64_t old, std::int64_t new_) : old_(old), new__(new_) {}
  std::int64_t old() const { return old_; }
  std::int64_t new_() const { return new__; }
  LocalizedStringResource summary() const override;

 private:
  std::int64_t old_;
  std::int64_t new__;
};

// Rows of a table changed. Exact (certain): "Table %@: +%lld −%lld ~%lld row(s)."; inexact
// (likely, counts are only the difference of the row counts): "Rows in table %@ changed.".
// Details "inserted" (new), "deleted" (old), "updated" (new), always all three.
class SQLRowsChanged final
    : public ChangeRecord<SQLiteChangeKind::rowsChanged, ChangeCategory::content, ChangeImpact::minor> {
 public:
  SQLRowsChanged(std::string table, std::int64_t inserted, std::int64_t deleted, std::int64_t updated, bool exact)
      : table_(std::move(table)), inserted_(inserted), deleted_(deleted), updated_(updated), exact_(exact) {}
  const std::string& table() const { return table_; }
  std::int64_t inserted() const { return inserted_; }
  std::int64_t deleted() const { return deleted_; }
  std::int64_t updated() const { return updated_; }
  bool exact() const { return exact_; }
  Confidence confidence() const override { return exact_ ? Confidence::certain : Confidence::likely; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override;
  std::vector<ChangeDetail> details() const override;

 private:
  std::string table_;
  std::int64_t inserted_;
  std::int64_t deleted_;
  std::int64_t updated_;
  bool exact_;
};

}  // namespace drevalon
