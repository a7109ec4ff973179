// The text a person sees for a failed comparison: it names the item and says what went wrong in
// plain words, under the comparison locale.
//
// File-system errors are described from their error code and path, never from their internal
// wording ("filesystem error: <function>: ..."); every other error keeps its own reason text, so
// a reader's message such as "JSON parse error at byte 3: ..." reaches the person unchanged.
//
//   try { ... } catch (const std::exception& e) { show(errorDescription(e)); }
//   // "No such file: /tmp/a.txt"
#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

namespace drevalon {

std::string errorDescription(const std::exception& error);

// The description of a failed file-system operation on `path`.
std::string fileErrorDescription(std::error_code code, const std::filesystem::path& path);

// The reason of `code` alone, under the comparison locale: the core table's text for an error
// number, the category's own message for any other error.
std::string errorReason(std::error_code code);

}  // namespace drevalon
