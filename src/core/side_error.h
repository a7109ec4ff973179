// Failures that say which of the two items could not be read, and display-safe names for the
// texts that carry them.
//
//   try {
//     tree = XMLReader().readTree(bytes);
//   } catch (...) {
//     rethrowNamingSide(pair.a, true);  // "The Before file “a.xml” cannot be read: Not well-formed XML"
//   }
//   auto value = namingSide(pair.b, false, [&] { return parser.parse(bytes); });
//   displaySafeName("bad\x1Bname.json");  // "bad\x1Bname.json" with the escape shown as text
//
// A reader's own reason (a DrevalonError of an unreadable item, or any other error it throws) is
// given again inside a sentence naming the item's display name and its side, so a person can tell
// which of the two files is at fault; the reason is made display-safe too, as it may quote the
// file's own bytes. Errors that already say where they happened pass unchanged:
// cancellation, exhausted memory, file-system errors (they carry the path), a DrevalonError that
// names its item already, and one for an item that is not a file.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/comparison_item.h"
#include "core/drevalon_error.h"

namespace drevalon {

// `name` with its control characters (U+0000–U+001F, U+007F, U+0080–U+009F) written out as
// escapes ("\n", "\t", "\r", "\x1B", "\u0085"), so that a file name cannot break or colour a
// message. Invalid UTF-8 is shown as U+FFFD.
std::string displaySafeName(std::string_view name);

// "The Before file “<name>” cannot be read: <reason>" (or After), under the comparison locale,
// as an unreadable-item error that names its item.
DrevalonError unreadableSide(const ComparisonItem& item, bool before, const std::string& reason);

// The error for an item whose path is empty, which no system call should be asked about: its
// wording would be "Invalid argument" or "No such file or directory" about nothing shown.
DrevalonError emptyPathError();

// Called inside a catch block: throws the error being handled again, naming `item` and its side
// where it does not say where it happened yet (see above).
[[noreturn]] void rethrowNamingSide(const ComparisonItem& item, bool before);

// Runs `read`; a failure leaves naming `item` and its side.
template <class Read>
auto namingSide(const ComparisonItem& item, bool before, Read&& read) -> decltype(std::forward<Read>(read)()) {
  try {
    return std::forward<Read>(read)();
  } catch (...) {
    rethrowNamingSide(item, before);
  }
}

}  // namespace drevalon
