#include "folder/internal/error_text.h"

#include <cstdio>
#include <exception>

#include "core/drevalon_error.h"
#include "core/error_description.h"
#include "platform/unicode.h"

namespace drevalon::folder_internal {

std::string escapedControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          char escaped[5];
          std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string shownPath(const std::filesystem::path& path) { return escapedControls(unicode::sanitizeUTF8(path.string())); }

void throwFileError(std::error_code code, const std::filesystem::path& path, const char* side) {
  // Described here, from the escaped path, in the form "<reason>: <path>".
  const std::string described =
      path.empty() ? code.message() : fileErrorDescription(code, std::filesystem::path(shownPath(path)));
  throw DrevalonError::unreadableItem(described + " (" + side + ")");
}

void throwItemError(const std::string& reason, const char* side) {
  throw DrevalonError::unreadableItem(escapedControls(reason) + " (" + side + ")");
}

void rethrowNamingSide(const char* side) {
  try {
    throw;
  } catch (const std::filesystem::filesystem_error& error) {
    throwFileError(error.code(), error.path1(), side);
  } catch (const DrevalonError& error) {
    if (error.kind() != DrevalonError::Kind::unreadableItem) throw;
    throwItemError(error.reason(), side);
  }
}

}  // namespace drevalon::folder_internal
