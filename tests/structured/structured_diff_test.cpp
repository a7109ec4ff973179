/*
 * Tests the structured tree diff. A table of old and new value pairs runs through both
 * StructuredDiff::changes and changesDetectingFormatting, and describeAll turns each result into
 * strings that are compared with the expected list. Other tests cover how item locations are
 * joined, how child paths are quoted, and identity matching over large and heavily edited arrays.
 * The rest cover million-level nesting, cancellation through a stop-token scope, a capped
 * ChangeCollector that counts dropped changes by kind, and the payload that carries both trees.
 * The expected lists also fix the order of output, so a change in walk order fails here even when
 * the set of changes is unchanged.
 */
#include "structured/structured_diff.h"

#include <gtest/gtest.h>

#include <stop_token>

#include "builders.h"
#include "core/explanation.h"
#include "english_locale.h"
#include "structured/structured_rules.h"
#include "platform/cancellation.h"

namespace drevalon {
namespace {

using namespace drevalon::test;
using Strings = std::vector<std::string>;

// One row of the walk table. SCOPED_TRACE prints its name when a row fails. changes is the exact
// describeAll output expected from changes(), and formattingOnly decides whether the
// formatting-detecting call must also end with "formattingOnly".
struct WalkCase {
  std::string name;
  SV old;
  SV new_;
  Strings changes;       // StructuredDiff::changes
  bool formattingOnly;   // whether changesDetectingFormatting appends FormattingOnlyChanged
};

// Object rows fix these rules. Numbers compare by value, so "1.0" against "1" yields nothing. A
// key reorder is reported only when that object has no other change. Repeated keys pair by
// occurrence, first with first and second with second. Within one object, removed keys come first,
// then added keys, then changes found inside shared keys, as the "object walk order" row shows.
// Keys compare canonically but are printed in their old spelling.
TEST(StructuredDiffTest, WalkFollowsTheWrittenCases) {
  // Array rows fix these rules. Items pair by an identity field: id is preferred over name, and
  // the field is recognised in any case, even by full case mapping. When no identity field
  // applies, items pair by position within an edited block, but only when both sides of the block
  // have the same size; otherwise the whole block is removed and added. Paths of changes inside
  // paired items use the old index, as in "identity matching", where old $[0] pairs with new index
  // 1.
  const std::vector<WalkCase> cases = {
      {"equal arrays", a({n("1"), n("2")}), a({n("1"), n("2.0")}), {}, true},
      {"equal objects in the same order", o({{"a", n("1")}, {"b", n("2")}}), o({{"a", n("1")}, {"b", n("2")}}), {}, true},
      {"root keys reordered", o({{"a", n("1")}, {"b", n("2")}}), o({{"b", n("2")}, {"a", n("1")}}),
       {"keysReordered $"}, true},
      {"number written differently", o({{"a", n("1.0")}}), o({{"a", n("1")}}), {}, true},
      {"number to string", o({{"a", n("1")}}), o({{"a", s("1")}}), {"typeChanged $.a number -> string"}, false},
      {"key renamed", o({{"a", n("1")}}), o({{"b", n("1")}}), {"keyRemoved $.a 1", "keyAdded $.b 1"}, false},
      {"reorder not reported beside a change", o({{"a", n("1")}, {"b", n("2")}}), o({{"b", n("3")}, {"a", n("1")}}),
       {"valueChanged $.b 2 -> 3"}, false},
      {"nested reorder and a change", o({{"a", o({{"x", n("1")}, {"y", n("2")}})}, {"b", n("1")}}),
       o({{"a", o({{"y", n("2")}, {"x", n("1")}})}, {"b", n("2")}}), {"keysReordered $.a", "valueChanged $.b 1 -> 2"},
       false},
      {"item removed", a({n("1"), n("2"), n("3")}), a({n("1"), n("3")}), {"itemRemoved $ 1 2"}, false},
      {"one-item block pairs by position", a({n("1"), n("2")}), a({n("1"), n("5")}), {"valueChanged $[1] 2 -> 5"}, false},
      {"unequal block sizes", a({n("1"), n("2"), n("3")}), a({n("4"), n("5")}),
       {"itemRemoved $ 0 1", "itemRemoved $ 1 2", "itemRemoved $ 2 3", "itemAdded $ 0 4", "itemAdded $ 1 5"}, false},
      {"identity matching", a({o({{"id", n("1")}, {"v", s("a")}}), o({{"id", n("2")}, {"v", s("b")}})}),
       a({o({{"id", n("2")}, {"v", s("B")}}), o({{"id", n("1")}, {"v", s("A")}})}),
       {"valueChanged $[0].v \"a\" -> \"A\"", "valueChanged $[1].v \"b\" -> \"B\""}, false},
      {"positional pairing", a({o({{"v", s("a")}}), o({{"v", s("b")}})}), a({o({{"v", s("B")}}), o({{"v", s("A")}})}),
       {"valueChanged $[0].v \"a\" -> \"B\"", "valueChanged $[1].v \"b\" -> \"A\""}, false},
      {"identity keys must match exactly", a({o({{"ID", n("1")}, {"v", s("a")}})}), a({o({{"id", n("1")}, {"v", s("b")}})}),
       {"keyRemoved $[0].ID 1", "keyAdded $[0].id 1", "valueChanged $[0].v \"a\" -> \"b\""}, false},
      {"quoted key", o({{"a.b", n("1")}}), o({{"a.b", n("2")}}), {"valueChanged $.'a.b' 1 -> 2"}, false},
      {"empty key", o({{"", n("1")}}), o({{"", n("2")}}), {"valueChanged $. 1 -> 2"}, false},
      {"repeated key loses its second occurrence", o({{"k", n("1")}, {"k", n("2")}}), o({{"k", n("1")}}),
       {"keyRemoved $.k 2"}, false},
      {"repeated key gains a second occurrence", o({{"k", n("1")}}), o({{"k", n("1")}, {"k", n("2")}}),
       {"keyAdded $.k 2"}, false},
      {"repeated key absent on the new side", o({{"k", n("1")}, {"k", n("2")}}), o({{"j", n("1")}}),
       {"keyRemoved $.k 1", "keyRemoved $.k 2", "keyAdded $.j 1"}, false},
      {"repeated keys compare by occurrence", o({{"k", n("1")}, {"k", n("2")}}), o({{"k", n("1")}, {"k", n("3")}}),
       {"valueChanged $.k 2 -> 3"}, false},
      {"repeated key's occurrences swap values", o({{"k", n("1")}, {"k", n("2")}}), o({{"k", n("2")}, {"k", n("1")}}),
       {"valueChanged $.k 1 -> 2", "valueChanged $.k 2 -> 1"}, false},
      {"repeated key moved among other keys", o({{"k", n("1")}, {"j", n("0")}, {"k", n("2")}}),
       o({{"j", n("0")}, {"k", n("1")}, {"k", n("2")}}), {"keysReordered $"}, true},
      {"repeated key in a wide object", o({{"a", n("0")}, {"b", n("0")}, {"c", n("0")}, {"d", n("0")}, {"e", n("0")},
                                           {"k", n("1")}, {"f", n("0")}, {"g", n("0")}, {"k", n("2")}, {"h", n("0")}}),
       o({{"k", n("1")}, {"a", n("0")}, {"b", n("0")}, {"c", n("0")}, {"d", n("0")}, {"e", n("0")}, {"f", n("0")},
          {"g", n("0")}, {"h", n("0")}, {"k", n("3")}, {"k", n("4")}}),
       {"keyAdded $.k 4", "valueChanged $.k 2 -> 3"}, false},
      {"anything against null", o({{"a", n("1")}}), o({{"a", null()}}), {"typeChanged $.a number -> null"}, false},
      {"object against array", o({}), a({}), {"typeChanged $ object -> array"}, false},
      {"boolean flipped", a({b(true)}), a({b(false)}), {"valueChanged $[0] true -> false"}, false},
      {"strings compare canonically", o({{"caf\u00e9", s("caf\u00e9")}}), o({{"cafe\u0301", s("cafe\u0301")}}), {}, true},
      {"key spelled decomposed", o({{"\u00e9", n("1")}}), o({{"e\u0301", n("2")}}), {"valueChanged $.\u00e9 1 -> 2"},
       false},
      {"two blocks", a({n("1"), n("2"), n("3"), n("4"), n("5")}), a({n("1"), n("9"), n("3"), n("5")}),
       {"valueChanged $[1] 2 -> 9", "itemRemoved $ 3 4"}, false},
      {"nested array path", o({{"list", a({n("1"), o({{"id", n("5")}})})}}), o({{"list", a({n("1"), o({{"id", n("6")}})})}}),
       {"valueChanged $.list[1].id 5 -> 6"}, false},
      {"identity field by priority: id before name",
       a({o({{"name", s("a")}, {"id", n("1")}, {"v", n("1")}}), o({{"name", s("b")}, {"id", n("2")}, {"v", n("1")}})}),
       a({o({{"name", s("a")}, {"id", n("2")}, {"v", n("2")}}), o({{"name", s("b")}, {"id", n("1")}, {"v", n("2")}})}),
       {"valueChanged $[0].name \"a\" -> \"b\"", "valueChanged $[0].v 1 -> 2", "valueChanged $[1].name \"b\" -> \"a\"",
        "valueChanged $[1].v 1 -> 2"},
       false},
      {"identity key in another case", a({o({{"Id", n("1")}, {"v", s("a")}}), o({{"Id", n("2")}, {"v", s("b")}})}),
       a({o({{"Id", n("2")}, {"v", s("B")}}), o({{"Id", n("1")}, {"v", s("A")}})}),
       {"valueChanged $[0].v \"a\" -> \"A\"", "valueChanged $[1].v \"b\" -> \"B\""}, false},
      // KELVIN SIGN lower-cases to k, so "\u212Aey" answers to "key".
      {"identity key by full case mapping", a({o({{"\u212Aey", n("1")}, {"v", s("a")}}), o({{"\u212Aey", n("2")}, {"v", s("b")}})}),
       a({o({{"\u212Aey", n("2")}, {"v", s("B")}}), o({{"\u212Aey", n("1")}, {"v", s("A")}})}),
       {"valueChanged $[0].v \"a\" -> \"A\"", "valueChanged $[1].v \"b\" -> \"B\""}, false},
      {"identity match then unequal leftovers",
       a({o({{"id", n("1")}, {"v", n("1")}}), o({{"id", n("2")}, {"v", n("1")}}), n("7")}), a({o({{"id", n("2")}, {"v", n("2")}})}),
       {"valueChanged $[1].v 1 -> 2", "itemRemoved $ 0 {2 key(s)}", "itemRemoved $ 2 7"}, false},
      {"repeated identities pair in order", a({o({{"id", n("1")}, {"v", s("a")}}), o({{"id", n("1")}, {"v", s("b")}})}),
       a({o({{"id", n("1")}, {"v", s("c")}}), o({{"id", n("1")}, {"v", s("d")}})}),
       {"valueChanged $[0].v \"a\" -> \"c\"", "valueChanged $[1].v \"b\" -> \"d\""}, false},
      {"items added at the end", a({n("1")}), a({n("1"), n("2"), s("x")}), {"itemAdded $ 1 2", "itemAdded $ 2 \"x\""}, false},
      {"object walk order", o({{"gone", n("1")}, {"same", o({{"x", n("1")}})}, {"also gone", n("2")}}),
       o({{"new", n("1")}, {"same", o({{"x", n("2")}})}, {"newer", n("3")}}),
       {"keyRemoved $.gone 1", "keyRemoved $.'also gone' 2", "keyAdded $.new 1", "keyAdded $.newer 3",
        "valueChanged $.same.x 1 -> 2"},
       false},
  };
  // Each row is checked twice. The formatting-detecting variant must return exactly the same list,
  // plus a trailing "formattingOnly" only for flagged rows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describeAll(StructuredDiff::changes(c.old, c.new_)), c.changes);
    Strings withFormatting = c.changes;
    // For example, "root keys reordered" expects {"keysReordered $", "formattingOnly"}, while
    // "number to string" expects its typeChanged entry alone.
    if (c.formattingOnly) withFormatting.push_back("formattingOnly");
    EXPECT_EQ(describeAll(StructuredDiff::changesDetectingFormatting(c.old, c.new_)), withFormatting);
  }
}

// ItemRemoved keeps the parent path and the index apart. location() joins them into one subscript
// path, while describe prints them as "$ 1".
TEST(StructuredDiffTest, ItemLocationsJoinPathAndIndex) {
  const auto changes = StructuredDiff::changes(a({n("1"), n("2"), n("3")}), a({n("1"), n("3")}));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].location()->text(), "$[1]");
  const auto* removed = changes[0].as<ItemRemoved>();
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->path(), "$");
  EXPECT_EQ(removed->index(), 1);
  EXPECT_EQ(removed->value(), n("2"));
}

TEST(StructuredDiffTest, ChildPaths) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"$", "name", "$.name"},
      {"$", "a.b", "$.'a.b'"},
      {"$", "first name", "$.'first name'"},
      {"$", "x[1]", "$.'x[1]'"},
      {"$.list[3]", "id", "$.list[3].id"},
      {"$", "", "$."},
      {"$", "it's", "$.it's"},
      {"$", "a]", "$.a]"},
      {"$", "tab\there", "$.tab\there"},
      {"$", "no\u00a0break", "$.no\u00a0break"},
      {"$", ".\u0301", "$..\u0301"},          // a full stop with a combining mark is another character
      {"$", "a .\u0301", "$.'a .\u0301'"},    // but the plain space still counts
      {"$", "[\u0308x", "$.[\u0308x"},
  };
  // The key is streamed on failure because several rows share the parent "$".
  for (const auto& [parent, key, path] : cases) EXPECT_EQ(StructuredDiff::childPath(parent, key), path) << key;
}

// The 300 items appear in reverse order with every v changed. Each item pairs by id, so there are
// exactly 300 valueChanged entries, listed in old-index order with $[i] holding id i.
TEST(StructuredDiffTest, IdentityMatchingAcrossALargeBlock) {
  std::vector<SV> before, after;
  for (int i = 0; i < 300; ++i) before.push_back(o({{"id", n(std::to_string(i))}, {"v", n("0")}}));
  for (int i = 299; i >= 0; --i) after.push_back(o({{"id", n(std::to_string(i))}, {"v", n("1")}}));
  const auto changes = StructuredDiff::changes(SV::array(before), SV::array(after));
  ASSERT_EQ(changes.size(), 300u);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(describe(changes[i]), "valueChanged $[" + std::to_string(i) + "].v 0 -> 1");
}

// Scattered edits past the Myers budget are aligned by anchors, with the same result as a small
// array aligned by Myers.
TEST(StructuredDiffTest, ManyScatteredEditsKeepTheirAlignment) {
  // The same expected list is built for both sizes, so the small array and the large one must be
  // aligned identically.
  for (int count : {200, 20000}) {
    SCOPED_TRACE(count);
    std::vector<SV> before, after;
    Strings expected;
    for (int i = 0; i < count; ++i) {
      before.push_back(o({{"id", n(std::to_string(i))}, {"v", n("0")}}));
      // Every odd index is edited, giving count/2 value changes spread through the array.
      const bool edited = i % 2 == 1;
      after.push_back(o({{"id", n(std::to_string(i))}, {"v", n(edited ? "1" : "0")}}));
      if (edited) expected.push_back("valueChanged $[" + std::to_string(i) + "].v 0 -> 1");
    }
    // One removal and one insertion as well.
    before.insert(before.begin() + 10, s("removed"));
    // The new item goes at the end of the new array, so its new index equals count.
    after.push_back(s("added"));
    Strings withMoves;
    for (const auto& e : expected) {
      // Old indexes past the removed item move up by one.
      const int index = std::stoi(e.substr(e.find('[') + 1));
      withMoves.push_back(index < 10 ? e : "valueChanged $[" + std::to_string(index + 1) + "].v 0 -> 1");
    }
    // Only the edited indexes 1, 3, 5, 7 and 9 lie below 10, so the removal falls at position 5
    // and old-index order is kept.
    withMoves.insert(withMoves.begin() + 5, "itemRemoved $ 10 \"removed\"");
    withMoves.push_back("itemAdded $ " + std::to_string(count) + " \"added\"");
    EXPECT_EQ(describeAll(StructuredDiff::changes(SV::array(before), SV::array(after))), withMoves);
  }
}

// Wraps leaf in depth one-item arrays, innermost first. Each level moves the previous value in
// rather than copying it.
SV nest(std::size_t depth, SV leaf) {
  SV v = std::move(leaf);
  for (std::size_t i = 0; i < depth; ++i) {
    std::vector<SV> items;
    items.push_back(std::move(v));
    v = SV::array(std::move(items));
  }
  return v;
}

// The path of the single change is "$" followed by "[0]" once per level, which is 1 + 3 ×
// 1,000,000 characters. The diff must walk this depth and return one ValueChanged.
TEST(StructuredDiffTest, MillionLevelsDeep) {
  constexpr std::size_t kDepth = 1'000'000;
  const SV one = nest(kDepth, n("1"));
  const SV two = nest(kDepth, n("2"));
  const auto changes = StructuredDiff::changesDetectingFormatting(one, two);
  ASSERT_EQ(changes.size(), 1u);
  const auto* changed = changes[0].as<ValueChanged>();
  ASSERT_NE(changed, nullptr);
  const std::string path = changed->path();
  EXPECT_EQ(path.size(), 1 + 3 * kDepth);
  EXPECT_EQ(path.substr(0, 7), "$[0][0]");
  // Here only the written form of the innermost number differs ("1" against "1.0"), so the sole
  // entry is "formattingOnly".
  const auto same = StructuredDiff::changesDetectingFormatting(one, nest(kDepth, n("1.0")));
  EXPECT_EQ(describeAll(same), Strings{"formattingOnly"});
}

// Only the innermost object differs, and only in key order, under five single-key "k" wrappers.
// The wrappers compare equal as maps, so no keysReordered is reported. This differs from "root
// keys reordered", which reports the root.
TEST(StructuredDiffTest, ReorderingInsideAnEqualSubtreeIsNotReported) {
  SV x = o({{"a", n("1")}, {"b", n("2")}});
  SV y = o({{"b", n("2")}, {"a", n("1")}});
  for (int i = 0; i < 5; ++i) {
    x = o({{"k", x}});
    y = o({{"k", y}});
  }
  EXPECT_TRUE(StructuredDiff::changes(x, y).empty());
  EXPECT_EQ(describeAll(StructuredDiff::changesDetectingFormatting(x, y)), Strings{"formattingOnly"});
}

// A stop is requested before the call, and StopTokenScope makes that token current, so changes
// must throw CancellationError instead of returning the 5000 value changes.
TEST(StructuredDiffTest, StopsWhenTheComparisonIsCancelled) {
  std::vector<SV> before, after;
  for (int i = 0; i < 5000; ++i) {
    before.push_back(o({{"v", n(std::to_string(i))}}));
    after.push_back(o({{"v", n(std::to_string(i + 1))}}));
  }
  std::stop_source source;
  source.request_stop();
  StopTokenScope scope(source.get_token());
  EXPECT_THROW(StructuredDiff::changes(SV::array(before), SV::array(after)), CancellationError);
}

// A collector with a small cap stands for the real one: the walk keeps what fits, counts the rest
// by kind without building it, and the story counts every change found.
TEST(StructuredDiffTest, PastTheCapTheWalkCountsWhatItNoLongerKeeps) {
  EnglishLocale english;
  std::vector<SV> many;
  for (int i = 0; i < 10; ++i) many.push_back(n(std::to_string(i + 2)));
  // The full result has 14 changes. gone is removed, y is added, list [1] against ten numbers is a
  // block of unequal size (one itemRemoved and ten itemAdded), and x changes from 1 to 2.
  const SV old = o({{"gone", n("1")}, {"list", a({n("1")})}, {"x", n("1")}});
  const SV new_ = o({{"list", SV::array(many)}, {"x", n("2")}, {"y", n("3")}});

  // With a cap of 3, only keyRemoved, keyAdded and the first itemRemoved are kept. The other
  // eleven are counted by kind.
  ChangeCollector changes(3);
  StructuredDiff::collectDetectingFormatting(old, new_, changes);
  EXPECT_EQ(describeAll(changes.changes()), (Strings{"keyRemoved $.gone 1", "keyAdded $.y 3", "itemRemoved $.list 0 1"}));
  EXPECT_TRUE(changes.truncated());
  CompareResult result;
  result.comparatorID = ComparatorID("json");
  // moveInto hands the kept changes and the dropped counts to the result. Here the dropped
  // itemAdded count comes before the valueChanged count, following walk order.
  changes.moveInto(result);
  ASSERT_EQ(result.dropped.size(), 2u);
  EXPECT_EQ(result.dropped[0].kind, StructuredChangeKind::itemAdded);
  EXPECT_EQ(result.dropped[0].count, 10);
  EXPECT_EQ(result.dropped[1].kind, StructuredChangeKind::valueChanged);
  EXPECT_EQ(result.dropped[1].count, 1);

  // The headline counts kept and dropped changes together. Added is 1 keyAdded + 10 itemAdded =
  // 11, removed is keyRemoved + itemRemoved = 2, and one value changed.
  const auto story = KeyStoryRule().evaluate(ChangeFacts(result));
  ASSERT_TRUE(story.has_value());
  EXPECT_EQ(drevalonLocalized(story->headline), "Data changed: 11 added, 2 removed and 1 value(s) changed.");
}

// The payload keeps both trees, and payloadAs returns a typed pointer to it. The two trees here
// are deliberately of different types, an object and an empty array.
TEST(StructuredDiffTest, PayloadCarriesBothTrees) {
  const SV before = o({{"a", n("1")}});
  const SV after = a({});
  CompareResult result;
  result.payload = std::make_shared<StructuredDiffPayload>(before, after);
  const auto* payload = result.payloadAs<StructuredDiffPayload>();
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->old(), before);
  EXPECT_EQ(payload->new_(), after);
  EXPECT_EQ(payload->typeName(), "structured");
}

}  // namespace
}  // namespace drevalon
