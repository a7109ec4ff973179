// The SQLite module's kinds of change and their change records.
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
  static inline const ChangeKind triggerChanged{"sqlite.triggerChanged"};
  static inline const ChangeKind viewChanged{"sqlite.viewChanged"};
  // A table whose stored CREATE statement changed while its column names stayed (a column's
  // declared type, a constraint, the columns' order).
  static inline const ChangeKind tableDefinitionChanged{"sqlite.tableDefinitionChanged"};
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

// How a named schema object (index, trigger, view) differs: present on one side only, or on both
// with different stored SQL.
enum class SQLObjectChange { added, removed, changed };

// The shared part of the index, trigger and view records: the object's name, how it changed and,
// for a changed one, its normalised SQL on both sides (details "definition", old and new).
class SQLSchemaObjectRecord {
 public:
  SQLSchemaObjectRecord(std::string name, SQLObjectChange change, std::string oldSQL = {}, std::string newSQL = {})
      : name_(std::move(name)), change_(change), oldSQL_(std::move(oldSQL)), newSQL_(std::move(newSQL)) {}
  const std::string& name() const { return name_; }
  SQLObjectChange change() const { return change_; }
  bool added() const { return change_ == SQLObjectChange::added; }
  const std::string& oldSQL() const { return oldSQL_; }
  const std::string& newSQL() const { return newSQL_; }

 protected:
  std::vector<ChangeDetail> definitionDetails() const;

  std::string name_;
  SQLObjectChange change_;
  std::string oldSQL_;
  std::string newSQL_;
};

// "Added index %@.", "Removed index %@." or "Changed index %@."; located at the index.
class SQLIndexChanged final
    : public ChangeRecord<SQLiteChangeKind::indexChanged, ChangeCategory::structure, ChangeImpact::minor>,
      public SQLSchemaObjectRecord {
 public:
  SQLIndexChanged(std::string name, bool added)
      : SQLSchemaObjectRecord(std::move(name), added ? SQLObjectChange::added : SQLObjectChange::removed) {}
  using SQLSchemaObjectRecord::SQLSchemaObjectRecord;
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override;
  std::vector<ChangeDetail> details() const override { return definitionDetails(); }
};

// "Added trigger %@.", "Removed trigger %@." or "Changed trigger %@."; located at the trigger.
class SQLTriggerChanged final
    : public ChangeRecord<SQLiteChangeKind::triggerChanged, ChangeCategory::structure, ChangeImpact::minor>,
      public SQLSchemaObjectRecord {
 public:
  using SQLSchemaObjectRecord::SQLSchemaObjectRecord;
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override;
  std::vector<ChangeDetail> details() const override { return definitionDetails(); }
};

// "Added view %@.", "Removed view %@." or "Changed view %@."; located at the view.
class SQLViewChanged final
    : public ChangeRecord<SQLiteChangeKind::viewChanged, ChangeCategory::structure, ChangeImpact::minor>,
      public SQLSchemaObjectRecord {
 public:
  using SQLSchemaObjectRecord::SQLSchemaObjectRecord;
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override;
  std::vector<ChangeDetail> details() const override { return definitionDetails(); }
};

// "Table %@ changed its definition."; details "definition" (the normalised CREATE statements).
class SQLTableDefinitionChanged final
    : public ChangeRecord<SQLiteChangeKind::tableDefinitionChanged, ChangeCategory::structure, ChangeImpact::major>,
      public SQLSchemaObjectRecord {
 public:
  SQLTableDefinitionChanged(std::string table, std::string oldSQL, std::string newSQL)
      : SQLSchemaObjectRecord(std::move(table), SQLObjectChange::changed, std::move(oldSQL), std::move(newSQL)) {}
  const std::string& table() const { return name_; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override;
  std::vector<ChangeDetail> details() const override { return definitionDetails(); }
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

// Rows of a table changed. Exact (certain): "Table %@: +%lld −%lld ~%lld row(s)."; details
// "inserted" (new), "deleted" (old), "updated" (new), always all three. Inexact (likely: the rows
// differ, but not by how many): "Rows in table %@ changed; how many is not known."; `inserted` and
// `deleted` are only the difference of the row counts, and the one detail is "rowCount" (old and
// new counts).
class SQLRowsChanged final
    : public ChangeRecord<SQLiteChangeKind::rowsChanged, ChangeCategory::content, ChangeImpact::minor> {
 public:
  SQLRowsChanged(std::string table, std::int64_t inserted, std::int64_t deleted, std::int64_t updated, bool exact)
      : table_(std::move(table)), inserted_(inserted), deleted_(deleted), updated_(updated), exact_(exact) {}
  // Rows that differ by digest only, with each side's row count.
  static SQLRowsChanged inexact(std::string table, std::int64_t oldCount, std::int64_t newCount);
  std::optional<std::int64_t> oldRowCount() const { return oldRowCount_; }
  std::optional<std::int64_t> newRowCount() const { return newRowCount_; }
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
  std::optional<std::int64_t> oldRowCount_;
  std::optional<std::int64_t> newRowCount_;
};

}  // namespace drevalon
