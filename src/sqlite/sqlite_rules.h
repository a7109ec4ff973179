// The SQLite module's two explanation rules; at most one of them applies to a result.
//
//   SQLDataOnlyRule dataOnly;          // "sqlite.dataOnly"
//   dataOnly.evaluate(ChangeFacts(r))->headline;
//   // "Only data changed (2 table(s)): +4 −1 ~2 rows. The schema is unchanged."
//   SQLSchemaChangeRule schema;        // "sqlite.schemaChange"
//   // "The database schema changed — this looks like a migration."
#pragma once

#include <optional>

#include "core/explanation.h"

namespace drevalon {

// Applies when every change is a rows change: sums tables and row counts; when a table's rows were
// compared by digest alone (or changes were dropped past the cap) it says that the number of
// changed rows is not known instead of summing. Confidence: the lowest among the changes; reasons: the first
// four summaries; specificity 13, priority 0.
struct SQLDataOnlyRule final : ExplanationRule {
  RuleID id() const override { return RuleID("sqlite.dataOnly"); }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;
};

// Applies when a table, its columns or definition, an index, a trigger, a view or the user version
// changed. Confidence likely;
// reasons: the first four summaries of all changes; specificity 3, priority 0.
struct SQLSchemaChangeRule final : ExplanationRule {
  RuleID id() const override { return RuleID("sqlite.schemaChange"); }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;
};

}  // namespace drevalon
