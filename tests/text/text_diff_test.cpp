#include "text/text_diff.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "algorithms/diff.h"
#include "algorithms/tokenizer.h"
#include "platform/cancellation.h"
#include "platform/unicode.h"
#include "text/internal/paragraph_pairing.h"
#include "text/text_change.h"
#include "text/text_comparator.h"

namespace drevalon {
namespace {

using Block = TextDiffPayload::Block;
using Ops = std::vector<WordOp>;
using K = WordOp::Kind;

// ---- References: the algorithms exactly as written, on the algorithms module's own operations ----

WordDiff referenceWordDiff(const std::string& oldText, const std::string& newText) {
  const std::vector<std::string> a = Tokenizer::words(oldText), b = Tokenizer::words(newText);
  WordDiff out;
  for (const auto& op : Diff::myers(a, b, DiffOptions::unlimited())) {
    const K kind = op.kind() == DiffOpKind::equal ? K::equal : op.kind() == DiffOpKind::insert ? K::insert : K::delete_;
    const std::string& token = op.element();
    const bool word = !token.empty() && Tokenizer::characterKind(token) == Tokenizer::CharacterKind::word;
    if (word && kind == K::insert) ++out.inserted;
    if (word && kind == K::delete_) ++out.removed;
    if (!out.ops.empty() && out.ops.back().kind == kind)
      out.ops.back().text += token;
    else
      out.ops.push_back(WordOp{kind, token});
  }
  return out;
}

// The pairing loop as written: rescore everything each round.
std::vector<std::pair<std::size_t, std::size_t>> referencePairs(const std::vector<std::string>& removed,
                                                                const std::vector<std::string>& added) {
  std::vector<std::size_t> r(removed.size()), a(added.size());
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = i;
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = i;
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  while (!r.empty() && !a.empty()) {
    double best = -1;
    std::size_t bi = 0, bj = 0;
    bool found = false;
    for (std::size_t i = 0; i < r.size(); ++i) {
      for (std::size_t j = 0; j < a.size(); ++j) {
        const double s =
            Similarity::jaccard(Tokenizer::contentWords(removed[r[i]]), Tokenizer::contentWords(added[a[j]]));
        if (s >= 0.4 && (!found || s > best)) {
          found = true;
          best = s;
          bi = i;
          bj = j;
        }
      }
    }
    if (!found) break;
    pairs.emplace_back(r[bi], a[bj]);
    r.erase(r.begin() + static_cast<std::ptrdiff_t>(bi));
    a.erase(a.begin() + static_cast<std::ptrdiff_t>(bj));
  }
  return pairs;
}

// A compact picture of a paragraph diff: one letter per block plus the change's index and texts.
std::vector<std::string> describe(const ParagraphDiff& d) {
  std::vector<std::string> out;
  std::size_t change = 0;
  for (const Block& block : d.payload.blocks) {
    if (auto* u = std::get_if<TextDiffPayload::Unchanged>(&block)) {
      out.push_back("=" + u->text.str());
      continue;
    }
    const AnyChange& c = d.changes.at(change++);
    if (auto* r = std::get_if<TextDiffPayload::Removed>(&block)) {
      EXPECT_EQ(c.as<ParagraphRemoved>()->text(), r->text.view());
      out.push_back("-" + std::to_string(c.as<ParagraphRemoved>()->index()) + ":" + r->text.str());
    } else if (auto* a = std::get_if<TextDiffPayload::Added>(&block)) {
      EXPECT_EQ(c.as<ParagraphAdded>()->text(), a->text.view());
      out.push_back("+" + std::to_string(c.as<ParagraphAdded>()->index()) + ":" + a->text.str());
    } else {
      const auto& m = std::get<TextDiffPayload::Modified>(block);
      const ParagraphModified* record = c.as<ParagraphModified>();
      EXPECT_NE(record, nullptr);
      EXPECT_EQ(record->old(), m.old.view());
      // Record and block share one copy of each text.
      EXPECT_EQ(record->old().data(), m.old.view().data());
      EXPECT_EQ(record->new_(), m.new_.view());
      out.push_back("~" + std::to_string(record->index()) + ":" + m.old.str() + ">" + m.new_.str());
    }
  }
  EXPECT_EQ(change, d.changes.size()) << "every non-unchanged block has exactly one change";
  return out;
}

ParagraphDiff diff(const std::vector<std::string>& a, const std::vector<std::string>& b, bool wordLevel = true,
                   const TextComparator::MatchKey& key = {}) {
  return TextComparator::diffParagraphs(a, b, wordLevel, key);
}

// ---- Word diff ------------------------------------------------------------------------------------

TEST(WordDiff, InsertedWordAfterTheFirst) {
  WordDiff d = TextComparator::wordDiff("The quick fox", "The very quick fox");
  EXPECT_EQ(d.ops, (Ops{{K::equal, "The "}, {K::insert, "very "}, {K::equal, "quick fox"}}));
  EXPECT_EQ(d.inserted, 1);
  EXPECT_EQ(d.removed, 0);
  EXPECT_TRUE(d.complete);
}

TEST(WordDiff, PunctuationOnlyChangeCountsNothing) {
  WordDiff d = TextComparator::wordDiff("Hello, world.", "Hello; world.");
  EXPECT_EQ(d.ops, (Ops{{K::equal, "Hello"}, {K::delete_, ","}, {K::insert, ";"}, {K::equal, " world."}}));
  EXPECT_EQ(d.inserted, 0);
  EXPECT_EQ(d.removed, 0);
}

TEST(WordDiff, CountsTokensBeforeMergingAndOnlyWords) {
  WordDiff d = TextComparator::wordDiff("a b", "a x y, 42 b");
  EXPECT_EQ(d.ops, (Ops{{K::equal, "a "}, {K::insert, "x y, 42 "}, {K::equal, "b"}}));
  EXPECT_EQ(d.inserted, 3);  // x, y, 42; the spaces and the comma are not words
  EXPECT_EQ(d.removed, 0);
  WordDiff gone = TextComparator::wordDiff("\u00bd cup \u0661\u0662", "");
  EXPECT_EQ(gone.removed, 3);  // a vulgar fraction and Arabic-Indic digits are numbers
  EXPECT_EQ(gone.ops, (Ops{{K::delete_, "\u00bd cup \u0661\u0662"}}));
}

TEST(WordDiff, CanonicallyEqualTokensAreEqualAndKeepTheOldForm) {
  WordDiff d = TextComparator::wordDiff("cafe\u0301 open", "caf\u00e9 closed");
  ASSERT_FALSE(d.ops.empty());
  EXPECT_EQ(d.ops.front(), (WordOp{K::equal, "cafe\u0301 "}));
  EXPECT_EQ(d.ops.front().text, "cafe\u0301 ");  // the old side's form
  EXPECT_EQ(d.inserted, 1);
  EXPECT_EQ(d.removed, 1);
}

TEST(WordDiff, EmptyAndIdenticalTexts) {
  EXPECT_TRUE(TextComparator::wordDiff("", "").ops.empty());
  WordDiff same = TextComparator::wordDiff("same text.", "same text.");
  EXPECT_EQ(same.ops, (Ops{{K::equal, "same text."}}));
  EXPECT_EQ(same.inserted + same.removed, 0);
}

TEST(WordDiff, AgreesWithTheWrittenAlgorithmOnRandomTexts) {
  // Shared starts and ends are cut off before tokenising; this must never change the result.
  std::mt19937 random(1234);
  const std::vector<std::string> pieces{"a",  "b",   "word", " ",   "  ",  ",", ".",  "\n", "\r\n", "e\u0301",
                                        "\u00e9", "42", "x1",  "\t",  "-",  "\u3000", "\u041c\u0438\u0440",
                                        "\U0001F600", "z\u0301\u0302"};
  auto randomText = [&](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += pieces[random() % pieces.size()];
    return s;
  };
  for (int round = 0; round < 400; ++round) {
    const std::string shared = randomText(random() % 6);
    const std::string tail = randomText(random() % 6);
    const std::string a = shared + randomText(random() % 8) + tail;
    const std::string b = (round % 3 == 0 ? shared : randomText(random() % 4)) + randomText(random() % 8) + tail;
    WordDiff ours = TextComparator::wordDiff(a, b);
    WordDiff reference = referenceWordDiff(a, b);
    ASSERT_EQ(ours.ops, reference.ops) << testing::PrintToString(a) << " -> " << testing::PrintToString(b);
    // Equality of runs is canonical; the bytes must match too.
    for (std::size_t i = 0; i < ours.ops.size(); ++i) ASSERT_EQ(ours.ops[i].text, reference.ops[i].text);
    ASSERT_EQ(ours.inserted, reference.inserted);
    ASSERT_EQ(ours.removed, reference.removed);
  }
}

TEST(WordDiff, LongParagraphWithOneEditIsCheapAndExact) {
  std::string base;
  for (int i = 0; i < 200000; ++i) base += "word" + std::to_string(i % 97) + (i % 13 == 0 ? ", " : " ");
  std::string edited = base;
  edited.replace(edited.size() / 2, 5, "EDIT!");
  WordDiff d = TextComparator::wordDiff(base, edited);
  EXPECT_TRUE(d.complete);
  ASSERT_GE(d.ops.size(), 3u);
  EXPECT_EQ(d.ops.front().kind, K::equal);
  EXPECT_EQ(d.ops.back().kind, K::equal);
  std::string rebuiltOld, rebuiltNew;
  for (const WordOp& op : d.ops) {
    if (op.kind != K::insert) rebuiltOld += op.text;
    if (op.kind != K::delete_) rebuiltNew += op.text;
  }
  EXPECT_EQ(rebuiltOld, base);
  EXPECT_EQ(rebuiltNew, edited);
}

TEST(WordDiff, UnrelatedHugeTextsGiveUpCleanly) {
  std::string a, b;
  for (int i = 0; i < 10000; ++i) {
    a += "a" + std::to_string(i) + " ";
    b += "b" + std::to_string(i) + " ";
  }
  // Everything differs except the spaces: the search would have to reach distance 20000, with a
  // trace of about a gigabyte.
  WordDiff d = TextComparator::wordDiff(a, b);
  EXPECT_FALSE(d.complete);
  EXPECT_TRUE(d.ops.empty());
  EXPECT_EQ(d.inserted, 0);
  EXPECT_EQ(d.removed, 0);
  // In a paragraph diff such a pair (the same words in reverse order) is still reported as edited,
  // and the result says it is coarser.
  std::string reversed;
  for (int i = 9999; i >= 0; --i) reversed += "a" + std::to_string(i) + " ";
  ParagraphDiff p = TextComparator::diffParagraphs(std::vector<std::string>{a}, std::vector<std::string>{reversed}, true);
  ASSERT_EQ(p.changes.size(), 1u);
  EXPECT_NE(p.changes[0].as<ParagraphModified>(), nullptr);
  EXPECT_TRUE(p.truncated);
}

TEST(WordOp, EqualityAndHashFollowCanonicalEquivalence) {
  const WordOp decomposed{K::equal, "e\u0301"}, composed{K::equal, "\u00e9"};
  EXPECT_EQ(decomposed, composed);
  EXPECT_EQ(std::hash<WordOp>{}(decomposed), std::hash<WordOp>{}(composed));
  EXPECT_FALSE((decomposed == WordOp{K::insert, "\u00e9"}));
}

// ---- Paragraph diff -------------------------------------------------------------------------------

TEST(ParagraphDiff, EmptyAndIdenticalLists) {
  ParagraphDiff none = diff({}, {});
  EXPECT_TRUE(none.changes.empty());
  EXPECT_TRUE(none.payload.blocks.empty());
  ParagraphDiff same = diff({"one", "two"}, {"one", "two"});
  EXPECT_TRUE(same.changes.empty());
  EXPECT_EQ(describe(same), (std::vector<std::string>{"=one", "=two"}));
}

TEST(ParagraphDiff, EditedAddedAndRemovedParagraphs) {
  ParagraphDiff d = diff({"Intro text here.", "The cat sat on the mat.", "Old closing words."},
                         {"Intro text here.", "The cat sat on the red mat.", "Brand new paragraph.", "Final lines."});
  EXPECT_EQ(describe(d), (std::vector<std::string>{"=Intro text here.",
                                                   "~1:The cat sat on the mat.>The cat sat on the red mat.",
                                                   "-2:Old closing words.", "+2:Brand new paragraph.",
                                                   "+3:Final lines."}));
  const auto* edit = d.changes[0].as<ParagraphModified>();
  EXPECT_EQ(edit->insertedWords(), 1);
  EXPECT_EQ(edit->removedWords(), 0);
  EXPECT_EQ(std::get<TextDiffPayload::Modified>(d.payload.blocks[1]).wordOps,
            (Ops{{K::equal, "The cat sat on the "}, {K::insert, "red "}, {K::equal, "mat."}}));
  EXPECT_FALSE(d.truncated);
}

TEST(ParagraphDiff, JaccardBoundaryAtExactlyPointFour) {
  // {a b c d e} vs {a b f g h i j}: 2 of 10 = 0.2; {a b} vs {a b c d e}: 2 of 5 = 0.4 exactly.
  ParagraphDiff pairs = diff({"x", "a b", "y"}, {"x", "a b c d e", "y"});
  EXPECT_EQ(describe(pairs), (std::vector<std::string>{"=x", "~1:a b>a b c d e", "=y"}));
  // {a b} vs {a b c d e f}: 2 of 6 < 0.4.
  ParagraphDiff apart = diff({"x", "a b", "y"}, {"x", "a b c d e f", "y"});
  EXPECT_EQ(describe(apart), (std::vector<std::string>{"=x", "-1:a b", "+1:a b c d e f", "=y"}));
}

TEST(ParagraphDiff, BlocksAndChangesFollowTheTextOrderOfBothSides) {
  // Pairs are found best score first (the second edit scores higher), but each block stands where
  // its paragraphs stand: the first edit, the removal and the addition between, the second edit.
  ParagraphDiff d = diff({"same", "one two three four", "removed paragraph here", "five six seven eight nine", "end"},
                         {"same", "one two three four five", "added words elsewhere", "five six seven eight nine ten",
                          "end"});
  EXPECT_EQ(describe(d), (std::vector<std::string>{"=same", "~1:one two three four>one two three four five",
                                                   "-2:removed paragraph here", "+2:added words elsewhere",
                                                   "~3:five six seven eight nine>five six seven eight nine ten",
                                                   "=end"}));
  // Each edit keeps its own word diff.
  EXPECT_EQ(std::get<TextDiffPayload::Modified>(d.payload.blocks[1]).wordOps,
            (Ops{{K::equal, "one two three four"}, {K::insert, " five"}}));
  EXPECT_EQ(std::get<TextDiffPayload::Modified>(d.payload.blocks[4]).wordOps,
            (Ops{{K::equal, "five six seven eight nine"}, {K::insert, " ten"}}));
  // An addition before the new paragraph of an edit comes before the edit.
  EXPECT_EQ(describe(diff({"x", "a b c d", "y"}, {"x", "brand new", "a b c d e", "y"})),
            (std::vector<std::string>{"=x", "+1:brand new", "~1:a b c d>a b c d e", "=y"}));
}

TEST(ParagraphDiff, CrossingPairsFollowTheOldOrder) {
  // The third removed paragraph pairs with the first added one: the old text's order places it.
  ParagraphDiff d = diff({"start", "alpha beta gamma", "nothing alike here", "one two three four"},
                         {"start", "one two three four!", "alpha beta delta"}, false);
  EXPECT_EQ(describe(d), (std::vector<std::string>{"=start", "~1:alpha beta gamma>alpha beta delta",
                                                   "-2:nothing alike here",
                                                   "~3:one two three four>one two three four!"}));
  for (const AnyChange& c : d.changes) {
    if (auto* m = c.as<ParagraphModified>()) {
      EXPECT_FALSE(m->wordsCounted()) << "no word level asked for";
      EXPECT_EQ(m->insertedWords(), 0);
      EXPECT_EQ(m->removedWords(), 0);
    }
  }
  EXPECT_TRUE(std::get<TextDiffPayload::Modified>(d.payload.blocks[1]).wordOps.empty());
}

TEST(ParagraphDiff, PunctuationOnlyParagraphsPairAndTiesGoToTheEarliest) {
  EXPECT_EQ(describe(diff({"...", "x"}, {"!!!", "x"})), (std::vector<std::string>{"~0:...>!!!", "=x"}));
  // Two removed paragraphs with the same score against one added: the earlier pairs.
  EXPECT_EQ(describe(diff({"red green", "red green", "end"}, {"red green blue", "end"})),
            (std::vector<std::string>{"~0:red green>red green blue", "-1:red green", "=end"}));
}

TEST(ParagraphDiff, MatchKeyDroppingWhitespaceKeepsTheNewText) {
  std::vector<std::string> calls;
  auto key = [&](std::string_view p) {
    calls.emplace_back(p);
    std::string k;
    for (char c : p)
      if (c != ' ' && c != '\t') k += c;
    return k;
  };
  ParagraphDiff d = diff({"a  b", "c"}, {"a b", "c", "d"}, true, key);
  EXPECT_EQ(describe(d), (std::vector<std::string>{"=a b", "=c", "+2:d"}));
  EXPECT_EQ(calls, (std::vector<std::string>{"a  b", "c", "a b", "c", "d"}));  // old in order, then new
}

TEST(ParagraphDiff, IdentityMatchIsCanonicalEquivalence) {
  ParagraphDiff d = diff({"cafe\u0301"}, {"caf\u00e9"});
  EXPECT_TRUE(d.changes.empty());
  EXPECT_EQ(describe(d), (std::vector<std::string>{"=caf\u00e9"}));
}

TEST(ParagraphDiff, AgreesWithTheWrittenAlgorithmOnRandomDocuments) {
  std::mt19937 random(99);
  const std::vector<std::string> vocabulary{"alpha", "beta", "gamma", "delta", "Alpha", "eps", "zeta", "eta", "!", "42"};
  auto paragraph = [&] {
    std::string p;
    const std::size_t words = 1 + random() % 4;
    for (std::size_t i = 0; i < words; ++i) p += (i ? " " : "") + vocabulary[random() % vocabulary.size()];
    return p;
  };
  for (int round = 0; round < 150; ++round) {
    std::vector<std::string> a, b;
    const std::size_t n = random() % 9, m = random() % 9;
    for (std::size_t i = 0; i < n; ++i) a.push_back(paragraph());
    for (std::size_t i = 0; i < m; ++i) b.push_back(random() % 3 == 0 && i < a.size() ? a[i] : paragraph());
    ParagraphDiff ours = diff(a, b);

    // Reference: the patience script, then each run flushed by the loop as written.
    std::vector<std::string> expected;
    std::vector<std::pair<std::size_t, std::string>> removed, added;
    auto flush = [&] {
      std::vector<std::string> rt, at;
      for (auto& e : removed) rt.push_back(e.second);
      for (auto& e : added) at.push_back(e.second);
      std::vector<bool> rp(rt.size()), ap(at.size()), placed(at.size());
      std::vector<std::size_t> partner(rt.size());
      for (auto [r, x] : referencePairs(rt, at)) {
        rp[r] = ap[x] = true;
        partner[r] = x;
      }
      // In the old order; the unpaired added paragraphs go in before the first new paragraph that
      // still waits for its pair, or at the end.
      std::size_t next = 0;
      auto placeLoose = [&] {
        for (; next < at.size() && (placed[next] || !ap[next]); ++next) {
          if (placed[next]) continue;
          expected.push_back("+" + std::to_string(added[next].first) + ":" + at[next]);
          placed[next] = true;
        }
      };
      for (std::size_t r = 0; r < rt.size(); ++r) {
        if (!rp[r]) {
          expected.push_back("-" + std::to_string(removed[r].first) + ":" + rt[r]);
          continue;
        }
        placeLoose();
        expected.push_back("~" + std::to_string(removed[r].first) + ":" + rt[r] + ">" + at[partner[r]]);
        placed[partner[r]] = true;
      }
      placeLoose();
      removed.clear();
      added.clear();
    };
    std::size_t i = 0, j = 0;
    for (const auto& op : Diff::patience(a, b)) {
      if (op.kind() == DiffOpKind::equal) {
        flush();
        expected.push_back("=" + b[j]);
        ++i;
        ++j;
      } else if (op.kind() == DiffOpKind::delete_) {
        removed.emplace_back(i, a[i]);
        ++i;
      } else {
        added.emplace_back(j, b[j]);
        ++j;
      }
    }
    flush();
    ASSERT_EQ(describe(ours), expected) << "round " << round;
    for (const AnyChange& c : ours.changes) {
      if (auto* m = c.as<ParagraphModified>()) {
        const WordDiff w = referenceWordDiff(std::string(m->old()), std::string(m->new_()));
        ASSERT_EQ(m->insertedWords(), w.inserted);
        ASSERT_EQ(m->removedWords(), w.removed);
      }
    }
  }
}

TEST(ParagraphPairing, IndexedSearchEqualsScoringEveryPair) {
  // Runs larger than the brute-force limit take the prefix-filtered road; both must agree with the
  // loop as written.
  std::mt19937 random(7);
  const std::vector<std::string> vocabulary{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "M", "..."};
  auto paragraph = [&] {
    std::string p;
    const std::size_t words = random() % 7;
    for (std::size_t i = 0; i < words; ++i) p += vocabulary[random() % vocabulary.size()] + " ";
    return p;
  };
  for (int round = 0; round < 60; ++round) {
    std::vector<std::string> removed, added;
    for (std::size_t i = 0, n = 1 + random() % 14; i < n; ++i) removed.push_back(paragraph());
    for (std::size_t i = 0, n = 1 + random() % 14; i < n; ++i) added.push_back(paragraph());
    const std::vector<std::string_view> rv(removed.begin(), removed.end()), av(added.begin(), added.end());
    text_internal::PairingLimits indexed;
    indexed.bruteForcePairs = 0;
    // One kept candidate per entry makes entries whose best was taken score again.
    text_internal::PairingLimits rescanning, indexedRescanning;
    rescanning.candidatesPerEntry = 1;
    indexedRescanning.candidatesPerEntry = 1;
    indexedRescanning.bruteForcePairs = 0;
    const auto expected = referencePairs(removed, added);
    ASSERT_EQ(text_internal::pairParagraphs(rv, av), expected) << "round " << round;
    ASSERT_EQ(text_internal::pairParagraphs(rv, av, indexed), expected) << "round " << round;
    ASSERT_EQ(text_internal::pairParagraphs(rv, av, rescanning), expected) << "round " << round;
    ASSERT_EQ(text_internal::pairParagraphs(rv, av, indexedRescanning), expected) << "round " << round;
  }
}

TEST(ParagraphPairing, ContentWordSetsFollowCaseAndCanonicalEquivalence) {
  const std::vector<std::string_view> paragraphs{"Caf\u00e9 CAFE\u0301 caf\u00e9!", "\u0130stanbul", "straße STRASSE"};
  const auto sets = text_internal::contentWordSets(paragraphs);
  EXPECT_EQ(sets[0].size(), 1u);  // one word in three spellings
  EXPECT_EQ(sets[1].size(), 1u);
  EXPECT_EQ(sets[2].size(), 2u);  // lower-casing does not fold ß and ss together
}

TEST(ParagraphPairing, RunsBeyondTheBudgetStayRemovedAndAdded) {
  // Every removed paragraph scores 0.6 against every added one.
  std::vector<std::string> removed, added;
  for (int i = 0; i < 60; ++i) {
    removed.push_back("alpha beta gamma r" + std::to_string(i));
    added.push_back("alpha beta gamma a" + std::to_string(i));
  }
  const std::vector<std::string_view> rv(removed.begin(), removed.end()), av(added.begin(), added.end());
  text_internal::PairingLimits tight;
  tight.maxScoringSteps = 100;
  EXPECT_THROW(text_internal::pairParagraphs(rv, av, tight), text_internal::PairingBudgetExceeded);
  // With the default budget the same run pairs in order.
  const auto pairs = text_internal::pairParagraphs(rv, av);
  ASSERT_EQ(pairs.size(), 60u);
  for (std::size_t k = 0; k < pairs.size(); ++k) EXPECT_EQ(pairs[k], std::make_pair(k, k));
}

// A document edited throughout, where every paragraph is similar to every other: pairing used to
// hold every qualifying pair at once and gave up past 8 million of them (3 000 x 3 000), reporting
// the whole run as removed plus added. Now each entry keeps a few candidates and scores again only
// when others took them; the run pairs exactly, whatever the number of qualifying pairs. (The
// 5 000 x 5 000 case is timed by bench/text.)
TEST(ParagraphPairing, ARunWhereEveryPairQualifiesPairsExactly) {
  std::vector<std::string> removed, added;
  for (int i = 0; i < 500; ++i) {
    removed.push_back("the clause says alpha beta gamma old" + std::to_string(i));
    added.push_back("the clause says alpha beta gamma new" + std::to_string(i));
  }
  const std::vector<std::string_view> rv(removed.begin(), removed.end()), av(added.begin(), added.end());
  for (std::size_t kept : {std::size_t{1}, std::size_t{64}}) {
    text_internal::PairingLimits limits;
    limits.candidatesPerEntry = kept;
    const auto pairs = text_internal::pairParagraphs(rv, av, limits);
    ASSERT_EQ(pairs.size(), 500u) << kept;
    for (std::size_t k = 0; k < pairs.size(); ++k) ASSERT_EQ(pairs[k], std::make_pair(k, k)) << kept;
  }
}

TEST(ParagraphDiff, CancellationStopsTheDiff) {
  std::vector<std::string> a, b;
  for (int i = 0; i < 50000; ++i) {
    a.push_back("paragraph " + std::to_string(i));
    b.push_back("paragraph " + std::to_string(i) + (i % 2 ? " changed" : ""));
  }
  std::stop_source source;
  source.request_stop();
  StopTokenScope scope(source.get_token());
  EXPECT_THROW(diff(a, b), CancellationError);
}

}  // namespace
}  // namespace drevalon
