/*
 * Tests the element, keyed and script forms of Diff::myers and Diff::patience against a literal
 * reference search, hand-worked scripts, an LCS table, and the budget, cancellation and
 * text-equivalence rules. referenceMyers trims the common prefix and suffix and hands the middle
 * to referenceCore, which stores one full frontier copy per pass and traces back from the end.
 * referencePatience anchors on elements that occur once in each list, keeps their longest
 * increasing run and diffs the gaps with referenceMyers. Random and edited inputs compare
 * operation kinds, while expectSpells checks that the carried elements rebuild both lists.
 */
#include "algorithms/diff.h"

#include <gtest/gtest.h>

#include <random>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/cancellation.h"

namespace drevalon {
namespace {

// ---------------------------------------------------------------------------------------------
// A literal transcription of the search as first written down: a frontier copy per pass in the
// trace, no tricks. The production search must give exactly the same scripts.

using Kinds = std::vector<DiffOpKind>;

// Greedy forward search: V[k] is the furthest x reached on diagonal k = x - y. Each pass pushes V
// into trace before changing it, so trace[D] holds the results of pass D - 1, which the trace-back
// needs. An empty side short-cuts to all inserts or all deletes.
Kinds referenceCore(const std::vector<int>& A, const std::vector<int>& B) {
  const long N = static_cast<long>(A.size()), M = static_cast<long>(B.size());
  Kinds out;
  if (N == 0) return Kinds(static_cast<std::size_t>(M), DiffOpKind::insert);
  if (M == 0) return Kinds(static_cast<std::size_t>(N), DiffOpKind::delete_);
  // D never exceeds N + M, so the diagonals -MAX .. MAX cover every pass and k + MAX in at() is
  // never negative.
  const long MAX = N + M;
  std::vector<long> V(static_cast<std::size_t>(2 * MAX + 1), 0);
  auto at = [&](std::vector<long>& v, long k) -> long& { return v[static_cast<std::size_t>(k + MAX)]; };
  std::vector<std::vector<long>> trace;
  bool done = false;
  for (long D = 0; D <= MAX && !done; ++D) {
    trace.push_back(V);
    for (long k = -D; k <= D; k += 2) {
      // Step down from k + 1 (an insertion) at the lower edge or when k + 1 reached further;
      // otherwise step right from k - 1 (a deletion), adding one to x. Equal reaches take the
      // deletion.
      long x = (k == -D || (k != D && at(V, k - 1) < at(V, k + 1))) ? at(V, k + 1) : at(V, k - 1) + 1;
      long y = x - k;
      while (x < N && y < M && A[static_cast<std::size_t>(x)] == B[static_cast<std::size_t>(y)]) ++x, ++y;
      at(V, k) = x;
      // Reaching (N, M) ends both loops; trace then holds one frontier per pass run, D + 1 in all.
      if (x >= N && y >= M) {
        done = true;
        break;
      }
    }
  }
  long x = N, y = M;
  Kinds rev;
  for (long D = static_cast<long>(trace.size()) - 1; D >= 1; --D) {
    auto& v = trace[static_cast<std::size_t>(D)];
    long k = x - y;
    long prevK = (k == -D || (k != D && at(v, k - 1) < at(v, k + 1))) ? k + 1 : k - 1;
    long prevX = at(v, prevK), prevY = prevX - prevK;
    while (x > prevX && y > prevY) rev.push_back(DiffOpKind::equal), --x, --y;
    // An unchanged x means the step went down, consuming an element of B only.
    if (x == prevX)
      rev.push_back(DiffOpKind::insert), --y;
    else
      rev.push_back(DiffOpKind::delete_), --x;
  }
  // What remains leads back to (0, 0) along pass 0's snake on diagonal 0, emitted as equals.
  while (x > 0) {
    if (y == 0) {
      while (x > 0) rev.push_back(DiffOpKind::delete_), --x;
      break;
    }
    rev.push_back(DiffOpKind::equal), --x, --y;
  }
  while (y > 0) rev.push_back(DiffOpKind::insert), --y;
  return Kinds(rev.rbegin(), rev.rend());
}

// Example: ABC against ABD gives p = 2 and s = 0; the core C against D finishes at pass 2, and the
// trace-back yields an insert at D = 2 and a delete at D = 1, reversed to -C +D.
Kinds referenceMyers(const std::vector<int>& a, const std::vector<int>& b) {
  std::size_t p = 0;
  while (p < a.size() && p < b.size() && a[p] == b[p]) ++p;
  std::size_t s = 0;
  while (s < a.size() - p && s < b.size() - p && a[a.size() - 1 - s] == b[b.size() - 1 - s]) ++s;
  Kinds out(p, DiffOpKind::equal);
  Kinds core = referenceCore(std::vector<int>(a.begin() + static_cast<long>(p), a.end() - static_cast<long>(s)),
                             std::vector<int>(b.begin() + static_cast<long>(p), b.end() - static_cast<long>(s)));
  out.insert(out.end(), core.begin(), core.end());
  out.insert(out.end(), s, DiffOpKind::equal);
  return out;
}

// Anchors are elements counted exactly once in a and once in b, paired by position; pairs come in
// increasing a order, so only their b positions need comparing.
Kinds referencePatience(const std::vector<int>& a, const std::vector<int>& b) {
  std::unordered_map<int, int> ca, cb;
  for (int e : a) ++ca[e];
  for (int e : b) ++cb[e];
  std::unordered_map<int, std::size_t> pos;
  for (std::size_t j = 0; j < b.size(); ++j)
    if (ca[b[j]] == 1 && cb[b[j]] == 1) pos[b[j]] = j;
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ca[a[i]] == 1 && cb[a[i]] == 1 && pos.count(a[i])) pairs.push_back({i, pos[a[i]]});
  std::vector<long> tails, pred(pairs.size(), -1);
  // tails[l] is the pair that ends the best increasing run of length l + 1 with the smallest b
  // position so far; the binary search finds the first tail whose b position is not below the new
  // pair's, and pred links the new pair to the tail before that slot.
  for (std::size_t q = 0; q < pairs.size(); ++q) {
    std::size_t lo = 0, hi = tails.size();
    while (lo < hi) {
      std::size_t mid = (lo + hi) / 2;
      if (pairs[static_cast<std::size_t>(tails[mid])].second < pairs[q].second)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo >= 1) pred[q] = tails[lo - 1];
    if (lo == tails.size())
      tails.push_back(static_cast<long>(q));
    else
      tails[lo] = static_cast<long>(q);
  }
  // Example, AxBxC against CxBxA: x occurs twice, so the pairs are A (0,4), B (2,2) and C (4,0);
  // each replaces tails[0], leaving C as the only anchor, so the gaps give -A -x -B -x before =C
  // and +x +B +x +A after it.
  if (tails.empty()) return referenceMyers(a, b);
  std::vector<std::pair<std::size_t, std::size_t>> anchors;
  // Following pred from the last tail rebuilds the run back to front, so each anchor is inserted
  // at the front.
  for (long q = tails.back(); q != -1; q = pred[static_cast<std::size_t>(q)])
    anchors.insert(anchors.begin(), pairs[static_cast<std::size_t>(q)]);
  Kinds out;
  std::size_t ia = 0, ib = 0;
  // Diffs the stretch from just past the previous anchor (ia, ib) up to the next one; that
  // anchor's equal is pushed by the caller.
  auto gap = [&](std::size_t i, std::size_t j) {
    Kinds g = referenceMyers(std::vector<int>(a.begin() + static_cast<long>(ia), a.begin() + static_cast<long>(i)),
                             std::vector<int>(b.begin() + static_cast<long>(ib), b.begin() + static_cast<long>(j)));
    out.insert(out.end(), g.begin(), g.end());
  };
  for (auto [i, j] : anchors) {
    gap(i, j);
    out.push_back(DiffOpKind::equal);
    ia = i + 1, ib = j + 1;
  }
  // The stretch after the last anchor runs to both ends.
  gap(a.size(), b.size());
  return out;
}

// ---------------------------------------------------------------------------------------------

std::vector<char> seq(const std::string& letters) { return std::vector<char>(letters.begin(), letters.end()); }

// Compact form of a script: "=A -B +C" (equal A, delete B, insert C).
std::string render(const std::vector<DiffOp<char>>& ops) {
  std::string out;
  for (const auto& op : ops) {
    if (!out.empty()) out += ' ';
    out += op.kind() == DiffOpKind::equal ? '=' : op.kind() == DiffOpKind::delete_ ? '-' : '+';
    out += op.element();
  }
  return out;
}

struct WorkedCase {
  const char* name;
  const char* oldSeq;
  const char* newSeq;
  const char* myers;
  const char* patience;  // nullptr: same as myers
};

class WorkedCases : public ::testing::TestWithParam<WorkedCase> {};

TEST_P(WorkedCases, ScriptsMatchTheWorkedExamples) {
  const WorkedCase& c = GetParam();
  EXPECT_EQ(render(Diff::myers(seq(c.oldSeq), seq(c.newSeq))), c.myers);
  EXPECT_EQ(render(Diff::patience(seq(c.oldSeq), seq(c.newSeq))), c.patience ? c.patience : c.myers);
}

// PatienceMove worked: all four letters are unique, the pairs (0,0), (1,2), (2,1), (3,3) give the
// run A, C, D, and the gaps B against nothing and nothing against B give -B and +B, the same
// script the Myers search finds.
INSTANTIATE_TEST_SUITE_P(
    Diff, WorkedCases,
    ::testing::Values(
        WorkedCase{"BothEmpty", "", "", "", nullptr}, WorkedCase{"OldEmpty", "", "XYZ", "+X +Y +Z", nullptr},
        WorkedCase{"NewEmpty", "XYZ", "", "-X -Y -Z", nullptr},
        WorkedCase{"Identical", "ABCA", "ABCA", "=A =B =C =A", nullptr},
        WorkedCase{"LastChanged", "ABC", "ABD", "=A =B -C +D", nullptr},
        WorkedCase{"Swap", "AB", "BA", "-A =B +A", nullptr},
        WorkedCase{"Classic", "ABCABBA", "CBABAC", "-A -B =C +B =A =B -B =A +C", nullptr},
        WorkedCase{"DeletionsBeforeInsertions", "AB", "CD", "-A -B +C +D", nullptr},
        WorkedCase{"PatienceMove", "ABCD", "ACBD", "=A -B =C +B =D", "=A -B =C +B =D"},
        WorkedCase{"DescendingAnchors", "AxBxC", "CxBxA", "-A +C =x =B =x -C +A", "-A -x -B -x =C +x +B +x +A"}),
    [](const auto& info) { return std::string(info.param.name); });

// Read in order, equal + delete spell the old list and equal + insert the new one.
template <class T>
void expectSpells(const std::vector<DiffOp<T>>& ops, const std::vector<T>& a, const std::vector<T>& b) {
  std::vector<T> olds, news;
  for (const auto& op : ops) {
    if (op.kind() != DiffOpKind::insert) olds.push_back(op.element());
    if (op.kind() != DiffOpKind::delete_) news.push_back(op.element());
  }
  EXPECT_EQ(olds, a);
  EXPECT_EQ(news, b);
}

Kinds kindsOf(const std::vector<DiffOp<int>>& ops) {
  Kinds k;
  for (const auto& op : ops) k.push_back(op.kind());
  return k;
}

// Lengths run from 0 to maxLength, so empty lists are among the inputs.
std::vector<int> randomSequence(std::mt19937& rng, int maxLength, int alphabet) {
  std::uniform_int_distribution<int> len(0, maxLength), sym(0, alphabet - 1);
  std::vector<int> v(static_cast<std::size_t>(len(rng)));
  for (int& e : v) e = sym(rng);
  return v;
}

// Small alphabets make many ties and repeated elements; large ones make unique elements and anchors.
TEST(Diff, MatchesTheLiteralSearchOnRandomInputs) {
  std::mt19937 rng(20240611);
  for (int alphabet : {2, 3, 5, 12, 60}) {
    for (int round = 0; round < 400; ++round) {
      const auto a = randomSequence(rng, 40, alphabet);
      const auto b = randomSequence(rng, 40, alphabet);
      const auto myers = Diff::myers(a, b);
      // Kinds must match the reference exactly, not merely be as short: where several shortest
      // scripts exist, the production search has to make the reference's choices.
      ASSERT_EQ(kindsOf(myers), referenceMyers(a, b)) << "alphabet " << alphabet << " round " << round;
      expectSpells(myers, a, b);
      const auto patience = Diff::patience(a, b);
      ASSERT_EQ(kindsOf(patience), referencePatience(a, b)) << "alphabet " << alphabet << " round " << round;
      expectSpells(patience, a, b);
    }
  }
}

// Edits of a common base: long shared runs, the shape real line and word lists have.
TEST(Diff, MatchesTheLiteralSearchOnEditedCopies) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    // Odd rounds draw from 8 symbols and so repeat a lot; even rounds draw from 1000, giving
    // mostly unique elements and many patience anchors.
    const auto base = randomSequence(rng, 300, round % 2 ? 8 : 1000);
    std::vector<int> edited;
    // Each die face below 3 has a one in twenty chance: delete, insert a new value before, or
    // replace.
    std::uniform_int_distribution<int> dice(0, 19), sym(0, 999);
    for (int e : base) {
      const int d = dice(rng);
      if (d == 0) continue;                      // delete
      if (d == 1) edited.push_back(sym(rng));    // insert before
      edited.push_back(d == 2 ? sym(rng) : e);   // replace or keep
    }
    ASSERT_EQ(kindsOf(Diff::myers(base, edited)), referenceMyers(base, edited)) << round;
    ASSERT_EQ(kindsOf(Diff::patience(base, edited)), referencePatience(base, edited)) << round;
  }
}

TEST(Diff, UnrelatedListsGiveTheSameScriptAsTheSearch) {
  // Lists without a common element, long enough for the shortcut that skips the search, and the same
  // inside a patience gap and behind a common prefix and suffix.
  std::mt19937 rng(23);
  for (int round = 0; round < 6; ++round) {
    std::vector<int> a, b;
    for (int i = 0, n = 100 + static_cast<int>(rng() % 250); i < n; ++i) a.push_back(static_cast<int>(rng() % 40));
    for (int i = 0, n = 100 + static_cast<int>(rng() % 250); i < n; ++i) b.push_back(1000 + static_cast<int>(rng() % 40));
    // Odd rounds add a shared prefix, a shared suffix and -7, which occurs once on each side, so
    // the unrelated middle sits inside patience gaps and behind trimming.
    if (round % 2) {
      a.insert(a.begin(), {-1, -2});
      b.insert(b.begin(), {-1, -2});
      a.push_back(-3), b.push_back(-3);
      a.insert(a.begin() + 60, -7), b.insert(b.begin() + 90, -7);  // a unique anchor
    }
    ASSERT_EQ(kindsOf(Diff::myers(a, b)), referenceMyers(a, b)) << round;
    ASSERT_EQ(kindsOf(Diff::patience(a, b)), referencePatience(a, b)) << round;
  }
  // No budget is needed when nothing is shared.
  auto [c, d] = std::pair<std::vector<int>, std::vector<int>>{};
  // c and d share nothing, so the script is 100 000 deletions and 100 000 insertions, and an edit
  // budget of 10 does not refuse it.
  for (int i = 0; i < 100000; ++i) c.push_back(i), d.push_back(-1 - i);
  DiffOptions tight;
  tight.maxEditDistance = 10;
  EXPECT_EQ(Diff::myers(c, d, tight).size(), 200000u);
}

// With a four-symbol alphabet many changed runs hold both kinds; an insert directly followed by a
// delete would break the order.
TEST(Diff, EveryChangedRunHoldsDeletionsBeforeInsertions) {
  std::mt19937 rng(99);
  for (int round = 0; round < 300; ++round) {
    const auto a = randomSequence(rng, 30, 4), b = randomSequence(rng, 30, 4);
    const Kinds k = kindsOf(Diff::myers(a, b));
    for (std::size_t i = 1; i < k.size(); ++i)
      ASSERT_FALSE(k[i - 1] == DiffOpKind::insert && k[i] == DiffOpKind::delete_) << round;
  }
}

TEST(Diff, ScriptIsShortest) {
  // Against a plain LCS table: deletions + insertions = |a| + |b| - 2 * LCS.
  std::mt19937 rng(3);
  for (int round = 0; round < 200; ++round) {
    const auto a = randomSequence(rng, 25, 3), b = randomSequence(rng, 25, 3);
    std::vector<std::vector<int>> L(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    // L[i][j] is the LCS length of a[i..] and b[j..], filled from the ends backwards so L[0][0] is
    // the whole LCS.
    for (std::size_t i = a.size(); i-- > 0;)
      for (std::size_t j = b.size(); j-- > 0;)
        L[i][j] = a[i] == b[j] ? L[i + 1][j + 1] + 1 : std::max(L[i + 1][j], L[i][j + 1]);
    std::size_t edits = 0;
    for (const auto& op : Diff::myers(a, b)) edits += !op.isEqual();
    ASSERT_EQ(edits, a.size() + b.size() - 2 * static_cast<std::size_t>(L[0][0])) << round;
  }
}

TEST(Diff, KeyedFormComparesKeysAndCarriesTheOldElement) {
  struct Row {
    std::string text;
    int line;
    bool operator==(const Row&) const = default;
  };
  const std::vector<Row> before{{"a", 1}, {"b", 2}, {"c", 3}};
  const std::vector<Row> after{{"a", 10}, {"x", 11}, {"c", 12}};
  const std::vector<std::string> beforeKeys{"a", "b", "c"}, afterKeys{"a", "x", "c"};
  const auto ops = Diff::myers(before, after, beforeKeys, afterKeys);
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[0].kind(), DiffOpKind::equal);
  EXPECT_EQ(ops[0].element().line, 1);  // the old side's element
  EXPECT_EQ(ops[1].kind(), DiffOpKind::delete_);
  EXPECT_EQ(ops[1].element().line, 2);
  EXPECT_EQ(ops[2].kind(), DiffOpKind::insert);
  EXPECT_EQ(ops[2].element().line, 11);
  EXPECT_EQ(ops[3].element().line, 3);

  // A key list of one entry against three elements on the new side is refused with
  // std::invalid_argument.
  EXPECT_THROW(Diff::patience(before, after, beforeKeys, std::vector<std::string>{"a"}), std::invalid_argument);
}

TEST(Diff, ScriptFormGivesBareKinds) {
  const std::vector<int> a{1, 2, 3, 4}, b{1, 3, 2, 4};
  EXPECT_EQ(Diff::myersScript(a, b), kindsOf(Diff::myers(a, b)));
  EXPECT_EQ(Diff::patienceScript(a, b), kindsOf(Diff::patience(a, b)));
}

TEST(DiffOp, EqualityAndHashFollowAlternativeThenPayload) {
  using Op = DiffOp<int>;
  EXPECT_EQ(Op::equal(1), Op::equal(1));
  EXPECT_NE(Op::equal(1), Op::delete_(1));
  EXPECT_NE(Op::insert(1), Op::insert(2));
  EXPECT_TRUE(Op::equal(5).isEqual());
  EXPECT_FALSE(Op::insert(5).isEqual());
  std::hash<Op> h;
  EXPECT_EQ(h(Op::insert(7)), h(Op::insert(7)));
  EXPECT_NE(h(Op::insert(7)), h(Op::delete_(7)));
  // The kinds' underlying values are fixed at 0, 1 and 2.
  EXPECT_EQ(static_cast<int>(DiffOpKind::equal), 0);
  EXPECT_EQ(static_cast<int>(DiffOpKind::delete_), 1);
  EXPECT_EQ(static_cast<int>(DiffOpKind::insert), 2);
}

TEST(Diff, TextsCompareByCanonicalEquivalence) {
  // "é" precomposed on the old side, decomposed on the new: equal, carrying the old form.
  const std::vector<std::string> before{"caf\u00e9", "b", "x"};
  const std::vector<std::string> after{"cafe\u0301", "c", "x"};
  for (const auto& ops : {Diff::myers(before, after), Diff::patience(before, after)}) {
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[0].kind(), DiffOpKind::equal);
    EXPECT_EQ(ops[0].element(), "caf\u00e9");
    EXPECT_EQ(ops[1].kind(), DiffOpKind::delete_);
    EXPECT_EQ(ops[2].kind(), DiffOpKind::insert);
    EXPECT_EQ(ops[3].element(), "x");
  }
  // The same for views, and for forms that differ in the order of combining marks.
  const std::vector<std::string_view> v1{"a\u0323\u0307", "q"}, v2{"a\u0307\u0323", "q"};
  const auto ops = Diff::myers(v1, v2);
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_TRUE(ops[0].isEqual());
  EXPECT_EQ(ops[0].element(), v1[0]);
  // Keys given explicitly are compared as they are: no normalisation.
  const auto keyed = Diff::myers(before, after, before, after);
  EXPECT_EQ(keyed[0].kind(), DiffOpKind::delete_);
  // Script form with text keys normalises, like the element forms.
  EXPECT_EQ(Diff::myersScript(before, after)[0], DiffOpKind::equal);
}

TEST(Diff, InvalidUTF8TextsStayDistinct) {
  // Two different invalid byte strings must not both become U+FFFD and compare equal.
  const std::vector<std::string> before{"\xff", "\xfe"}, after{"\xfe", "\xef\xbf\xbd"};
  const auto ops = Diff::myers(before, after);
  std::size_t equal = 0;
  for (const auto& op : ops) equal += op.isEqual();
  // Neither invalid element may match the other one or the third string; the single equal is the
  // shared \xfe.
  EXPECT_EQ(equal, 1u);  // only "\xfe" with itself
}

TEST(DiffOp, TextEqualityAndHashUseCanonicalEquivalence) {
  using Op = DiffOp<std::string>;
  // Precomposed and decomposed forms of one letter are the same payload, so equality and hash
  // agree; a different kind or a different letter case still differs.
  EXPECT_EQ(Op::insert("\u00c5"), Op::insert("A\u030a"));
  EXPECT_EQ(std::hash<Op>{}(Op::insert("\u00c5")), std::hash<Op>{}(Op::insert("A\u030a")));
  EXPECT_NE(Op::insert("\u00c5"), Op::equal("A\u030a"));
  EXPECT_NE(Op::delete_("A"), Op::delete_("a"));
}

// Lists that share one element twice (so patience finds no anchor either), placed so that D = 2n:
// the search has to run all its passes. Scripts have 2n + 2 operations.
std::pair<std::vector<int>, std::vector<int>> farApart(int n) {
  std::vector<int> a, b{-1, -1};
  for (int i = 0; i < n; ++i) a.push_back(i), b.push_back(n + i);
  a.push_back(-1), a.push_back(-1);
  return {a, b};
}

TEST(Diff, EditDistanceBudgetStopsTheSearch) {
  // A budget of 99 is one short of the needed distance of 100; exactly 100 is accepted.
  auto [a, b] = farApart(50);  // needs D = 100
  DiffOptions tight;
  tight.maxEditDistance = 99;
  EXPECT_THROW(Diff::myers(a, b, tight), DiffBudgetExceeded);
  EXPECT_THROW(Diff::patience(a, b, tight), DiffBudgetExceeded);
  DiffOptions enough;
  enough.maxEditDistance = 100;
  EXPECT_EQ(Diff::myers(a, b, enough).size(), 102u);
  // A script the trimming alone settles needs no search, so no budget applies.
  std::vector<int> c = a;
  c.push_back(1000);
  DiffOptions zero;
  zero.maxEditDistance = 0;
  EXPECT_EQ(Diff::myers(a, c, zero).size(), 53u);
}

TEST(Diff, TraceMemoryBudgetStopsTheSearch) {
  auto [a, b] = farApart(200);  // D = 400: about 80 000 stored positions
  DiffOptions tight;
  tight.maxTraceBytes = 64 * 1024;
  EXPECT_THROW(Diff::myers(a, b, tight), DiffBudgetExceeded);
  // Without limits the same pair finishes: 400 changes and the two shared -1 values.
  EXPECT_EQ(Diff::myers(a, b, DiffOptions::unlimited()).size(), 402u);
  EXPECT_EQ(Diff::myers(a, b).size(), 402u);  // far below the default budget
}

TEST(Diff, CancelledTaskStopsTheSearch) {
  auto [a, b] = farApart(30);
  std::stop_source source;
  source.request_stop();
  // The token is stopped before either call, so both forms must throw CancellationError instead of
  // returning a script.
  StopTokenScope scope(source.get_token());
  EXPECT_THROW(Diff::myers(a, b), CancellationError);
  EXPECT_THROW(Diff::patience(a, b), CancellationError);
}

TEST(Diff, LargeEditedInputsGiveAValidScript) {
  // Not a timing test: checks that the 32-bit trace and block storage hold up across many passes.
  std::mt19937 rng(11);
  std::vector<int> a(4000), b;
  for (int& e : a) e = static_cast<int>(rng() % 1000);
  std::uniform_int_distribution<int> dice(0, 49);
  for (int e : a) {
    const int d = dice(rng);
    if (d == 0) continue;
    // -1 never occurs in a, so every inserted element is a real insertion; about one element in
    // fifty is deleted and one in fifty gets an insertion before it.
    if (d == 1) b.push_back(-1);
    b.push_back(e);
  }
  const auto ops = Diff::myers(a, b);
  expectSpells(ops, a, b);
  ASSERT_EQ(kindsOf(ops), referenceMyers(a, b));
}

}  // namespace
}  // namespace drevalon
