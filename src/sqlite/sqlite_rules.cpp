/*
 * Two explanation rules for SQLite comparisons, each reading the change facts and returning a
 * headline or nothing. The data-only rule answers only when row changes are the sole kind present.
 * It sums inserted, deleted and updated rows over the kept changes, and uses a wording without
 * counts when any table's counts are inexact or some changes were not kept. The schema rule
 * answers when any structural kind occurs. One needs row changes alone and the other needs a
 * structural kind, so the two never both answer.
 */
#include "sqlite/sqlite_rules.h"

#include "sqlite/internal/sqlite_bundle.h"
#include "sqlite/sqlite_change.h"

namespace drevalon {

std::optional<Explanation> SQLDataOnlyRule::evaluate(const ChangeFacts& facts) const {
  if (!facts.has(SQLiteChangeKind::rowsChanged)) return std::nullopt;
  // Any other kind alongside row changes, such as an added table, makes this rule step aside.
  if (!facts.only(std::set<ChangeKind>{SQLiteChangeKind::rowsChanged})) return std::nullopt;
  std::int64_t tables = 0, inserted = 0, deleted = 0, updated = 0;
  bool countsKnown = true;
  for (const SQLRowsChanged& rows : facts.changesOf<SQLRowsChanged>()) {
    ++tables;
    inserted += rows.inserted();
    deleted += rows.deleted();
    updated += rows.updated();
    // A single table with inexact counts makes the whole sum unknown.
    countsKnown = countsKnown && rows.exact();
  }
  // Changes past the cap are counted but not kept, so their rows cannot be summed.
  tables = facts.count(SQLiteChangeKind::rowsChanged);
  // If the facts count 5 row changes but only 3 were kept, the sums above miss two tables, so the
  // exact wording is not used.
  countsKnown = countsKnown && facts.totalCount() == static_cast<std::int64_t>(facts.changes().size());
  if (!countsKnown) {
    // A table compared by digest alone is known to differ, not by how many rows: its count
    // difference is no count of changed rows.
    return Explanation{id(),
                       sqlite_bundle::resource("sqlite.verdict.dataOnlyInexact",
                                               "Only data changed (%lld table(s)); how many rows changed is not known. "
                                               "The schema is unchanged.",
                                               {tables}),
                       facts.minConfidence(),
                       firstSummaries(facts, 4),
                       13,
                       0};
  }
  return Explanation{
      id(),
      sqlite_bundle::resource("sqlite.verdict.dataOnly",
                              "Only data changed (%lld table(s)): +%lld \u2212%lld ~%lld rows. The schema is unchanged.",
                              {tables, inserted, deleted, updated}),
      facts.minConfidence(),
      firstSummaries(facts, 4),
      13,
      0};
}

std::optional<Explanation> SQLSchemaChangeRule::evaluate(const ChangeFacts& facts) const {
  // These are the counts of each kind, not of the kept changes, so changes past the cap still make
  // the rule apply.
  const std::int64_t schemaChanges =
      facts.count(SQLiteChangeKind::tableAdded) + facts.count(SQLiteChangeKind::tableRemoved) +
      facts.count(SQLiteChangeKind::columnsChanged) + facts.count(SQLiteChangeKind::indexChanged) +
      facts.count(SQLiteChangeKind::triggerChanged) + facts.count(SQLiteChangeKind::viewChanged) +
      facts.count(SQLiteChangeKind::tableDefinitionChanged) + facts.count(SQLiteChangeKind::userVersion);
  if (schemaChanges < 1) return std::nullopt;
  return Explanation{id(),
                     sqlite_bundle::resource("sqlite.verdict.schemaChange",
                                             "The database schema changed \u2014 this looks like a migration."),
                     Confidence::likely,
                     firstSummaries(facts, 4),
                     3,
                     0};
}

}  // namespace drevalon
