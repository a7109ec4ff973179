// The difference views' presenters: which view a result gets, the rows of the text view, the
// merged tree, the image modes and change map, the page grid's texts and the folder rows.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QImage>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "folder/folder_change.h"
#include "image/image_change.h"
#include "pdf/pdf_change.h"
#include "scripted_service.h"
#include "structured/structured_diff.h"
#include "test_support/temp_dir.h"
#include "text/text_diff.h"
#include "ui/compare_model.h"
#include "ui/diff/diff_view_resolver.h"
#include "ui/diff/folder_diff_view.h"
#include "ui/diff/generic_diff_view.h"
#include "ui/diff/image_diff_view.h"
#include "ui/diff/pdf_diff_view.h"
#include "ui/diff/structured_tree_presenter.h"
#include "ui/diff/text_diff_view.h"
#include "ui_test_support.h"

namespace drevalon {
namespace {

using ViewKind = DiffViewResolver::ViewKind;
using Status = StructuredTreePresenter::Status;
using SV = StructuredValue;

// A payload type that none of the resolver's view kinds is built for. It stands in for table, XML
// or Markdown results, which must fall back to the generic view.
class OtherPayload final : public DiffPayload {
 public:
  std::string typeName() const override { return "other"; }
};

// Starts from the sample "Differ" verdict and replaces only its payload, so each case differs from
// the others by payload alone. A null pointer is accepted and yields a verdict with no payload.
Verdict verdictWith(std::shared_ptr<const DiffPayload> payload) {
  Verdict verdict = ui_test::sampleVerdict("Differ");
  verdict.result.payload = std::move(payload);
  return verdict;
}

// ---- resolver ----

struct ResolverCase {
  // Used by the instantiation's name generator as the case suffix, so each value must be a valid,
  // distinct test-name part.
  const char* name;
  // A factory rather than a stored pointer, so every run builds its own fresh payload.
  std::function<std::shared_ptr<const DiffPayload>()> payload;
  ViewKind expected;
};

class ResolverKinds : public ::testing::TestWithParam<ResolverCase> {};

// Each known payload type must map to its own view kind. An unknown type and a null payload both
// land on the generic view.
TEST_P(ResolverKinds, PicksTheViewByPayloadType) {
  Verdict verdict = verdictWith(GetParam().payload());
  EXPECT_EQ(DiffViewResolver::viewKind(verdict.result), GetParam().expected);
}

// The image payload uses the helper's argument order further down: an empty map, 0 columns, 0
// rows, 1.0, then 1×1 old and new sizes. Only its type matters here.
INSTANTIATE_TEST_SUITE_P(
    Table, ResolverKinds,
    ::testing::Values(
        ResolverCase{"text", [] { return std::make_shared<TextDiffPayload>(); }, ViewKind::text},
        ResolverCase{"structured", [] { return std::make_shared<StructuredDiffPayload>(SV::null(), SV::null()); },
                     ViewKind::structured},
        ResolverCase{"image",
                     [] { return std::make_shared<ImageDiffPayload>(std::vector<double>{}, 0, 0, 1.0, 1, 1, 1, 1); },
                     ViewKind::image},
        ResolverCase{"pdf", [] { return std::make_shared<PDFDiffPayload>(std::vector<PageOp>{}, 0, 0); },
                     ViewKind::pdf},
        ResolverCase{"folder",
                     [] { return std::make_shared<FolderDiffPayload>(std::vector<FolderDiffPayload::Row>{}, 0, 0, 0, 0); },
                     ViewKind::folder},
        ResolverCase{"otherPayload", [] { return std::make_shared<OtherPayload>(); }, ViewKind::generic},
        ResolverCase{"noPayload", [] { return std::shared_ptr<const DiffPayload>(); }, ViewKind::generic}),
    [](const auto& info) { return std::string(info.param.name); });

// Each test gets a fresh temporary folder, a scripted service and a CompareModel built through a
// factory over that service.
class HasDiffViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::application();
    service = std::make_shared<ui_test::ScriptedService>();
    model = std::make_unique<CompareModel>(ui_test::factoryOf(service));
  }
  // Writes a single byte so the path exists as a regular file. The ofstream is a temporary, so it
  // is flushed and closed at the end of that statement, before the path is returned.
  std::filesystem::path file(const std::string& name) {
    std::filesystem::path path = dir.path() / name;
    std::ofstream(path) << "x";
    return path;
  }
  // Members are destroyed in reverse order: the model goes first and the temporary folder last, so
  // the folder outlives every item the model points at.
  test_support::TempDir dir;
  std::shared_ptr<ui_test::ScriptedService> service;
  std::unique_ptr<CompareModel> model;
};

TEST_F(HasDiffViewTest, APayloadWithoutAViewOfItsOwnOffersTheSheetOnlyForPictures) {
  // Table, XML and Markdown payloads reach the generic view, which has only hashes to show
  // unless a side is a picture.
  const Verdict verdict = verdictWith(std::make_shared<OtherPayload>());
  model->setItem(file("a.csv"), CompareModel::Slot::a);
  model->setItem(file("b.csv"), CompareModel::Slot::b);
  EXPECT_FALSE(DiffViewResolver::hasDiffView(verdict, model.get()));
  // Setting slot b again replaces the csv item, so only the file type of side b has changed
  // between the two checks.
  model->setItem(file("b.png"), CompareModel::Slot::b);
  EXPECT_TRUE(DiffViewResolver::hasDiffView(verdict, model.get()));
  // A text payload has a view of its own, so the answer is yes even though both sides are still
  // picked by the model.
  EXPECT_TRUE(DiffViewResolver::hasDiffView(verdictWith(std::make_shared<TextDiffPayload>()), model.get()));
}

// With no payload at all, the same rule as for an unknown payload holds. Only a picture on either
// side makes the sheet worth opening.
TEST_F(HasDiffViewTest, WithoutPayloadOnlyPicturesOfferIt) {
  const Verdict verdict = verdictWith(nullptr);
  EXPECT_FALSE(DiffViewResolver::hasDiffView(verdict, model.get()));  // empty slots
  model->setItem(file("a.txt"), CompareModel::Slot::a);
  model->setItem(file("b.txt"), CompareModel::Slot::b);
  EXPECT_FALSE(DiffViewResolver::hasDiffView(verdict, model.get()));
  model->setItem(file("b.png"), CompareModel::Slot::b);
  EXPECT_TRUE(DiffViewResolver::hasDiffView(verdict, model.get()));
}

// A directory is created under a picture's name, so the check must look at what the item is and
// not only at its extension.
TEST_F(HasDiffViewTest, AFolderIsNeverPreviewedWhateverItsName) {
  std::filesystem::create_directory(dir.path() / "photo.png");
  model->setItem(dir.path() / "photo.png", CompareModel::Slot::a);
  EXPECT_FALSE(PreviewSplitView::canPreview(model->itemA()));
  EXPECT_FALSE(DiffViewResolver::hasDiffView(verdictWith(nullptr), model.get()));
}

// A 64-character digest is cut to its first 32 characters, and a shorter string is returned whole.
// A missing hash becomes the single character U+2014 rather than an empty string.
TEST(GenericDiffViewTest, HashTextIsTheFirst32CharactersOrADash) {
  const std::string digest(64, 'a');
  EXPECT_EQ(GenericDiffView::hashText(digest + ""), QString(32, QChar('a')));
  EXPECT_EQ(GenericDiffView::hashText(std::string("abc")), QStringLiteral("abc"));
  EXPECT_EQ(GenericDiffView::hashText(std::nullopt), QString(QChar(0x2014)));
}

// ---- text rows ----

TextDiffPayload::Modified modified(std::vector<WordOp> ops, std::string oldText = "old", std::string newText = "new") {
  // Old and new texts default to short placeholders, because the word ops, not these texts, decide
  // what a modified row shows.
  return TextDiffPayload::Modified{SharedText(std::move(oldText)), SharedText(std::move(newText)), std::move(ops)};
}

// Unchanged, removed and added blocks keep their kind and show their paragraph verbatim with no
// highlighted runs. A removed row is drawn boxed.
TEST(TextDiffRowTest, PlainBlocksShowTheirParagraph) {
  EXPECT_EQ(TextDiffRow::of(TextDiffPayload::Unchanged{SharedText(std::string("same"))}).kind,
            TextDiffRow::Kind::unchanged);
  const TextDiffRow removed = TextDiffRow::of(TextDiffPayload::Removed{SharedText(std::string("gone"))});
  EXPECT_EQ(removed.kind, TextDiffRow::Kind::removed);
  EXPECT_EQ(removed.text, QStringLiteral("gone"));
  EXPECT_TRUE(removed.boxed());
  const TextDiffRow added = TextDiffRow::of(TextDiffPayload::Added{SharedText(std::string("new one"))});
  EXPECT_EQ(added.text, QStringLiteral("new one"));
  EXPECT_TRUE(added.runs.empty());
}

// Deleted and inserted words both appear in the row text, back to back. "hello " is 6 characters,
// so the insert run starts at 6 with length 5, and the delete run starts at 6 + 5 = 11. Equal ops
// get no run, which leaves two.
TEST(TextDiffRowTest, WordRunsJoinWithNothingBetween) {
  const TextDiffRow row = TextDiffRow::of(modified({{WordOp::Kind::equal, "hello "},
                                                    {WordOp::Kind::insert, "world"},
                                                    {WordOp::Kind::delete_, "earth"}}));
  EXPECT_EQ(row.text, QStringLiteral("hello worldearth"));
  ASSERT_EQ(row.runs.size(), 2u);
  EXPECT_EQ(row.runs[0].start, 6);
  EXPECT_EQ(row.runs[0].length, 5);
  EXPECT_EQ(row.runs[0].kind, WordOp::Kind::insert);
  EXPECT_EQ(row.runs[1].start, 11);
  EXPECT_EQ(row.runs[1].kind, WordOp::Kind::delete_);
}

TEST(TextDiffRowTest, RunsCountUtf16Positions) {
  // The equal prefix is five bytes of UTF-8, but the run start must be three, so offsets are
  // counted in QString units rather than bytes.
  const TextDiffRow row = TextDiffRow::of(modified({{WordOp::Kind::equal, "\xF0\x9F\x98\x80 "}, {WordOp::Kind::insert, "x"}}));
  ASSERT_EQ(row.runs.size(), 1u);
  EXPECT_EQ(row.runs[0].start, 3);  // a surrogate pair and a space
}

// With no word ops to place, the row falls back to the new paragraph as plain text, while its kind
// stays modified.
TEST(TextDiffRowTest, AnEditWithoutWordRunsShowsItsNewTextUnhighlighted) {
  const TextDiffRow row = TextDiffRow::of(modified({}, "the old paragraph", "the new paragraph"));
  EXPECT_EQ(row.kind, TextDiffRow::Kind::modified);
  EXPECT_EQ(row.text, QStringLiteral("the new paragraph"));
  EXPECT_TRUE(row.runs.empty());
}

// Heights 10, 20, 30, 40 give row starts 0, 10, 30, 60 and a total of 100. rowAt(29) is row 1,
// whose span is 10 to 30. 30 is the first pixel of row 2. A point past the end clamps to the last
// row. After row 1 becomes 5, the starts are 0, 10, 15, 45, the total is 85, and pixel 15 now
// falls in row 2.
TEST(RowHeightsTest, OffsetsAndSearchFollowUpdates) {
  RowHeights heights;
  heights.reset({10, 20, 30, 40});
  EXPECT_EQ(heights.total(), 100);
  EXPECT_EQ(heights.offset(2), 30);
  EXPECT_EQ(heights.rowAt(0), 0u);
  EXPECT_EQ(heights.rowAt(29), 1u);
  EXPECT_EQ(heights.rowAt(30), 2u);
  EXPECT_EQ(heights.rowAt(1000), 3u);
  heights.set(1, 5);
  EXPECT_EQ(heights.offset(3), 45);
  EXPECT_EQ(heights.rowAt(15), 2u);
  EXPECT_EQ(heights.total(), 85);
}

// ---- merged tree ----

SV num(const char* text) { return SV::number(*Decimal::parse(text), text); }
// num, above, keeps the literal text beside the parsed Decimal. That is how a preview can still
// show "1.0" while the tree treats 1 and 1.0 as equal.
SV str(std::string text) { return SV::string(std::move(text)); }
SV obj(std::vector<SV::Field> fields) { return SV::object(std::move(fields)); }
SV arr(std::vector<SV> items) { return SV::array(std::move(items)); }

// A plain copy of one visible row, so whole trees can be compared with ElementsAre.
struct Row {
  std::string label;
  std::uint32_t depth;
  Status status;
};

// Walks only the rows currently visible, so the result reflects whatever has been collapsed.
std::vector<Row> rows(const StructuredTreePresenter& tree) {
  std::vector<Row> out;
  for (int r = 0; r < tree.rowCount(); ++r) {
    const auto& node = tree.nodeAt(r);
    out.push_back({tree.label(node).toStdString(), node.depth, node.status});
  }
  return out;
}

// depth is cast because the expected values are written as int literals while the node stores a
// uint32.
MATCHER_P3(IsRow, label, depth, status, "") {
  return arg.label == label && arg.depth == static_cast<std::uint32_t>(depth) && arg.status == status;
}

// Children follow the new document's key order (c, a, d), and keys found only in the old document
// (b) come after them. The root is changed because one of its children differs.
TEST(StructuredTreeTest, NewKeysInOrderThenOldOnlyKeys) {
  StructuredTreePresenter tree(obj({{"a", num("1")}, {"b", num("2")}, {"c", num("3")}}),
                               obj({{"c", num("3")}, {"a", num("9")}, {"d", num("4")}}));
  EXPECT_THAT(rows(tree), ::testing::ElementsAre(IsRow("$", 0, Status::changed), IsRow("c", 1, Status::unchanged),
                                                 IsRow("a", 1, Status::changed), IsRow("d", 1, Status::added),
                                                 IsRow("b", 1, Status::removed)));
}

// Moving keys and writing 1 as 1.0 do not count as changes, so even the root stays unchanged. Row
// 2 is x, in new order, and its preview keeps the new spelling.
TEST(StructuredTreeTest, ReorderedKeysAndEqualNumbersAreUnchanged) {
  StructuredTreePresenter tree(obj({{"x", num("1")}, {"y", str("s")}}), obj({{"y", str("s")}, {"x", num("1.0")}}));
  EXPECT_THAT(rows(tree), ::testing::ElementsAre(IsRow("$", 0, Status::unchanged), IsRow("y", 1, Status::unchanged),
                                                 IsRow("x", 1, Status::unchanged)));
  EXPECT_EQ(tree.valuePart(tree.nodeAt(2)).newPreview, QStringLiteral("1.0"));
}

// Pairing is by index, not by content. 1 vs 0 and 2 vs 1 are both changed, and the third item is
// added, even though the old values merely shifted by one.
TEST(StructuredTreeTest, ArraysPairByPosition) {
  StructuredTreePresenter tree(arr({num("1"), num("2")}), arr({num("0"), num("1"), num("2")}));
  EXPECT_THAT(rows(tree), ::testing::ElementsAre(IsRow("$", 0, Status::changed), IsRow("[0]", 1, Status::changed),
                                                 IsRow("[1]", 1, Status::changed), IsRow("[2]", 1, Status::added)));
}

TEST(StructuredTreeTest, AValueThatChangedKindOfContainerIsAChangedLeaf) {
  // Nothing could be listed under a chevron: the row shows the old value struck through and the new.
  struct Case {
    SV old;
    SV new_;
    const char* oldPreview;
    const char* newPreview;
  };
  // Previews show objects as a key count in braces, arrays as an item count in brackets, and
  // strings in quotes.
  const std::vector<Case> cases = {
      {obj({{"x", num("1")}}), arr({num("1")}), "{1 key(s)}", "[1 item(s)]"},
      {arr({num("1"), num("2")}), obj({{"x", num("1")}}), "[2 item(s)]", "{1 key(s)}"},
      {str("s"), obj({{"x", num("1")}}), "\"s\"", "{1 key(s)}"},
  };
  for (const Case& c : cases) {
    // Labels any failure with the case's new preview, since the loop runs all cases inside one
    // test.
    SCOPED_TRACE(c.newPreview);
    StructuredTreePresenter tree(obj({{"k", c.old}}), obj({{"k", c.new_}}));
    // Only the root and "k": neither side's children are listed under a kind change.
    ASSERT_EQ(tree.rowCount(), 2);
    const auto& k = tree.nodeAt(1);
    EXPECT_FALSE(k.container);
    // A leaf has nothing to fold, so toggle returns no change.
    EXPECT_FALSE(tree.toggle(1).has_value());
    const auto part = tree.valuePart(k);
    EXPECT_EQ(part.status, Status::changed);
    EXPECT_EQ(part.oldPreview, QString::fromUtf8(c.oldPreview));
    EXPECT_EQ(part.newPreview, QString::fromUtf8(c.newPreview));
  }
  // Whole documents of different kinds: the root row is that leaf.
  StructuredTreePresenter roots(obj({{"x", num("1")}}), arr({}));
  ASSERT_EQ(roots.rowCount(), 1);
  EXPECT_FALSE(roots.nodeAt(0).container);
}

// The reverse direction, from a container to a scalar, also collapses to one changed leaf showing
// the old key count and the new quoted string.
TEST(StructuredTreeTest, AnOldObjectBecomingAStringIsAChangedLeaf) {
  StructuredTreePresenter tree(obj({{"k", obj({{"x", num("1")}})}}), obj({{"k", str("s")}}));
  ASSERT_EQ(tree.rowCount(), 2);
  const auto& k = tree.nodeAt(1);
  EXPECT_FALSE(k.container);
  const auto part = tree.valuePart(k);
  EXPECT_EQ(part.status, Status::changed);
  EXPECT_EQ(part.oldPreview, QStringLiteral("{1 key(s)}"));
  EXPECT_EQ(part.newPreview, QStringLiteral("\"s\""));
}

TEST(StructuredTreeTest, ADuplicateKeyShowsOnceWithItsFirstValue) {
  // The new object repeats "a" and has an empty key. The result is three rows: the root, "a" once,
  // and the empty key.
  StructuredTreePresenter tree(obj({}), obj({{"a", num("1")}, {"a", num("2")}, {"", num("3")}}));
  ASSERT_EQ(tree.rowCount(), 3);
  EXPECT_EQ(tree.label(tree.nodeAt(1)), QStringLiteral("a"));
  // The first of the duplicate values, 1, is the one kept.
  EXPECT_EQ(tree.valuePart(tree.nodeAt(1)).newPreview, QStringLiteral("1"));
  EXPECT_EQ(tree.label(tree.nodeAt(2)), QString());  // the empty key
}

// Every row under a removed key is marked removed at its own depth, and the root is changed
// because it lost a child.
TEST(StructuredTreeTest, ARemovedSubtreeIsRemovedThroughout) {
  StructuredTreePresenter tree(obj({{"gone", obj({{"x", arr({num("1")})}})}}), obj({}));
  EXPECT_THAT(rows(tree), ::testing::ElementsAre(IsRow("$", 0, Status::changed), IsRow("gone", 1, Status::removed),
                                                 IsRow("x", 2, Status::removed), IsRow("[0]", 3, Status::removed)));
}

// 14 units per level, so depth 3 gives 42 and depth 8 gives 112. Any deeper level is held at 112.
TEST(StructuredTreeTest, IndentStopsAtDepthEight) {
  EXPECT_EQ(StructuredTreePresenter::indent(0), 0);
  EXPECT_EQ(StructuredTreePresenter::indent(3), 42);
  EXPECT_EQ(StructuredTreePresenter::indent(8), 112);
  EXPECT_EQ(StructuredTreePresenter::indent(9), 112);
  EXPECT_EQ(StructuredTreePresenter::indent(40), 112);
}

// Fully open, the rows are $, a, b, c, [0], z, which is six. Folding "a" hides b, c and [0], a
// count of 3, after which row 2 is z.
TEST(StructuredTreeTest, CollapsingAndExpandingKeepsTheOrder) {
  StructuredTreePresenter tree(obj({{"a", obj({{"b", num("1")}, {"c", arr({num("2")})}})}, {"z", num("0")}}),
                               obj({{"a", obj({{"b", num("1")}, {"c", arr({num("3")})}})}, {"z", num("0")}}));
  const std::vector<Row> before = rows(tree);
  ASSERT_EQ(before.size(), 6u);
  auto collapsed = tree.toggle(1);  // "a"
  ASSERT_TRUE(collapsed);
  EXPECT_EQ(collapsed->count, 3);
  EXPECT_THAT(rows(tree), ::testing::ElementsAre(IsRow("$", 0, Status::changed), IsRow("a", 1, Status::changed),
                                                 IsRow("z", 1, Status::unchanged)));
  EXPECT_FALSE(tree.toggle(2));  // a leaf has no chevron
  tree.toggle(1);
  const std::vector<Row> after = rows(tree);
  ASSERT_EQ(after.size(), before.size());
  // Reopening must bring every label back in its first place, not append the hidden rows at the
  // end.
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].label, before[i].label);
}

// Fully open, the rows are $, a, b, c. Folding b hides c. Folding a then hides b, leaving 2 rows.
// Reopening a shows b again but leaves b folded, so the count is 3, not 4.
TEST(StructuredTreeTest, ACollapsedDescendantStaysCollapsedWhenItsParentReopens) {
  StructuredTreePresenter tree(obj({{"a", obj({{"b", obj({{"c", num("1")}})}})}}), obj({{"a", obj({{"b", obj({{"c", num("1")}})}})}}));
  ASSERT_EQ(tree.rowCount(), 4);
  tree.toggle(2);  // b
  tree.toggle(1);  // a
  EXPECT_EQ(tree.rowCount(), 2);
  tree.toggle(1);
  EXPECT_EQ(tree.rowCount(), 3);
}

// Each of the 200000 wrapping arrays adds one row and the innermost number one more, giving
// 200001. The deepest change must still mark every ancestor, up to the root, as changed.
TEST(StructuredTreeTest, DeepDocumentsBuildWithoutRecursion) {
  SV old = num("1");
  SV new_ = num("2");
  for (int i = 0; i < 200000; ++i) {
    old = arr({old});
    new_ = arr({new_});
  }
  StructuredTreePresenter tree(old, new_);
  EXPECT_EQ(tree.rowCount(), 200001);
  EXPECT_EQ(tree.nodeAt(tree.rowCount() - 1).status, Status::changed);
  EXPECT_EQ(tree.nodeAt(0).status, Status::changed);
}

// The key is 5 million characters and each value 10 million. Labels must stay under 2000
// characters and previews under 200 whatever the input length.
TEST(StructuredTreeTest, HugeStringsAreShownCut) {
  StructuredTreePresenter tree(obj({{std::string(5'000'000, 'k'), str(std::string(10'000'000, 'x'))}}),
                               obj({{std::string(5'000'000, 'k'), str(std::string(10'000'000, 'y'))}}));
  ASSERT_EQ(tree.rowCount(), 2);
  EXPECT_LT(tree.label(tree.nodeAt(1)).size(), 2000);
  const auto part = tree.valuePart(tree.nodeAt(1));
  EXPECT_LT(part.oldPreview.size(), 200);
  EXPECT_LT(part.newPreview.size(), 200);
}

// A record list big enough that the root's children keep their row counts from the building
// count while each record's own children are counted when first shown.
struct Records {
  // The old side: every record has an id and the tags a, b.
  SV old;
  SV new_;
  // Each record adds "[n]", id, tags, [0], [1], which is 5 rows. Every third record adds extra and
  // x as well, which is 7 rows.
  std::vector<std::string> labels;  // the rows, fully expanded, as the tree must show them
};

// For 400 records, 134 indexes are multiples of 3, so the tree has 1 + 134 × 7 + 266 × 5 = 2269
// rows.
Records records(int count) {
  std::vector<SV> before;
  std::vector<SV> after;
  Records r;
  r.labels.push_back("$");
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    before.push_back(obj({{"id", num(n.c_str())}, {"tags", arr({str("a"), str("b")})}}));
    // Every third record gains a key, so some subtrees differ in size.
    if (i % 3 == 0) {
      // Changed records list extra after tags, and the label list follows the same new-document
      // order.
      after.push_back(obj({{"id", num(n.c_str())}, {"tags", arr({str("a"), str("c")})}, {"extra", obj({{"x", num("1")}})}}));
    } else {
      after.push_back(obj({{"id", num(n.c_str())}, {"tags", arr({str("a"), str("b")})}}));
    }
    // The record's own "[n]" label is pushed just before "id", so a parent always precedes its
    // children in the list.
    for (const char* label : {"id", "tags", "[0]", "[1]"}) {
      if (std::string_view(label) == "id") r.labels.push_back("[" + n + "]");
      r.labels.push_back(label);
    }
    if (i % 3 == 0) {
      r.labels.push_back("extra");
      r.labels.push_back("x");
    }
  }
  r.old = arr(std::move(before));
  r.new_ = arr(std::move(after));
  return r;
}

TEST(StructuredTreeTest, RowsReadInAnyOrderMatchTheDocumentOrder) {
  const Records r = records(400);
  StructuredTreePresenter tree(r.old, r.new_);
  // The row count must match the hand-built list before any row is read.
  ASSERT_EQ(tree.rowCount(), static_cast<int>(r.labels.size()));
  // Backwards, then by leaps: each row found from the root, not from its neighbour.
  for (int row = tree.rowCount() - 1; row >= 0; --row) {
    ASSERT_EQ(tree.label(tree.nodeAt(row)).toStdString(), r.labels[static_cast<std::size_t>(row)]) << row;
  }
  // A stride of 37 lands at places that do not line up with the 5- or 7-row records.
  for (int row = 0; row < tree.rowCount(); row += 37) {
    ASSERT_EQ(tree.label(tree.nodeAt(row)).toStdString(), r.labels[static_cast<std::size_t>(row)]) << row;
  }
  EXPECT_EQ(rows(tree).size(), r.labels.size());
}

// Folding within one record must shift only the rows after it. The record's siblings and the end
// of the tree must keep their labels.
TEST(StructuredTreeTest, TogglingDeepInALargeTreeMovesOnlyThatSubtree) {
  const Records r = records(400);
  StructuredTreePresenter tree(r.old, r.new_);
  const int total = tree.rowCount();
  // Record 300 (a changed one, 7 rows) starts after 100 records of 7 rows and 200 of 5, plus the root.
  const int record = 1 + 100 * 7 + 200 * 5;
  ASSERT_EQ(tree.label(tree.nodeAt(record)), QStringLiteral("[300]"));
  EXPECT_EQ(tree.nodeAt(record).status, Status::changed);
  // The record row, then id, then tags.
  const int tags = record + 2;
  ASSERT_EQ(tree.label(tree.nodeAt(tags)), QStringLiteral("tags"));

  auto collapsed = tree.toggle(tags);
  ASSERT_TRUE(collapsed);
  // inserted is false for a fold. The count is the two tag items.
  EXPECT_FALSE(collapsed->inserted);
  EXPECT_EQ(collapsed->count, 2);
  EXPECT_EQ(tree.rowCount(), total - 2);
  // With [0] and [1] hidden, the row right after tags is the record's extra key.
  EXPECT_EQ(tree.label(tree.nodeAt(tags + 1)), QStringLiteral("extra"));

  collapsed = tree.toggle(record);
  ASSERT_TRUE(collapsed);
  EXPECT_EQ(collapsed->count, 4);  // id, tags (collapsed), extra, x
  EXPECT_EQ(tree.label(tree.nodeAt(record + 1)), QStringLiteral("[301]"));
  // The last row is still the last record's last label, so nothing beyond the folded record moved
  // out of order.
  EXPECT_EQ(tree.label(tree.nodeAt(tree.rowCount() - 1)).toStdString(), r.labels.back());

  auto expanded = tree.toggle(record);
  ASSERT_TRUE(expanded);
  EXPECT_TRUE(expanded->inserted);
  EXPECT_EQ(expanded->count, 4);
  // Reopening the record shows tags still folded, so extra follows it directly.
  EXPECT_EQ(tree.label(tree.nodeAt(tags + 1)), QStringLiteral("extra"));  // tags stayed collapsed
  tree.toggle(tags);
  EXPECT_EQ(tree.rowCount(), total);
  const std::vector<Row> all = rows(tree);
  // After both reopens the whole tree must again equal the hand-built list, row for row.
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i].label, r.labels[i]) << i;

  // The root hides everything and brings back the same rows.
  EXPECT_EQ(tree.collapseCount(0), total - 1);
  tree.toggle(0);
  EXPECT_EQ(tree.rowCount(), 1);
  EXPECT_EQ(tree.expansionCount(0), total - 1);
  tree.toggle(0);
  EXPECT_EQ(tree.rowCount(), total);
  EXPECT_EQ(tree.label(tree.nodeAt(total - 1)).toStdString(), r.labels.back());
}

TEST(StructuredTreeTest, UnchangedSubtreesWithDifferentlySpelledKeysKeepTheirOwnStatuses) {
  // "é" composed and decomposed is one key to equality but two rows to the tree.
  const std::string composed = "\xC3\xA9";
  const std::string decomposed = "e\xCC\x81";
  StructuredTreePresenter tree(obj({{"k", obj({{composed, num("1")}, {"z", num("2")}})}}),
                               obj({{"k", obj({{"z", num("2")}, {decomposed, num("1")}})}}));
  // The root and "k" are unchanged because equality joins the two spellings. The rows beneath
  // still pair keys by exact spelling, so one shows as added and the other as removed.
  EXPECT_THAT(rows(tree), ::testing::ElementsAre(IsRow("$", 0, Status::unchanged), IsRow("k", 1, Status::unchanged),
                                                 IsRow("z", 2, Status::unchanged), IsRow(decomposed, 2, Status::added),
                                                 IsRow(composed, 2, Status::removed)));
}

// With the flag already set, the presenter reports that counting was cancelled. With it clear, all
// 70000 items plus the root are counted.
TEST(StructuredTreeTest, CountingStopsWhenCancelled) {
  std::vector<SV> items(70000, num("1"));
  const std::atomic<bool> cancel{true};
  StructuredTreePresenter stopped(arr(items), arr(items), &cancel);
  EXPECT_TRUE(stopped.cancelled());
  const std::atomic<bool> go{false};
  StructuredTreePresenter whole(arr(items), arr(items), &go);
  EXPECT_FALSE(whole.cancelled());
  EXPECT_EQ(whole.rowCount(), 70001);
}

// ---- image ----

ImageDiffPayload imagePayload(std::int64_t ow, std::int64_t oh, std::int64_t nw, std::int64_t nh,
                              std::vector<double> map = {}, std::int64_t columns = 0, std::int64_t rowsCount = 0) {
  // Lays the arguments out in the constructor's order: map, columns, rows, 1.0, then old width and
  // height and new width and height. Leaving the map out builds a payload without a change map.
  return ImageDiffPayload(std::move(map), columns, rowsCount, 1.0, ow, oh, nw, nh);
}

using Mode = ImageDiffView::Mode;

// Equal 2:1 shapes allow split and slider, and a map adds heatmap. 100×50 against 100×80 gives
// ratios of 2.0 and 1.25, so the slider is dropped.
TEST(ImageDiffViewTest, ModesFollowAspectAndMap) {
  EXPECT_EQ(ImageDiffView::availableModes(imagePayload(100, 50, 100, 50, {0.5}, 1, 1)),
            (std::vector<Mode>{Mode::split, Mode::slider, Mode::heatmap}));
  EXPECT_EQ(ImageDiffView::availableModes(imagePayload(100, 50, 100, 50)), (std::vector<Mode>{Mode::split, Mode::slider}));
  EXPECT_EQ(ImageDiffView::availableModes(imagePayload(100, 50, 100, 80)), (std::vector<Mode>{Mode::split}));
  EXPECT_EQ(ImageDiffView::availableModes(imagePayload(100, 50, 100, 80, {0.5}, 1, 1)),
            (std::vector<Mode>{Mode::split, Mode::heatmap}));
  // Ratios within 1 % offer the wipe.
  EXPECT_EQ(ImageDiffView::availableModes(imagePayload(1000, 500, 1010, 500)).size(), 2u);
  EXPECT_EQ(ImageDiffView::availableModes(imagePayload(1000, 500, 1000, 520)).size(), 1u);
}

TEST(ImageDiffViewTest, TheWipeFitsTheBeforeSize) {
  // 400×200 scaled to fit a 600×600 box keeps its 2:1 shape, which gives 600×300. A zero old width
  // has no shape to keep, so the whole box is returned.
  EXPECT_EQ(ImageDiffView::wipeSize(imagePayload(400, 200, 400, 200), QSizeF(600, 600)), QSizeF(600, 300));
  EXPECT_EQ(ImageDiffView::wipeSize(imagePayload(0, 200, 400, 200), QSizeF(600, 600)), QSizeF(600, 600));
}

TEST(ImageDiffViewTest, ChangeMapCellsAndOpacities) {
  // Row 0: SSIM 0.96 (not painted), 0.9, 0, -0.5; row 1: 1.2 (not painted), 1, 1, 1; row 2: 0.5 and ones.
  const auto payload = imagePayload(4, 3, 4, 3, {0.96, 0.9, 0.0, -0.5, 1.2, 1, 1, 1, 0.5, 1, 1, 1}, 4, 3);
  // A 4×3 map over 400×300 gives cells of 100×100. Four windows are painted: 0.9, 0 and -0.5 in
  // row 0, and 0.5 in row 2. The first cell starts at x = 100 because 0.96 was skipped.
  const auto cells = ImageDiffView::changeMapCells(payload, QSizeF(400, 300));
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[0].rect, QRectF(100, 0, 100, 100));
  // Opacity is 0.25 + 0.55 × (1 − SSIM). For 0.9, that is 0.25 + 0.055 = 0.305.
  EXPECT_NEAR(cells[0].opacity, 0.305, 1e-9);
  EXPECT_NEAR(cells[1].opacity, 0.8, 1e-9);
  // -0.5 would give 1.075, but the result is held at the 0.8 that an SSIM of 0 gives.
  EXPECT_NEAR(cells[2].opacity, 0.8, 1e-9);
  EXPECT_EQ(cells[3].rect, QRectF(0, 200, 100, 100));  // row 2 is the bottom band
  EXPECT_NEAR(cells[3].opacity, 0.25 + 0.55 * 0.5, 1e-9);
}

TEST(ImageDiffViewTest, AShortMapLeavesTheMissingWindowsOut) {
  // Only two values are given for a 4×3 grid, so just those two windows become cells and nothing
  // is drawn for the rest.
  const auto payload = imagePayload(4, 3, 4, 3, {0.0, 0.0}, 4, 3);
  EXPECT_EQ(ImageDiffView::changeMapCells(payload, QSizeF(400, 300)).size(), 2u);
}

// ---- PDF ----

PageOp op(PageOp::Kind kind, std::optional<std::int64_t> oldIndex, std::optional<std::int64_t> newIndex) {
  // The three trailing optional fields are left empty. Only the kind and the two indexes matter to
  // these texts.
  return PageOp(kind, oldIndex, newIndex, std::nullopt, std::nullopt, std::nullopt);
}

struct PageCase {
  const char* name;
  PageOp operation;
  std::int64_t number;
  const char* status;
  const char* symbol;
  DiffStyle::Tint tint;
  const char* position;  // "" for none
};

class PageTexts : public ::testing::TestWithParam<PageCase> {};

// Checks the page number, status label, icon, tint and optional position line for one page
// operation.
TEST_P(PageTexts, NumberStatusStyleAndPosition) {
  const PageCase& c = GetParam();
  EXPECT_EQ(PDFDiffView::pageNumber(c.operation), c.number);
  EXPECT_EQ(PDFDiffView::statusLabel(c.operation), QString::fromUtf8(c.status));
  EXPECT_STREQ(PDFDiffView::style(c.operation.kind).symbol, c.symbol);
  EXPECT_EQ(PDFDiffView::style(c.operation.kind).tint, c.tint);
  const auto position = PDFDiffView::positionLine(c.operation);
  EXPECT_EQ(position.value_or(QString()), QString::fromUtf8(c.position));
}

// Page numbers are one-based, so index 2 shows as page 3. The position line appears only when both
// indexes are present and differ, as in the moved and edited cases. The unchanged case with equal
// indexes gets none.
INSTANTIATE_TEST_SUITE_P(
    Table, PageTexts,
    ::testing::Values(
        PageCase{"removedThird", op(PageOp::Kind::removed, 2, std::nullopt), 3, "Removed", "minus.circle",
                 DiffStyle::Tint::red, ""},
        PageCase{"addedFirst", op(PageOp::Kind::added, std::nullopt, 0), 1, "Added", "plus.circle",
                 DiffStyle::Tint::green, ""},
        PageCase{"moved", op(PageOp::Kind::moved, 1, 4), 5, "Moved to 5", "arrow.left.arrow.right",
                 DiffStyle::Tint::purple, "was 2, now 5"},
        PageCase{"editedShifted", op(PageOp::Kind::modified, 3, 2), 3, "Edited", "pencil", DiffStyle::Tint::orange,
                 "was 4, now 3"},
        PageCase{"unchangedSame", op(PageOp::Kind::unchanged, 2, 2), 3, "Unchanged", "checkmark",
                 DiffStyle::Tint::secondary, ""},
        PageCase{"movedWithoutNew", op(PageOp::Kind::moved, 1, std::nullopt), 2, "Moved to 1",
                 "arrow.left.arrow.right", DiffStyle::Tint::purple, ""},
        PageCase{"noIndex", op(PageOp::Kind::unchanged, std::nullopt, std::nullopt), 1, "Unchanged", "checkmark",
                 DiffStyle::Tint::secondary, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// n cells of 120 with gaps of 12 need 132n − 12. Three columns need 384, so 400 and 384 fit three,
// and 370 fits two. Any width, even 0, still gets one column.
TEST(PDFDiffViewTest, GridColumnsFitCellsOf120WithGapsOf12) {
  EXPECT_EQ(PDFDiffView::gridColumns(400), 3);
  EXPECT_EQ(PDFDiffView::gridColumns(384), 3);
  EXPECT_EQ(PDFDiffView::gridColumns(370), 2);
  EXPECT_EQ(PDFDiffView::gridColumns(100), 1);
  EXPECT_EQ(PDFDiffView::gridColumns(0), 1);
}

TEST(PDFDiffViewTest, DetailTitleNamesThePage) {
  ui_test::application();
  // The old index 2 is shown one-based as "Page 3".
  EXPECT_EQ(PageDetailView::title(op(PageOp::Kind::removed, 2, std::nullopt)), QStringLiteral("Page 3"));
}

// ---- folder ----

using FStatus = FolderDiffPayload::Status;

FolderDiffPayload folderPayload() {
  // Payload rows 1, 3 and 4 are the changes. Row 1 is a directory, and row 3 carries the path it
  // was moved from.
  return FolderDiffPayload({{"a.txt", false, FStatus::unchanged, std::nullopt},
                            {"b", true, FStatus::removed, std::nullopt},
                            {"c.txt", false, FStatus::unchanged, std::nullopt},
                            {"new/d.txt", false, FStatus::moved, std::string("old/d.txt")},
                            {"e.txt", false, FStatus::modified, std::nullopt}},
                           3, 5, 0, 0);
}

TEST(FolderRowsTest, ChangesOnlyKeepsPayloadOrder) {
  const FolderDiffPayload payload = folderPayload();
  // Changes-only keeps the indexes of rows that are not unchanged, in payload order. An
  // all-unchanged payload yields no rows at all.
  EXPECT_EQ(FolderRowsModel::visibleRows(payload, true), (std::vector<std::uint32_t>{1, 3, 4}));
  EXPECT_EQ(FolderRowsModel::visibleRows(payload, false), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
  const FolderDiffPayload allSame({{"a", false, FStatus::unchanged, std::nullopt}}, 1, 1, 0, 0);
  EXPECT_TRUE(FolderRowsModel::visibleRows(allSame, true).empty());
}

TEST(FolderRowsTest, StatusStyles) {
  ui_test::application();
  // A modified entry is worded "changed". Renamed and moved share the purple tint. The directory
  // flag alone chooses between the folder and doc symbols.
  EXPECT_EQ(FolderRowsModel::statusText(FStatus::modified), QStringLiteral("changed"));
  EXPECT_EQ(FolderRowsModel::style(FStatus::modified, false).tint, DiffStyle::Tint::orange);
  EXPECT_EQ(FolderRowsModel::style(FStatus::renamed, false).tint, DiffStyle::Tint::purple);
  EXPECT_EQ(FolderRowsModel::style(FStatus::moved, false).tint, DiffStyle::Tint::purple);
  EXPECT_EQ(FolderRowsModel::style(FStatus::added, false).tint, DiffStyle::Tint::green);
  EXPECT_EQ(FolderRowsModel::style(FStatus::removed, true).tint, DiffStyle::Tint::red);
  EXPECT_EQ(FolderRowsModel::style(FStatus::unchanged, false).tint, DiffStyle::Tint::secondary);
  EXPECT_STREQ(FolderRowsModel::style(FStatus::removed, true).symbol, "folder");
  EXPECT_STREQ(FolderRowsModel::style(FStatus::removed, false).symbol, "doc");
}

TEST(FolderRowsTest, CountsAndTooltipText) {
  ui_test::application();
  // The counts are joined by the arrow U+2192.
  EXPECT_EQ(FolderRowsModel::countsText(3, 5), QStringLiteral("3 \u2192 5 file(s)"));
  // The tooltip escapes markup, so a file name containing HTML shows its characters literally
  // instead of being rendered.
  const QString tip = FolderRowsModel::toolTip("dir/<b>bold</b>&.txt");
  EXPECT_FALSE(tip.contains(QStringLiteral("<b>")));
  EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;bold&lt;/b&gt;&amp;.txt")));
}

TEST(FolderRowsTest, TheModelShowsTheCounterpart) {
  ui_test::application();
  // The model starts with unchanged rows hidden, so it shows payload rows 1, 3 and 4.
  FolderRowsModel model(std::make_shared<FolderDiffPayload>(folderPayload()));
  ASSERT_EQ(model.rowCount(), 3);
  // Model row 1 is the moved file, whose counterpart is its old path. Model row 0, the removed
  // folder, has none, so it returns an invalid QVariant.
  EXPECT_EQ(model.data(model.index(1), FolderRowsModel::CounterpartRole).toString(), QStringLiteral("old/d.txt"));
  EXPECT_FALSE(model.data(model.index(0), FolderRowsModel::CounterpartRole).isValid());
  model.setHideUnchanged(false);
  EXPECT_EQ(model.rowCount(), 5);
}

}  // namespace
}  // namespace drevalon
