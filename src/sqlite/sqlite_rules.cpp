#include "sqlite/sqlite_rules.h"

#include "sqlite/internal/sqlite_bundle.h"
#include "sqlite/sqlite_change.h"

namespace drevalon {

std::optional<Explanation> SQLDataOnlyRule::evaluate(const ChangeFacts& facts) const {
  if (!facts.has(SQLiteChangeKind::rowsChanged)) return std::nullopt;
  if (!facts.only(std::set<ChangeKind>{SQLiteChangeKind::rowsChanged})) return std::nullopt;
  std::int64_t tables = 0, inserted = 0, deleted = 0, updated = 0;
  for (const SQLRowsChanged& rows : facts.changesOf<SQLRowsChanged>()) {
    ++tables;
    inserted += rows.inserted();
    deleted += rows.deleted();
    updated += rows.updated();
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
  const std::int64_t schemaChanges =
      facts.count(SQLiteChangeKind::tableAdded) + facts.count(SQLiteChangeKind::tableRemoved) +
      facts.count(SQLiteChangeKind::columnsChanged) + facts.count(SQLiteChangeKind::indexChanged) +
      facts.count(SQLiteChangeKind::userVersion);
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
