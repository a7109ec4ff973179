#include "platform/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace drevalon {
namespace unicode {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// ICU takes int32_t lengths. Longer texts are handled in pieces of at most this many bytes,
// cut where no Unicode rule can join the two sides (see cutPoint).
constexpr std::size_t kMaxIcuPiece = std::size_t{1} << 30;

bool isAsciiByte(unsigned char c) { return c < 0x80; }

bool isAscii(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < n; ++i) {
    if (!isAsciiByte(p[i])) return false;
  }
  return true;
}

// Where a text longer than kMaxIcuPiece may be cut: before an ASCII space or control
// character found in the last quarter of the window (no composition, case context or
// cluster continues across such a character), else at the last scalar start.
std::size_t cutPoint(std::string_view s, std::size_t limit) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (std::size_t i = limit; i > limit - limit / 4; --i) {
    if (p[i] <= 0x20) return i;
  }
  std::size_t i = limit;
  while (i > 1 && (p[i] & 0xC0) == 0x80) --i;
  return i;
}

template <class F>
void forEachIcuPiece(std::string_view s, F&& f) {
  while (s.size() > kMaxIcuPiece) {
    std::size_t cut = cutPoint(s, kMaxIcuPiece);
    f(s.substr(0, cut));
    s.remove_prefix(cut);
  }
  f(s);
}

const icu::Normalizer2& nfcNormalizer() {
  static const icu::Normalizer2* instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || n == nullptr) throw std::runtime_error("ICU NFC data is not available");
    return n;
  }();
  return *instance;
}

icu::StringPiece piece(std::string_view s) {
  return icu::StringPiece(s.data(), static_cast<int32_t>(s.size()));
}

// A per-thread grapheme break iterator: opening one loads rules, so it is reused.
struct GraphemeIterator {
  UBreakIterator* iterator = nullptr;
  GraphemeIterator() {
    UErrorCode status = U_ZERO_ERROR;
    iterator = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_FAILURE(status)) iterator = nullptr;
  }
  ~GraphemeIterator() {
    if (iterator != nullptr) ubrk_close(iterator);
  }
  GraphemeIterator(const GraphemeIterator&) = delete;
  GraphemeIterator& operator=(const GraphemeIterator&) = delete;
};

UBreakIterator* graphemeIterator() {
  thread_local GraphemeIterator holder;
  if (holder.iterator == nullptr) throw std::runtime_error("ICU grapheme break rules are not available");
  return holder.iterator;
}

// What the fast paths need to know of one scalar. Scalars of Grapheme_Cluster_Break
// Other, Control, CR and LF are simple: no rule joins two simple scalars except CR LF, so
// the boundary between two of them is certain. Ill-formed bytes count as complex and are
// left to ICU, which reads them as U+FFFD just as decodeScalar does.
struct ClassifiedScalar {
  std::size_t length;
  char32_t scalar;
  int gcb;
  bool valid;
};

bool isAsciiControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

ClassifiedScalar classify(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) {
    const int gcb = c == '\r' ? U_GCB_CR : c == '\n' ? U_GCB_LF : isAsciiControl(c) ? U_GCB_CONTROL : U_GCB_OTHER;
    return {1, c, gcb, true};
  }
  const DecodedScalar d = decodeScalar(text.substr(i));
  if (!d.valid) return {d.length, d.scalar, U_GCB_OTHER, false};
  return {d.length, d.scalar, u_getIntPropertyValue(static_cast<UChar32>(d.scalar), UCHAR_GRAPHEME_CLUSTER_BREAK),
          true};
}

bool isSimple(const ClassifiedScalar& c) {
  return c.valid && (c.gcb == U_GCB_OTHER || c.gcb == U_GCB_CONTROL || c.gcb == U_GCB_CR || c.gcb == U_GCB_LF);
}

bool isExtending(const ClassifiedScalar& c) {
  return c.valid && (c.gcb == U_GCB_EXTEND || c.gcb == U_GCB_SPACING_MARK || c.gcb == U_GCB_ZWJ);
}

bool certainBoundary(const ClassifiedScalar& before, const ClassifiedScalar& after) {
  return isSimple(before) && isSimple(after) && !(before.gcb == U_GCB_CR && after.gcb == U_GCB_LF);
}

// A base that only the extend rules (marks, spacing marks, ZWJ) can continue: a letter or
// sign of the scripts before Devanagari that is not an emoji. Below U+0900 there are no
// Indic consonants, so no conjunct rule applies, and after such a base followed by its
// marks the rules always break.
bool isPlainBase(const ClassifiedScalar& c) {
  return c.valid && c.gcb == U_GCB_OTHER && c.scalar < 0x900 &&
         !u_hasBinaryProperty(static_cast<UChar32>(c.scalar), UCHAR_EXTENDED_PICTOGRAPHIC);
}

// Calls f(start, end) for each cluster in order until f returns false. Clusters around
// certain boundaries, and plain bases with their marks, are split directly; every other
// stretch goes through ICU over a UTF-8 UText (no UTF-16 copy). Stretches start and end at
// certain boundaries, and no grapheme rule looks back across one (the emoji ZWJ rule and
// the regional-indicator pairing only look back over complex scalars), so ICU places the
// same boundaries inside a stretch as it would in the whole text.
template <class F>
void forEachGrapheme(std::string_view text, F&& f) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  // The classification of the scalar at `aheadAt`, kept from the previous step.
  ClassifiedScalar ahead{};
  std::size_t aheadAt = SIZE_MAX;
  while (i < n) {
    if (isAsciiByte(s[i]) && (i + 1 == n || isAsciiByte(s[i + 1]))) {
      const std::size_t end = (s[i] == '\r' && i + 1 < n && s[i + 1] == '\n') ? i + 2 : i + 1;
      if (!f(i, end)) return;
      i = end;
      continue;
    }
    const ClassifiedScalar current = aheadAt == i ? ahead : classify(text, i);
    if (isSimple(current)) {
      const std::size_t next = i + current.length;
      if (next == n) {
        f(i, n);
        return;
      }
      const ClassifiedScalar following = classify(text, next);
      if (current.gcb == U_GCB_CR && following.gcb == U_GCB_LF) {
        if (!f(i, next + 1)) return;
        i = next + 1;
        continue;
      }
      if (isSimple(following)) {
        if (!f(i, next)) return;
        i = next;
        ahead = following;
        aheadAt = next;
        continue;
      }
      if (isPlainBase(current) && isExtending(following)) {
        std::size_t end = next + following.length;
        while (end < n) {
          const ClassifiedScalar mark = classify(text, end);
          if (!isExtending(mark)) break;
          end += mark.length;
        }
        if (!f(i, end)) return;
        i = end;
        continue;
      }
    }
    std::size_t stop = i + current.length;
    ClassifiedScalar previous = current;
    // A stretch of a gigabyte without a certain boundary is cut at a scalar start.
    while (stop < n && stop - i < kMaxIcuPiece) {
      const ClassifiedScalar at = classify(text, stop);
      if (certainBoundary(previous, at)) break;
      previous = at;
      stop += at.length;
    }

    UBreakIterator* bi = graphemeIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText ut = UTEXT_INITIALIZER;
    utext_openUTF8(&ut, text.data() + i, static_cast<int64_t>(stop - i), &status);
    ubrk_setUText(bi, &ut, &status);
    bool keepGoing = true;
    if (U_SUCCESS(status)) {
      const auto length = static_cast<int32_t>(stop - i);
      int32_t last = ubrk_first(bi);
      for (int32_t b = ubrk_next(bi); b != UBRK_DONE && keepGoing; b = ubrk_next(bi)) {
        if (b <= last || b > length) break;
        keepGoing = f(i + static_cast<std::size_t>(last), i + static_cast<std::size_t>(b));
        last = b;
      }
      if (keepGoing && last >= 0 && last < length) {
        // Defensive: never leave bytes out, whatever the iterator reported.
        keepGoing = f(i + static_cast<std::size_t>(last), stop);
      }
    } else {
      // Without ICU's answer, each byte stands alone rather than being lost.
      for (std::size_t k = i; k < stop && keepGoing; ++k) keepGoing = f(k, k + 1);
    }
    utext_close(&ut);
    if (!keepGoing) return;
    i = stop;
  }
}

template <class Map>
std::string caseMapped(std::string_view text, Map&& map, char (*asciiMap)(char)) {
  if (isAscii(text)) {
    std::string out(text);
    for (char& c : out) c = asciiMap(c);
    return out;
  }
  std::string clean = isValidUTF8(text) ? std::string(text) : sanitizeUTF8(text);
  std::string out;
  out.reserve(clean.size());
  forEachIcuPiece(clean, [&](std::string_view part) {
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    map(part, sink, status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU case mapping failed");
  });
  return out;
}

char asciiToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char asciiToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

template <class InSet>
std::string trimmed(std::string_view text, InSet&& inSet) {
  std::size_t pos = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  bool found = false;
  while (pos < text.size()) {
    DecodedScalar d = decodeScalar(text.substr(pos));
    if (!inSet(d.scalar)) {
      if (!found) start = pos;
      found = true;
      end = pos + d.length;
    }
    pos += d.length;
  }
  if (!found) return {};
  return std::string(text.substr(start, end - start));
}

}  // namespace

DecodedScalar decodeScalar(std::string_view text) {
  if (text.empty()) return {kReplacement, 0, false};
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char lead = p[0];
  if (lead < 0x80) return {lead, 1, true};
  // Well-formed sequences (Unicode table 3-7): the allowed range of the second byte
  // depends on the lead; every later byte is 80..BF.
  std::size_t trail;
  char32_t scalar;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1;
    scalar = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2;
    scalar = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3;
    scalar = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {kReplacement, 1, false};
  }
  // The maximal subpart: the lead plus every byte that still fits; it becomes one U+FFFD.
  for (std::size_t k = 1; k <= trail; ++k) {
    if (k >= text.size()) return {kReplacement, k, false};
    const unsigned char b = p[k];
    if (b < low || b > high) return {kReplacement, k, false};
    low = 0x80;
    high = 0xBF;
    scalar = (scalar << 6) | (b & 0x3F);
  }
  return {scalar, trail + 1, true};
}

void appendUTF8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool isValidUTF8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    if (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    DecodedScalar d = decodeScalar(text.substr(i));
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

std::string sanitizeUTF8(std::string_view text) {
  if (isValidUTF8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t i = 0;
  while (i < text.size()) {
    DecodedScalar d = decodeScalar(text.substr(i));
    if (d.valid) {
      out.append(text.data() + i, d.length);
    } else {
      appendUTF8(out, kReplacement);
    }
    i += d.length;
  }
  return out;
}

std::string nfc(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  std::string clean = isValidUTF8(text) ? std::string(text) : sanitizeUTF8(text);
  const icu::Normalizer2& normalizer = nfcNormalizer();
  if (clean.size() <= kMaxIcuPiece) {
    UErrorCode status = U_ZERO_ERROR;
    if (normalizer.isNormalizedUTF8(piece(clean), status) && U_SUCCESS(status)) return clean;
  }
  std::string out;
  out.reserve(clean.size());
  forEachIcuPiece(clean, [&](std::string_view part) {
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    normalizer.normalizeUTF8(0, piece(part), sink, nullptr, status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU normalisation failed");
  });
  return out;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (isAscii(a) && isAscii(b)) return false;
  return nfc(a) == nfc(b);
}

std::vector<std::string_view> graphemes(std::string_view text) {
  std::vector<std::string_view> out;
  forEachGrapheme(text, [&](std::size_t start, std::size_t end) {
    out.push_back(text.substr(start, end - start));
    return true;
  });
  return out;
}

std::size_t graphemeCount(std::string_view text) {
  std::size_t count = 0;
  forEachGrapheme(text, [&](std::size_t, std::size_t) {
    ++count;
    return true;
  });
  return count;
}

std::string prefixGraphemes(std::string_view text, std::size_t n) {
  if (n == 0) return {};
  std::size_t taken = 0;
  std::size_t end = 0;
  forEachGrapheme(text, [&](std::size_t, std::size_t clusterEnd) {
    end = clusterEnd;
    return ++taken < n;
  });
  return std::string(text.substr(0, end));
}

char32_t firstScalar(std::string_view cluster) { return decodeScalar(cluster).scalar; }

bool isLetter(std::string_view cluster) {
  char32_t c = firstScalar(cluster);
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool isNumber(std::string_view cluster) {
  char32_t c = firstScalar(cluster);
  if (c < 0x80) return c >= '0' && c <= '9';
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isWhitespace(std::string_view cluster) {
  char32_t c = firstScalar(cluster);
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool isNewline(std::string_view cluster) {
  char32_t c = firstScalar(cluster);
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isInWhitespaces(char32_t scalar) {
  if (scalar == 0x09 || scalar == 0x20) return true;
  if (scalar < 0x80 || scalar > 0x10FFFF) return false;
  return u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

bool isInWhitespacesAndNewlines(char32_t scalar) {
  return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029 ||
         isInWhitespaces(scalar);
}

std::string trimmingWhitespacesAndNewlines(std::string_view text) {
  return trimmed(text, [](char32_t c) { return isInWhitespacesAndNewlines(c); });
}

std::string trimmingWhitespaces(std::string_view text) {
  return trimmed(text, [](char32_t c) { return isInWhitespaces(c); });
}

std::string lowercased(std::string_view text) {
  return caseMapped(
      text,
      [](std::string_view part, icu::ByteSink& sink, UErrorCode& status) {
        // "" is the root locale: no Turkish, Lithuanian or other language rules.
        icu::CaseMap::utf8ToLower("", 0, piece(part), sink, nullptr, status);
      },
      asciiToLower);
}

std::string uppercased(std::string_view text) {
  return caseMapped(
      text,
      [](std::string_view part, icu::ByteSink& sink, UErrorCode& status) {
        icu::CaseMap::utf8ToUpper("", 0, piece(part), sink, nullptr, status);
      },
      asciiToUpper);
}

int compareCodePoints(std::string_view a, std::string_view b) {
  int r;
  if (isAscii(a) && isAscii(b)) {
    r = a.compare(b);
  } else {
    r = std::string_view(nfc(a)).compare(nfc(b));
  }
  return (r > 0) - (r < 0);
}

}  // namespace unicode

std::string displayNameForPath(const std::filesystem::path& path) {
  std::string_view s = path.native();
  while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);
  if (s == "/") return "/";
  std::size_t slash = s.rfind('/');
  std::string_view name = slash == std::string_view::npos ? s : s.substr(slash + 1);
  return unicode::sanitizeUTF8(name);
}

}  // namespace drevalon
