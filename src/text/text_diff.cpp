#include "text/text_diff.h"

#include <algorithm>
#include <stop_token>

#include "algorithms/diff.h"
#include "platform/cancellation.h"
#include "platform/unicode.h"
#include "text/internal/paragraph_pairing.h"
#include "text/internal/text_scan.h"
#include "text/text_change.h"
#include "text/text_comparator.h"

namespace drevalon {

bool operator==(const WordOp& a, const WordOp& b) {
  return a.kind == b.kind && unicode::canonicallyEqual(a.text, b.text);
}

namespace {

using Kind = Tokenizer::CharacterKind;

// ---- Word diff ------------------------------------------------------------------------------------

// Tokens per side beyond which a word diff is not attempted (their views alone take 16 bytes each).
constexpr std::size_t kMaxWordTokens = std::size_t{4} << 20;
// The Myers search costs about (N + M) * D steps; this caps that product per pair.
constexpr std::int64_t kMaxWordDiffSteps = 2'000'000'000;
constexpr std::size_t kMaxWordTraceBytes = std::size_t{64} << 20;
// How far back from the first difference a safe cut is looked for.
constexpr std::size_t kCutSearch = 512;

Kind asciiKind(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return Kind::word;
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return Kind::whitespace;
  return Kind::punctuation;
}

// Whether the tokens of `text` have a boundary at `p` that the three ASCII bytes around it settle:
// no grapheme rule joins two ASCII characters (other than CR LF), and the character before p is then
// the single byte p-1 (or CR LF, whitespace either way).
bool settledTokenBoundary(std::string_view text, std::size_t p) {
  if (p == 0 || p == text.size()) return true;
  const auto a = static_cast<unsigned char>(text[p - 1]);
  const auto b = static_cast<unsigned char>(text[p]);
  if (a >= 0x80 || b >= 0x80) return false;
  if (p >= 2 && static_cast<unsigned char>(text[p - 2]) >= 0x80) return false;
  if (a == '\r' && b == '\n') return false;
  const Kind ka = asciiKind(a), kb = asciiKind(b);
  return ka != kb || ka == Kind::punctuation;
}

// Common byte prefix, backed off to a token boundary both texts share. The tokens before it are the
// same on both sides, and are exactly what the diff's own common-prefix step would keep.
std::size_t sharedPrefixCut(std::string_view a, std::string_view b) {
  const std::size_t limit = std::min(a.size(), b.size());
  std::size_t common = 0;
  while (common < limit && a[common] == b[common]) ++common;
  const std::size_t floor = common > kCutSearch ? common - kCutSearch : 0;
  for (std::size_t p = common;; --p) {
    if (settledTokenBoundary(a, p) && settledTokenBoundary(b, p)) return p;
    if (p == floor) return 0;
  }
}

// Common byte suffix length, never reaching into the common prefix, backed off the same way.
std::size_t sharedSuffixCut(std::string_view a, std::string_view b, std::size_t prefixBytes) {
  const std::size_t limit = std::min(a.size(), b.size()) - prefixBytes;
  std::size_t common = 0;
  while (common < limit && a[a.size() - 1 - common] == b[b.size() - 1 - common]) ++common;
  const std::size_t floor = common > kCutSearch ? common - kCutSearch : 0;
  for (std::size_t s = common;; --s) {
    if (settledTokenBoundary(a, a.size() - s) && settledTokenBoundary(b, b.size() - s)) return s;
    if (s == floor) return 0;
  }
}

bool collectTokens(std::string_view text, std::vector<std::string_view>& out) {
  text_internal::TokenCursor tokens(text);
  while (auto token = tokens.next()) {
    if (out.size() >= kMaxWordTokens) return false;
    out.push_back(token->text);
  }
  return true;
}

void appendOp(std::vector<WordOp>& ops, WordOp::Kind kind, std::string_view text) {
  if (text.empty()) return;
  if (!ops.empty() && ops.back().kind == kind) {
    ops.back().text.append(text);
  } else {
    ops.push_back(WordOp{kind, std::string(text)});
  }
}

bool countsAsWord(std::string_view token) { return !token.empty() && Tokenizer::characterKind(token) == Kind::word; }

// ---- Paragraph diff -------------------------------------------------------------------------------

struct Pending {
  std::size_t position;
  SharedText text;
};

class ParagraphDiffBuilder {
 public:
  explicit ParagraphDiffBuilder(bool wordLevel) : wordLevel_(wordLevel) {}

  void unchanged(const SharedText& newText) {
    flush();
    result_.payload.blocks.emplace_back(TextDiffPayload::Unchanged{newText});
  }
  void removed(std::size_t position, const SharedText& text) { removed_.push_back(Pending{position, text}); }
  void added(std::size_t position, const SharedText& text) { added_.push_back(Pending{position, text}); }
  void markTruncated() { result_.truncated = true; }
  // Growing the block list of millions of paragraphs would move it whole, in one uncheckable step.
  void reserveBlocks(std::size_t n) { result_.payload.blocks.reserve(n); }

  ParagraphDiff finish() {
    flush();
    result_.changes = changes_.take();
    result_.truncated = result_.truncated || changes_.truncated();
    result_.dropped = changes_.dropped();
    return std::move(result_);
  }

 private:
  // A run of removed and added paragraphs: pairs of similar ones become edited paragraphs, the
  // rest stay removed and added. Blocks and changes follow the text order of both sides: a
  // removed or added paragraph comes where its side puts it, an edited one where its old
  // paragraph stands (pairs may cross; the old side's order decides between crossing pairs).
  void flush() {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> partnerOfRemoved(removed_.size(), kNone), partnerOfAdded(added_.size(), kNone);
    std::vector<WordDiff> words(removed_.size());
    if (!removed_.empty() && !added_.empty()) {
      std::vector<std::string_view> removedTexts, addedTexts;
      for (const Pending& p : removed_) removedTexts.push_back(p.text);
      for (const Pending& p : added_) addedTexts.push_back(p.text);
      std::vector<std::pair<std::size_t, std::size_t>> pairs;
      try {
        pairs = text_internal::pairParagraphs(removedTexts, addedTexts);
      } catch (const text_internal::PairingBudgetExceeded&) {
        // Pairing this run exactly would take far too long: its paragraphs stay removed and added.
        result_.truncated = true;
      }
      for (auto [r, a] : pairs) {
        partnerOfRemoved[r] = a;
        partnerOfAdded[a] = r;
        if (wordLevel_) {
          words[r] = TextComparator::wordDiff(removedTexts[r], addedTexts[a]);
          if (!words[r].complete) result_.truncated = true;
        }
      }
    }
    std::vector<bool> addedDone(added_.size(), false);
    std::size_t r = 0, a = 0;
    for (;;) {
      while (a < added_.size() && addedDone[a]) ++a;
      if (r < removed_.size() && partnerOfRemoved[r] == kNone) {
        changes_.append(ParagraphRemoved(static_cast<std::int64_t>(removed_[r].position), removed_[r].text));
        result_.payload.blocks.emplace_back(TextDiffPayload::Removed{removed_[r].text});
        ++r;
      } else if (a < added_.size() && partnerOfAdded[a] == kNone) {
        changes_.append(ParagraphAdded(static_cast<std::int64_t>(added_[a].position), added_[a].text));
        result_.payload.blocks.emplace_back(TextDiffPayload::Added{added_[a].text});
        addedDone[a] = true;
      } else if (r < removed_.size()) {
        const std::size_t k = partnerOfRemoved[r];
        const SharedText& oldText = removed_[r].text;
        const SharedText& newText = added_[k].text;
        const auto position = static_cast<std::int64_t>(removed_[r].position);
        if (wordLevel_ && words[r].complete) {
          changes_.append(ParagraphModified(position, oldText, newText, words[r].inserted, words[r].removed));
        } else {
          changes_.append(ParagraphModified(position, oldText, newText, ParagraphModified::WordsNotCounted{}));
        }
        result_.payload.blocks.emplace_back(TextDiffPayload::Modified{oldText, newText, std::move(words[r].ops)});
        addedDone[k] = true;
        ++r;
      } else {
        break;  // every old paragraph is placed, and with it every paired new one
      }
    }
    removed_.clear();
    added_.clear();
  }

  bool wordLevel_;
  ParagraphDiff result_;
  ChangeCollector changes_;
  std::vector<Pending> removed_;
  std::vector<Pending> added_;
};

template <class K>
bool keysEqual(const K& a, const K& b) {
  return unicode::canonicallyEqual(std::string_view(a), std::string_view(b));
}

// When the exact alignment is beyond the diff's budget: the common leading and trailing paragraphs
// stay matched, everything between is removed and then added.
template <class K>
std::vector<DiffOpKind> coarseScript(const std::vector<K>& oldKeys, const std::vector<K>& newKeys) {
  const std::size_t n = oldKeys.size(), m = newKeys.size();
  std::size_t prefix = 0;
  while (prefix < n && prefix < m && keysEqual(oldKeys[prefix], newKeys[prefix])) ++prefix;
  std::size_t suffix = 0;
  while (suffix < n - prefix && suffix < m - prefix && keysEqual(oldKeys[n - 1 - suffix], newKeys[m - 1 - suffix]))
    ++suffix;
  std::vector<DiffOpKind> script(prefix, DiffOpKind::equal);
  script.insert(script.end(), n - prefix - suffix, DiffOpKind::delete_);
  script.insert(script.end(), m - prefix - suffix, DiffOpKind::insert);
  script.insert(script.end(), suffix, DiffOpKind::equal);
  return script;
}

template <class K>
std::vector<DiffOpKind> alignment(const std::vector<K>& oldKeys, const std::vector<K>& newKeys, bool& coarse) {
  try {
    return Diff::patienceScript(oldKeys, newKeys);
  } catch (const DiffBudgetExceeded&) {
    coarse = true;
    return coarseScript(oldKeys, newKeys);
  }
}

ParagraphDiff diffSharedParagraphs(std::span<const SharedText> oldParagraphs, std::span<const SharedText> newParagraphs,
                                   bool wordLevel, const TextComparator::MatchKey& matchKey) {
  bool coarse = false;
  std::vector<DiffOpKind> script;
  // Millions of paragraphs make key lists of tens of megabytes, whose fresh pages are slow to
  // write on a loaded machine: a cancelled comparison stops between slices of them.
  const std::stop_token stop = currentStopToken();
  std::size_t keyed = 0;
  auto slice = [&] {
    if ((keyed++ & 0x3FFF) == 0) checkCancellation(stop);
  };
  if (matchKey) {
    std::vector<std::string> oldKeys, newKeys;
    oldKeys.reserve(oldParagraphs.size());
    newKeys.reserve(newParagraphs.size());
    for (const SharedText& p : oldParagraphs) {
      slice();
      oldKeys.push_back(matchKey(p));
    }
    for (const SharedText& p : newParagraphs) {
      slice();
      newKeys.push_back(matchKey(p));
    }
    script = alignment(oldKeys, newKeys, coarse);
  } else {
    std::vector<std::string_view> oldKeys, newKeys;
    oldKeys.reserve(oldParagraphs.size());
    newKeys.reserve(newParagraphs.size());
    for (const SharedText& p : oldParagraphs) {
      slice();
      oldKeys.push_back(p);
    }
    for (const SharedText& p : newParagraphs) {
      slice();
      newKeys.push_back(p);
    }
    script = alignment(oldKeys, newKeys, coarse);
  }

  ParagraphDiffBuilder builder(wordLevel);
  if (coarse) builder.markTruncated();
  builder.reserveBlocks(script.size());  // one block per operation at most
  std::size_t i = 0, j = 0, steps = 0;
  for (DiffOpKind kind : script) {
    if ((++steps & 0x3FFF) == 0) checkCancellation();
    switch (kind) {
      case DiffOpKind::equal:
        builder.unchanged(newParagraphs[j]);
        ++i;
        ++j;
        break;
      case DiffOpKind::delete_:
        builder.removed(i, oldParagraphs[i]);
        ++i;
        break;
      case DiffOpKind::insert:
        builder.added(j, newParagraphs[j]);
        ++j;
        break;
    }
  }
  return builder.finish();
}

// Copies texts into one buffer shared by all of them.
template <class Texts>
std::vector<SharedText> sharedCopies(const Texts& texts) {
  std::size_t total = 0;
  for (const auto& t : texts) total += std::string_view(t).size();
  auto buffer = std::make_shared<std::string>();
  buffer->reserve(total);
  for (const auto& t : texts) buffer->append(std::string_view(t));
  std::vector<SharedText> out;
  out.reserve(texts.size());
  std::size_t offset = 0;
  const std::shared_ptr<const std::string> owner = buffer;
  for (const auto& t : texts) {
    const std::size_t size = std::string_view(t).size();
    out.emplace_back(owner, std::string_view(*owner).substr(offset, size));
    offset += size;
  }
  return out;
}

}  // namespace

ParagraphDiff TextComparator::diffParagraphs(std::span<const SharedText> oldParagraphs,
                                             std::span<const SharedText> newParagraphs, bool wordLevel,
                                             const MatchKey& matchKey) {
  return diffSharedParagraphs(oldParagraphs, newParagraphs, wordLevel, matchKey);
}

ParagraphDiff TextComparator::diffParagraphs(std::span<const std::string_view> oldParagraphs,
                                             std::span<const std::string_view> newParagraphs, bool wordLevel,
                                             const MatchKey& matchKey) {
  return diffSharedParagraphs(sharedCopies(oldParagraphs), sharedCopies(newParagraphs), wordLevel, matchKey);
}

ParagraphDiff TextComparator::diffParagraphs(const std::vector<std::string>& oldParagraphs,
                                             const std::vector<std::string>& newParagraphs, bool wordLevel,
                                             const MatchKey& matchKey) {
  return diffSharedParagraphs(sharedCopies(oldParagraphs), sharedCopies(newParagraphs), wordLevel, matchKey);
}

WordDiff TextComparator::wordDiff(std::string_view oldText, std::string_view newText) {
  // The common start and end are cut off at shared token boundaries first: they are equal tokens in
  // any case, and a long paragraph with one small edit then costs nothing like its length in tokens.
  const std::size_t prefix = sharedPrefixCut(oldText, newText);
  const std::size_t suffix = sharedSuffixCut(oldText, newText, prefix);
  const std::string_view oldMiddle = oldText.substr(prefix, oldText.size() - prefix - suffix);
  const std::string_view newMiddle = newText.substr(prefix, newText.size() - prefix - suffix);

  std::vector<std::string_view> oldTokens, newTokens;
  if (!collectTokens(oldMiddle, oldTokens) || !collectTokens(newMiddle, newTokens)) {
    return WordDiff{{}, 0, 0, false};
  }
  const auto total = static_cast<std::int64_t>(oldTokens.size() + newTokens.size());
  DiffOptions options;
  options.maxEditDistance = std::max<std::int64_t>(1000, kMaxWordDiffSteps / std::max<std::int64_t>(1, total));
  options.maxTraceBytes = kMaxWordTraceBytes;
  std::vector<DiffOpKind> script;
  try {
    script = Diff::myersScript(oldTokens, newTokens, options);
  } catch (const DiffBudgetExceeded&) {
    return WordDiff{{}, 0, 0, false};
  }

  WordDiff result;
  appendOp(result.ops, WordOp::Kind::equal, oldText.substr(0, prefix));
  std::size_t i = 0, j = 0;
  for (DiffOpKind kind : script) {
    switch (kind) {
      case DiffOpKind::equal:
        appendOp(result.ops, WordOp::Kind::equal, oldTokens[i]);
        ++i;
        ++j;
        break;
      case DiffOpKind::delete_:
        if (countsAsWord(oldTokens[i])) ++result.removed;
        appendOp(result.ops, WordOp::Kind::delete_, oldTokens[i]);
        ++i;
        break;
      case DiffOpKind::insert:
        if (countsAsWord(newTokens[j])) ++result.inserted;
        appendOp(result.ops, WordOp::Kind::insert, newTokens[j]);
        ++j;
        break;
    }
  }
  appendOp(result.ops, WordOp::Kind::equal, oldText.substr(oldText.size() - suffix));
  return result;
}

}  // namespace drevalon

std::size_t std::hash<drevalon::WordOp>::operator()(const drevalon::WordOp& op) const noexcept {
  std::size_t seed = static_cast<std::size_t>(op.kind);
  const std::size_t h = std::hash<std::string>{}(drevalon::unicode::nfc(op.text));
  return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}
