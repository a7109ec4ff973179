/*
 * Turns a reader's failure into one that names the item and its side. rethrowNamingSide sorts the
 * exception being handled: kinds that already say where they happened leave unchanged, and the
 * rest are rebuilt by unreadableSide into a localized sentence. That sentence carries both the
 * item's display name and the reason, each first passed through displaySafeName.
 */
#include "core/side_error.h"

#include <filesystem>
#include <new>

#include "core/localization.h"
#include "platform/cancellation.h"
#include "platform/unicode.h"

namespace drevalon {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

std::string displaySafeName(std::string_view name) {
  const std::string valid = unicode::sanitizeUTF8(name);
  std::string shown;
  shown.reserve(valid.size());
  // The input has been through sanitizeUTF8 first, so every byte from 0x80 up belongs to a valid
  // sequence; only a C2 lead byte followed by 80–9F is a C1 control, and every other multibyte
  // sequence is copied byte by byte.
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto c = static_cast<unsigned char>(valid[i]);
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      // Two hex digits from the byte's two halves: 0x1B gives kHex[1] and kHex[0xB], so the text
      // \x1B; 0x7F gives \x7F.
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 0xF];
    } else if (c == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
      // U+0080–U+009F, the C1 controls, are C2 80–C2 9F in UTF-8.
      const auto low = static_cast<unsigned char>(valid[++i]);
      shown += "\\u00";
      shown += kHex[low >> 4];
      shown += kHex[low & 0xF];
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

DrevalonError unreadableSide(const ComparisonItem& item, bool before, const std::string& reason) {
  const std::string name = displaySafeName(item.displayName());
  // A reason may quote the file's own bytes (a key, an element name): they are made safe as well.
  const std::string shownReason = displaySafeName(reason);
  return DrevalonError::unreadableNamedItem(drevalonLocalized(
      before ? coreResource("core.error.unreadableBefore", "The Before file \u201c%@\u201d cannot be read: %@",
                            {name, shownReason})
             : coreResource("core.error.unreadableAfter", "The After file \u201c%@\u201d cannot be read: %@",
                            {name, shownReason})));
}

DrevalonError emptyPathError() {
  return DrevalonError::unreadableNamedItem(drevalonLocalized(
      coreResource("core.error.emptyPath", "No file was given: the path is empty.")));
}

void rethrowNamingSide(const ComparisonItem& item, bool before) {
  try {
    // A bare throw rethrows the exception in flight, which is why this must be called from inside
    // a catch block.
    throw;
  } catch (const CancellationError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::filesystem::filesystem_error&) {
    throw;
  } catch (const DrevalonError& e) {
    // A DrevalonError of another kind, or one that already names its item, passes unchanged, so
    // nested namingSide calls wrap a reason only once.
    if (e.kind() != DrevalonError::Kind::unreadableItem || e.namesItem()) throw;
    throw unreadableSide(item, before, e.reason());
  } catch (const std::exception& e) {
    throw unreadableSide(item, before, e.what());
  }
}

}  // namespace drevalon
