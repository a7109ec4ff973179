#include "pdf/pdf_page_matcher.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "algorithms/diff.h"
#include "algorithms/tokenizer.h"
#include "platform/cancellation.h"
#include "platform/unicode.h"
#include "text/text_change.h"
#include "text/text_comparator.h"

namespace drevalon {

namespace {

using Op = PDFDiffPayload::PageOp;

// The alignment keeps a trace that grows with the square of the pages it cannot align; two long
// unrelated documents stop there and report their pages as removed and added.
constexpr std::size_t kMaximumTraceBytes = std::size_t{256} << 20;
// Pairing scores every leftover old page against every leftover new page.
constexpr std::size_t kMaximumPairings = std::size_t{4'000'000};
constexpr double kMinimumTextScore = 0.6;
constexpr int kMaximumPictureDistance = 10;

std::optional<TextDiffPayload> blocksOf(const PDFPageModel& page, Op::Kind kind) {
  std::vector<std::string> paragraphs = page.paragraphs();
  if (paragraphs.empty()) return std::nullopt;
  TextDiffPayload payload;
  payload.blocks.reserve(paragraphs.size());
  for (std::string& p : paragraphs) {
    SharedText text(std::move(p));
    if (kind == Op::Kind::removed) {
      payload.blocks.emplace_back(TextDiffPayload::Removed{std::move(text)});
    } else if (kind == Op::Kind::added) {
      payload.blocks.emplace_back(TextDiffPayload::Added{std::move(text)});
    } else {
      payload.blocks.emplace_back(TextDiffPayload::Unchanged{std::move(text)});
    }
  }
  return payload;
}

void compareAnnotations(const PDFPageModel& old, const PDFPageModel& new_, std::vector<AnyChange>& changes) {
  if (old.annotations == new_.annotations) return;
  const std::set<std::string> a(old.annotations.begin(), old.annotations.end());
  const std::set<std::string> b(new_.annotations.begin(), new_.annotations.end());
  std::int64_t added = 0, removed = 0;
  for (const std::string& t : b) added += a.contains(t) ? 0 : 1;
  for (const std::string& t : a) removed += b.contains(t) ? 0 : 1;
  changes.emplace_back(AnnotationsChanged(old.index + 1, added, removed));
}

// Content words as sorted sets of interned ids, so a Jaccard index is one merge of two arrays.
class WordSets {
 public:
  std::vector<std::uint32_t> of(const PDFPageModel& page) {
    std::vector<std::uint32_t> ids;
    for (const std::string& word : Tokenizer::contentWords(page.text)) {
      auto [it, inserted] = ids_.try_emplace(unicode::nfc(word), static_cast<std::uint32_t>(ids_.size()));
      ids.push_back(it->second);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
  }

 private:
  std::unordered_map<std::string, std::uint32_t> ids_;
};

double jaccard(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  if (a.empty() && b.empty()) return 1.0;
  std::size_t common = 0, i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] < b[j]) {
      ++i;
    } else if (b[j] < a[i]) {
      ++j;
    } else {
      ++common, ++i, ++j;
    }
  }
  const std::size_t all = a.size() + b.size() - common;
  return static_cast<double>(common) / static_cast<double>(all);
}

struct Candidate {
  double score;
  std::size_t old;  // positions in the leftover lists
  std::size_t new_;
  bool picture;
};

std::int64_t countOf(const std::vector<AnyChange>& changes, const ChangeKind& kind) {
  return std::count_if(changes.begin(), changes.end(), [&](const AnyChange& c) { return c.kind() == kind; });
}

// An edited page: the paragraph diff of its two versions, with the pairing's confidence.
void reportModified(const PDFPageModel& old, const PDFPageModel& new_, Confidence confidence, PageMatch& out) {
  ParagraphDiff diff = TextComparator::diffParagraphs(old.paragraphs(), new_.paragraphs(), /*wordLevel=*/true);
  if (diff.truncated) out.truncated = true;
  out.changes.emplace_back(PageModified(old.index + 1, new_.index + 1,
                                        countOf(diff.changes, TextChangeKind::paragraphAdded),
                                        countOf(diff.changes, TextChangeKind::paragraphRemoved),
                                        countOf(diff.changes, TextChangeKind::paragraphModified), confidence));
  compareAnnotations(old, new_, out.changes);
  out.operations.emplace_back(Op::Kind::modified, old.index, new_.index, old.synopsis, new_.synopsis,
                              std::move(diff.payload));
}

}  // namespace

bool looksAlike(const PDFPageModel& old, const PDFPageModel& new_) {
  if (!old.text.empty() || !new_.text.empty()) return true;
  int oldSum = 0, newSum = 0;
  for (std::size_t i = 0; i < old.grayGrid.size(); ++i) {
    if (std::abs(int{old.grayGrid[i]} - int{new_.grayGrid[i]}) > kMaximumCellShift) return false;
    oldSum += old.grayGrid[i];
    newSum += new_.grayGrid[i];
  }
  const double cells = static_cast<double>(old.grayGrid.size());
  return std::abs(oldSum - newSum) / cells <= kMaximumMeanShift;
}

PageMatch matchPages(const std::vector<PDFPageModel>& oldPages, const std::vector<PDFPageModel>& newPages) {
  PageMatch out;
  out.oldPageCount = static_cast<std::int64_t>(oldPages.size());
  out.newPageCount = static_cast<std::int64_t>(newPages.size());

  std::vector<std::string> oldKeys, newKeys;
  oldKeys.reserve(oldPages.size());
  newKeys.reserve(newPages.size());
  // An unreadable page's key is its own side's too, so that it meets no page of the other side.
  for (const PDFPageModel& p : oldPages) oldKeys.push_back(p.unreadable ? "old:" + p.fingerprint() : p.fingerprint());
  for (const PDFPageModel& p : newPages) newKeys.push_back(p.unreadable ? "new:" + p.fingerprint() : p.fingerprint());

  std::vector<std::size_t> oldLeft, newLeft;  // indices into the page lists, in document order
  // Edited pages (indices into the page lists): aligned textless pages whose keys agree but whose
  // grey cells do not, then the pairs found among the leftovers.
  struct Edit {
    std::size_t old, new_;
    Confidence confidence;
  };
  std::vector<Edit> edited;
  // The stretch between two aligned pages that each leftover page lies in.
  std::vector<std::size_t> oldGap(oldPages.size(), 0), newGap(newPages.size(), 0);
  try {
    DiffOptions options;
    options.maxTraceBytes = kMaximumTraceBytes;
    const std::vector<DiffOpKind> script = Diff::myersScript(oldKeys, newKeys, options);
    std::size_t i = 0, j = 0, gap = 0;
    for (DiffOpKind kind : script) {
      switch (kind) {
        case DiffOpKind::equal: {
          const PDFPageModel& old = oldPages[i];
          const PDFPageModel& new_ = newPages[j];
          if (looksAlike(old, new_)) {
            compareAnnotations(old, new_, out.changes);
            out.operations.emplace_back(Op::Kind::unchanged, old.index, new_.index, old.synopsis, new_.synopsis,
                                        blocksOf(new_, Op::Kind::unchanged));
          } else {
            // Equal picture hashes over different grey cells (a white page turned black): the same
            // place in the document, drawn differently.
            edited.push_back({i, j, Confidence::possible});
          }
          ++i, ++j, ++gap;
          break;
        }
        case DiffOpKind::delete_:
          oldGap[i] = gap;
          oldLeft.push_back(i++);
          break;
        case DiffOpKind::insert:
          newGap[j] = gap;
          newLeft.push_back(j++);
          break;
      }
    }
  } catch (const DiffBudgetExceeded&) {
    out.changes.clear();
    out.operations.clear();
    edited.clear();
    oldLeft.clear();
    newLeft.clear();
    std::fill(oldGap.begin(), oldGap.end(), 0);
    std::fill(newGap.begin(), newGap.end(), 0);
    for (std::size_t i = 0; i < oldPages.size(); ++i) oldLeft.push_back(i);
    for (std::size_t j = 0; j < newPages.size(); ++j) newLeft.push_back(j);
    out.truncated = true;
  }
  checkCancellation();

  // Moves: each old leftover takes the first new leftover with its key.
  {
    std::unordered_map<std::string_view, std::deque<std::size_t>> byKey;
    for (std::size_t j : newLeft) byKey[newKeys[j]].push_back(j);
    std::vector<std::size_t> stillOld;
    std::vector<bool> newTaken(newPages.size(), false);
    for (std::size_t i : oldLeft) {
      auto found = byKey.find(oldKeys[i]);
      // The first with the key that also looks alike: a page drawn differently is no move.
      auto match = found == byKey.end()
                       ? std::deque<std::size_t>::iterator{}
                       : std::find_if(found->second.begin(), found->second.end(),
                                      [&](std::size_t j) { return looksAlike(oldPages[i], newPages[j]); });
      if (found == byKey.end() || match == found->second.end()) {
        stillOld.push_back(i);
        continue;
      }
      const std::size_t j = *match;
      found->second.erase(match);
      newTaken[j] = true;
      const PDFPageModel& old = oldPages[i];
      const PDFPageModel& new_ = newPages[j];
      if (old.index == new_.index) {
        // Its neighbours moved around it; the page itself kept its number.
        compareAnnotations(old, new_, out.changes);
        out.operations.emplace_back(Op::Kind::unchanged, old.index, new_.index, old.synopsis, new_.synopsis,
                                    blocksOf(new_, Op::Kind::unchanged));
        continue;
      }
      out.changes.emplace_back(PageMoved(old.index + 1, new_.index + 1));
      out.operations.emplace_back(Op::Kind::moved, old.index, new_.index, old.synopsis, new_.synopsis,
                                  blocksOf(new_, Op::Kind::moved));
    }
    oldLeft = std::move(stillOld);
    std::erase_if(newLeft, [&](std::size_t j) { return newTaken[j]; });
  }
  checkCancellation();

  // Pairing. Scores depend on the two pages alone, so taking the candidates in the order best
  // score, earliest old page, earliest new page, and skipping pages already paired, chooses the
  // same pairs as searching all remaining combinations afresh for each pair.
  std::vector<bool> oldPaired(oldLeft.size(), false), newPaired(newLeft.size(), false);
  if (!oldLeft.empty() && !newLeft.empty()) {
    if (oldLeft.size() * newLeft.size() > kMaximumPairings) {
      out.truncated = true;
    } else {
      WordSets words;
      std::vector<std::vector<std::uint32_t>> oldWords, newWords;
      for (std::size_t i : oldLeft) oldWords.push_back(oldPages[i].text.empty() ? std::vector<std::uint32_t>{} : words.of(oldPages[i]));
      for (std::size_t j : newLeft) newWords.push_back(newPages[j].text.empty() ? std::vector<std::uint32_t>{} : words.of(newPages[j]));
      std::vector<Candidate> candidates;
      for (std::size_t a = 0; a < oldLeft.size(); ++a) {
        checkCancellation();
        const PDFPageModel& old = oldPages[oldLeft[a]];
        if (old.unreadable) continue;
        for (std::size_t b = 0; b < newLeft.size(); ++b) {
          const PDFPageModel& new_ = newPages[newLeft[b]];
          if (new_.unreadable) continue;
          if (old.text.empty() && new_.text.empty()) {
            const int d = std::popcount(old.renderHash ^ new_.renderHash);
            if (d <= kMaximumPictureDistance) candidates.push_back({1.0 - d / 64.0, a, b, true});
          } else {
            const double score = jaccard(oldWords[a], newWords[b]);
            if (score >= kMinimumTextScore) candidates.push_back({score, a, b, false});
          }
        }
      }
      std::stable_sort(candidates.begin(), candidates.end(),
                       [](const Candidate& x, const Candidate& y) { return x.score > y.score; });
      std::vector<Candidate> chosen;
      for (const Candidate& c : candidates) {
        if (oldPaired[c.old] || newPaired[c.new_]) continue;
        oldPaired[c.old] = newPaired[c.new_] = true;
        chosen.push_back(c);
      }
      for (const Candidate& c : chosen) {
        edited.push_back({oldLeft[c.old], newLeft[c.new_], c.picture ? Confidence::possible : Confidence::certain});
      }
    }
  }
  // Edited pages are reported in page order, whichever pair was found first.
  std::sort(edited.begin(), edited.end(), [](const Edit& x, const Edit& y) { return x.old < y.old; });
  for (const Edit& e : edited) {
    checkCancellation();
    reportModified(oldPages[e.old], newPages[e.new_], e.confidence, out);
  }

  // An unreadable page holds something unknown. In the stretch of pages it lies in, it stands
  // against one page of the other side that nothing else claimed (another unreadable page first):
  // that page is neither removed nor added as far as anyone can tell.
  {
    std::map<std::size_t, std::vector<std::size_t>> oldByGap, newByGap;  // leftover positions
    for (std::size_t a = 0; a < oldLeft.size(); ++a) {
      if (!oldPaired[a]) oldByGap[oldGap[oldLeft[a]]].push_back(a);
    }
    for (std::size_t b = 0; b < newLeft.size(); ++b) {
      if (!newPaired[b]) newByGap[newGap[newLeft[b]]].push_back(b);
    }
    auto partner = [&](std::vector<std::size_t>& from, std::vector<bool>& fromPaired,
                       const std::vector<std::size_t>& fromLeft, const std::vector<PDFPageModel>& fromPages,
                       std::vector<std::size_t>& to, std::vector<bool>& toPaired, const std::vector<std::size_t>& toLeft,
                       const std::vector<PDFPageModel>& toPages, bool toUnreadable) {
      std::size_t next = 0;
      for (std::size_t f : from) {
        if (fromPaired[f] || !fromPages[fromLeft[f]].unreadable) continue;
        while (next < to.size() && (toPaired[to[next]] || toPages[toLeft[to[next]]].unreadable != toUnreadable)) ++next;
        if (next == to.size()) break;
        fromPaired[f] = toPaired[to[next]] = true;
      }
    };
    for (auto& [gap, olds] : oldByGap) {
      auto found = newByGap.find(gap);
      if (found == newByGap.end()) continue;
      std::vector<std::size_t>& news = found->second;
      partner(olds, oldPaired, oldLeft, oldPages, news, newPaired, newLeft, newPages, true);
      partner(olds, oldPaired, oldLeft, oldPages, news, newPaired, newLeft, newPages, false);
      partner(news, newPaired, newLeft, newPages, olds, oldPaired, oldLeft, oldPages, false);
    }
  }
  for (std::size_t i : oldLeft) {
    if (oldPages[i].unreadable) {
      out.changes.emplace_back(PageUnreadable(oldPages[i].index + 1, false, oldPages[i].unreadableReason));
    }
  }
  for (std::size_t j : newLeft) {
    if (newPages[j].unreadable) {
      out.changes.emplace_back(PageUnreadable(newPages[j].index + 1, true, newPages[j].unreadableReason));
    }
  }

  for (std::size_t a = 0; a < oldLeft.size(); ++a) {
    const PDFPageModel& old = oldPages[oldLeft[a]];
    if (oldPaired[a] || old.unreadable) continue;
    out.changes.emplace_back(PageRemoved(old.index + 1, old.synopsis));
    out.operations.emplace_back(Op::Kind::removed, old.index, std::nullopt, old.synopsis, std::nullopt,
                                blocksOf(old, Op::Kind::removed));
  }
  for (std::size_t b = 0; b < newLeft.size(); ++b) {
    const PDFPageModel& new_ = newPages[newLeft[b]];
    if (newPaired[b] || new_.unreadable) continue;
    out.changes.emplace_back(PageAdded(new_.index + 1, new_.synopsis));
    out.operations.emplace_back(Op::Kind::added, std::nullopt, new_.index, std::nullopt, new_.synopsis,
                                blocksOf(new_, Op::Kind::added));
  }
  return out;
}

}  // namespace drevalon
