// TextEncoding: which character encoding a text file was decoded with, and the names shown for it.
//
// An encoding is identified by its IANA name as ICU knows it ("UTF-8", "UTF-16LE", "Shift_JIS").
// `shortName` gives the compact name used in change summaries ("UTF-16LE", "Windows-1251"); encodings
// outside that table get their display name ("Japanese (Shift JIS)"), translated through the text
// module's string tables.
//
//   TextEncoding e = TextEncoding::utf16LittleEndian();
//   shortName(e);                                   // "UTF-16LE"
//   shortName(TextEncoding::named("Shift_JIS"));    // "Japanese (Shift JIS)" in English
//   TextEncoding::legacyEncodings();                // the encodings detection may choose
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace drevalon {

class TextEncoding {
 public:
  // The Unicode forms; the reader reports every valid UTF-8 file without a mark as UTF-8, ASCII included.
  static TextEncoding utf8() { return TextEncoding("UTF-8"); }
  static TextEncoding utf16BigEndian() { return TextEncoding("UTF-16BE"); }
  static TextEncoding utf16LittleEndian() { return TextEncoding("UTF-16LE"); }
  static TextEncoding utf32BigEndian() { return TextEncoding("UTF-32BE"); }
  static TextEncoding utf32LittleEndian() { return TextEncoding("UTF-32LE"); }
  // Byte-order-independent forms: never produced by the reader, named by their display names.
  static TextEncoding utf16() { return TextEncoding("UTF-16"); }
  static TextEncoding utf32() { return TextEncoding("UTF-32"); }
  static TextEncoding ascii() { return TextEncoding("US-ASCII"); }
  static TextEncoding isoLatin1() { return TextEncoding("ISO-8859-1"); }
  static TextEncoding windowsCP1251() { return TextEncoding("windows-1251"); }
  static TextEncoding windowsCP1252() { return TextEncoding("windows-1252"); }

  // An encoding by its IANA name, exactly as given (no alias resolution).
  static TextEncoding named(std::string name) { return TextEncoding(std::move(name)); }

  // The single-byte and multi-byte legacy encodings that encoding detection may report, in a fixed
  // order: the Latin, Cyrillic, Greek, Turkish, Hebrew and Arabic ISO and Windows code pages, KOI8-R,
  // and the East Asian Shift_JIS, EUC-JP, GB18030, Big5 and EUC-KR.
  static const std::vector<TextEncoding>& legacyEncodings();

  const std::string& name() const { return name_; }

  friend bool operator==(const TextEncoding&, const TextEncoding&) = default;

 private:
  explicit TextEncoding(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

// The name shown in summaries and details: "UTF-8", "UTF-16BE", "UTF-16LE", "UTF-32BE", "UTF-32LE",
// "ASCII", "ISO-8859-1", "Windows-1251", "Windows-1252"; any other encoding gets its display name.
std::string shortName(const TextEncoding& encoding);

// The display name of an encoding in the system language ("Cyrillic (Windows)"); the IANA name for
// an encoding the module does not describe.
std::string localizedName(const TextEncoding& encoding);

}  // namespace drevalon
