/*
 * Maps TextEncoding values to the names shown for them. shortName checks a fixed table of nine
 * encodings by equality and otherwise falls back to localizedName, which looks the encoding's name
 * up in kDisplayNames and asks the text bundle for the key "text.encoding.<name>", passing the
 * English display name along. An encoding absent from kDisplayNames keeps its raw name.
 * legacyEncodings builds its list once, on first call, and hands out the same vector afterwards.
 */
#include "text/text_encoding.h"

#include <array>
#include <utility>

#include "text/internal/text_bundle.h"

namespace drevalon {

namespace {

// Pairs the name matched against TextEncoding::name() with the English text passed to the bundle.
struct DisplayName {
  const char* encoding;
  const char* english;
};

// Display names of the encodings the module knows; translated under the key "text.encoding.<name>".
constexpr std::array<DisplayName, 28> kDisplayNames{{
    {"UTF-8", "Unicode (UTF-8)"},
    {"UTF-16", "Unicode (UTF-16)"},
    {"UTF-16BE", "Unicode (UTF-16BE)"},
    {"UTF-16LE", "Unicode (UTF-16LE)"},
    {"UTF-32", "Unicode (UTF-32)"},
    {"UTF-32BE", "Unicode (UTF-32BE)"},
    {"UTF-32LE", "Unicode (UTF-32LE)"},
    {"US-ASCII", "Western (ASCII)"},
    {"ISO-8859-1", "Western (ISO Latin 1)"},
    {"ISO-8859-2", "Central European (ISO Latin 2)"},
    {"ISO-8859-5", "Cyrillic (ISO 8859-5)"},
    {"ISO-8859-6", "Arabic (ISO 8859-6)"},
    {"ISO-8859-7", "Greek (ISO 8859-7)"},
    {"ISO-8859-8", "Hebrew (ISO 8859-8)"},
    {"ISO-8859-9", "Turkish (ISO Latin 5)"},
    {"windows-1250", "Central European (Windows Latin 2)"},
    {"windows-1251", "Cyrillic (Windows)"},
    {"windows-1252", "Western (Windows Latin 1)"},
    {"windows-1253", "Greek (Windows)"},
    {"windows-1254", "Turkish (Windows Latin 5)"},
    {"windows-1255", "Hebrew (Windows)"},
    {"windows-1256", "Arabic (Windows)"},
    {"KOI8-R", "Cyrillic (KOI8-R)"},
    {"Shift_JIS", "Japanese (Shift JIS)"},
    {"EUC-JP", "Japanese (EUC)"},
    {"GB18030", "Chinese (GB 18030)"},
    {"Big5", "Traditional Chinese (Big 5)"},
    {"EUC-KR", "Korean (EUC)"},
}};

}  // namespace

const std::vector<TextEncoding>& TextEncoding::legacyEncodings() {
  // A function-local static built by a lambda, so initialisation runs once even with concurrent
  // first calls.
  static const std::vector<TextEncoding> list = [] {
    std::vector<TextEncoding> encodings;
    for (const char* name : {"ISO-8859-1", "windows-1252", "ISO-8859-2", "windows-1250", "ISO-8859-5", "windows-1251",
                             "KOI8-R", "ISO-8859-7", "windows-1253", "ISO-8859-9", "windows-1254", "ISO-8859-8",
                             "windows-1255", "ISO-8859-6", "windows-1256", "Shift_JIS", "EUC-JP", "GB18030", "Big5",
                             "EUC-KR"}) {
      encodings.push_back(TextEncoding(name));
    }
    return encodings;
  }();
  return list;
}

std::string shortName(const TextEncoding& encoding) {
  // Some short names differ from the encoding's own name: US-ASCII shows as "ASCII", windows-1251
  // as "Windows-1251".
  static const std::array<std::pair<TextEncoding, const char*>, 9> table{{
      {TextEncoding::utf8(), "UTF-8"},
      {TextEncoding::utf16BigEndian(), "UTF-16BE"},
      {TextEncoding::utf16LittleEndian(), "UTF-16LE"},
      {TextEncoding::utf32BigEndian(), "UTF-32BE"},
      {TextEncoding::utf32LittleEndian(), "UTF-32LE"},
      {TextEncoding::ascii(), "ASCII"},
      {TextEncoding::isoLatin1(), "ISO-8859-1"},
      {TextEncoding::windowsCP1251(), "Windows-1251"},
      {TextEncoding::windowsCP1252(), "Windows-1252"},
  }};
  for (const auto& [known, name] : table) {
    if (known == encoding) return name;
  }
  // For example Shift_JIS is not in the table and gets its display name.
  return localizedName(encoding);
}

std::string localizedName(const TextEncoding& encoding) {
  for (const DisplayName& entry : kDisplayNames) {
    // Exact, case-sensitive comparison: "utf-8" would not match "UTF-8" and falls through to the
    // raw name.
    if (encoding.name() == entry.encoding) {
      return text_bundle::resource(std::string("text.encoding.") + entry.encoding, entry.english).resolved();
    }
  }
  return encoding.name();
}

}  // namespace drevalon
