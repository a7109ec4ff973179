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
class ColumnAdded final : public Change {
 public:
  static ChangeKind staticKind() { return TableChangeKind::columnAdded; }
  explicit ColumnAdded(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

  ChangeKind typeKind() const override { return staticKind(); }
  ChangeCategory category() const override { return category_; }
  ChangeImpact impact() const override { return impact_; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override { return ChangeLocation::named(name_); }

 private:
  ChangeCategory category_ = ChangeCategory::structure;
  ChangeImpact impact_ = ChangeImpact::minor;
  std::string name_;
};

// A column of the Before header only. Summary "Removed column %@.".
class ColumnRemoved final : public Change {
 public:
  static ChangeKind staticKind() { return TableChangeKind::columnRemoved; }
  explicit ColumnRemoved(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

  ChangeKind typeKind() const override { return staticKind(); }
  ChangeCategory category() const override { return category_; }
  ChangeImpact impact() const override { return impact_; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override { return ChangeLocation::named(name_); }

 private:
  ChangeCategory category_ = ChangeCategory::structure;
  ChangeImpact impact_ = ChangeImpact::minor;
  std::string name_;
};

// A row of the After table only; `rowKey` is its key value or its position label ("#3").
// Summary "Added row %@.".
class RowAdded final : public Change {
 public:
  static ChangeKind staticKind() { return TableChangeKind::rowAdded; }
  explicit RowAdded(std::string rowKey) : rowKey_(std::move(rowKey)) {}
  const std::string& rowKey() const { return rowKey_; }

  ChangeKind typeKind() const override { return staticKind(); }
  ChangeCategory category() const override { return category_; }
  ChangeImpact impact() const override { return impact_; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override { return ChangeLocation::named(rowKey_); }

 private:
  ChangeCategory category_ = ChangeCategory::content;
  ChangeImpact impact_ = ChangeImpact::minor;
  std::string rowKey_;
};

// A row of the Before table only. Summary "Removed row %@.".
class RowRemoved final : public Change {
 public:
  static ChangeKind staticKind() { return TableChangeKind::rowRemoved; }
  explicit RowRemoved(std::string rowKey) : rowKey_(std::move(rowKey)) {}
  const std::string& rowKey() const { return rowKey_; }

  ChangeKind typeKind() const override { return staticKind(); }
  ChangeCategory category() const override { return category_; }
  ChangeImpact impact() const override { return impact_; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override { return ChangeLocation::named(rowKey_); }

 private:
  ChangeCategory category_ = ChangeCategory::content;
  ChangeImpact impact_ = ChangeImpact::minor;
  std::string rowKey_;
};

// A row present on both sides whose cells differ: one detail per changed cell, named after the
// column, with the Before and After values (an absent cell is the empty text).
// Summary "Row %@: %lld cell(s) changed."; the details are the cell changes.
class RowModified final : public Change {
 public:
  static ChangeKind staticKind() { return TableChangeKind::rowModified; }
  RowModified(std::string rowKey, std::vector<ChangeDetail> cellChanges)
      : rowKey_(std::move(rowKey)), cellChanges_(std::move(cellChanges)) {}
  const std::string& rowKey() const { return rowKey_; }
  const std::vector<ChangeDetail>& cellChanges() const { return cellChanges_; }

  ChangeKind typeKind() const override { return staticKind(); }
  ChangeCategory category() const override { return category_; }
  ChangeImpact impact() const override { return impact_; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override { return ChangeLocation::named(rowKey_); }
  std::vector<ChangeDetail> details() const override { return cellChanges_; }

 private:
  ChangeCategory category_ = ChangeCategory::content;
  ChangeImpact impact_ = ChangeImpact::minor;
  std::string rowKey_;
  std::vector<ChangeDetail> cellChanges_;
};

// The field delimiter changed; `old` and `new_` are delimiter names ("comma", "semicolon", "tab").
// Summary "The field delimiter changed from %@ to %@.".
class DelimiterChanged final : public Change {
 public:
  static ChangeKind staticKind() { return TableChangeKind::delimiterChanged; }
  DelimiterChanged(std::string old, std::string new_) : old_(std::move(old)), new__(std::move(new_)) {}
  const std::string& old() const { return old_; }
  const std::string& new_() const { return new__; }

  ChangeKind typeKind() const override { return staticKind(); }
  ChangeCategory category() const override { return category_; }
  ChangeImpact impact() const override { return impact_; }
  LocalizedStringResource summary() const override;

 private:
  ChangeCategory category_ = ChangeCategory::cosmetic;
  ChangeImpact impact_ = ChangeImpact::cosmetic;
  std::string old_;
  std::string new__;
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
