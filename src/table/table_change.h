// The table module's kinds of change, its six change records and the payload of a table result
// (one entry per changed row).
//
//   AnyChange c = RowModified("7", {ChangeDetail{"price", "10", "12"}});
//   c.kind() == TableChangeKind::rowModified;             // "table.rowModified"
//   drevalonLocalized(c.summary());                       // "Row 7: 1 cell(s) changed."
//   TableDiffPayload p({"id", "price"}, {{"7", TableDiffPayload::Status::modified, c.details()}});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/change.h"
#include "core/change_record.h"
#include "core/compare_result.h"

namespace drevalon {

struct TableChangeKind {
  TableChangeKind() = delete;
  static inline const ChangeKind columnAdded{"table.columnAdded"};
  static inline const ChangeKind columnRemoved{"table.columnRemoved"};
  static inline const ChangeKind rowAdded{"table.rowAdded"};
  static inline const ChangeKind rowRemoved{"table.rowRemoved"};
  static inline const ChangeKind rowModified{"table.rowModified"};
  static inline const ChangeKind delimiterChanged{"table.delimiterChanged"};
};

// A column of the After header only. Summary "Added column %@."; located at the column name.
class ColumnAdded final
    : public NamedPlaceRecord<TableChangeKind::columnAdded, ChangeCategory::structure, ChangeImpact::minor> {
 public:
  using NamedPlaceRecord::NamedPlaceRecord;
  const std::string& name() const { return place_; }
  LocalizedStringResource summary() const override;
};

// A column of the Before header only. Summary "Removed column %@.".
class ColumnRemoved final
    : public NamedPlaceRecord<TableChangeKind::columnRemoved, ChangeCategory::structure, ChangeImpact::minor> {
 public:
  using NamedPlaceRecord::NamedPlaceRecord;
  const std::string& name() const { return place_; }
  LocalizedStringResource summary() const override;
};

// A row of the After table only; `rowKey` is its key value or its position label ("#3").
// Summary "Added row %@.".
class RowAdded final : public NamedPlaceRecord<TableChangeKind::rowAdded, ChangeCategory::content, ChangeImpact::minor> {
 public:
  using NamedPlaceRecord::NamedPlaceRecord;
  const std::string& rowKey() const { return place_; }
  LocalizedStringResource summary() const override;
};

// A row of the Before table only. Summary "Removed row %@.".
class RowRemoved final
    : public NamedPlaceRecord<TableChangeKind::rowRemoved, ChangeCategory::content, ChangeImpact::minor> {
 public:
  using NamedPlaceRecord::NamedPlaceRecord;
  const std::string& rowKey() const { return place_; }
  LocalizedStringResource summary() const override;
};

// A row present on both sides whose cells differ: one detail per changed cell, named after the
// column, with the Before and After values (an absent cell is the empty text).
// Summary "Row %@: %lld cell(s) changed."; the details are the cell changes.
class RowModified final
    : public NamedPlaceRecord<TableChangeKind::rowModified, ChangeCategory::content, ChangeImpact::minor> {
 public:
  RowModified(std::string rowKey, std::vector<ChangeDetail> cellChanges)
      : NamedPlaceRecord(std::move(rowKey)), cellChanges_(std::move(cellChanges)) {}
  const std::string& rowKey() const { return place_; }
  const std::vector<ChangeDetail>& cellChanges() const { return cellChanges_; }

  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override { return cellChanges_; }

 private:
  std::vector<ChangeDetail> cellChanges_;
};

// The field delimiter changed; `old` and `new_` are delimiter names ("comma", "semicolon", "tab").
// Summary "The field delimiter changed from %@ to %@.".
class DelimiterChanged final
    : public ChangeRecord<TableChangeKind::delimiterChanged, ChangeCategory::cosmetic, ChangeImpact::cosmetic>,
      public OldAndNew<std::string> {
 public:
  using OldAndNew::OldAndNew;
  LocalizedStringResource summary() const override;
};

// "comma", "semicolon", "tab", or the delimiter itself for any other.
std::string delimiterName(const std::string& delimiter);

// The rows that changed, for tools: the After header and one entry per row change, in the order
// of the changes. Columns and the delimiter have no entries.
class TableDiffPayload final : public DiffPayload {
 public:
  enum class Status { added, removed, modified };

  struct Row {
    std::string key;
    Status status;
    std::vector<ChangeDetail> cells;  // empty for added and removed rows

    friend bool operator==(const Row&, const Row&) = default;
  };

  TableDiffPayload(std::vector<std::string> header, std::vector<Row> rows)
      : header_(std::move(header)), rows_(std::move(rows)) {}

  const std::vector<std::string>& header() const { return header_; }
  const std::vector<Row>& rows() const { return rows_; }
  std::string typeName() const override { return "table"; }

 private:
  std::vector<std::string> header_;
  std::vector<Row> rows_;
};

}  // namespace drevalon
