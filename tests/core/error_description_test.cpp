/*
 * Tests errorDescription, which turns a caught exception into the text shown to a person.
 * Filesystem errors are rendered from their error code and path, in the current DrevalonLocale,
 * without the library's "filesystem error" wording or the name of the failing function. Other
 * exceptions pass their what() text through unchanged. describeFailure runs a body and returns the
 * description of whatever it throws.
 */
#include "core/error_description.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>
#include <string>

#include "core/comparison_item.h"
#include "core/drevalon_error.h"
#include "core/item_inspector.h"
#include "core/localization.h"
#include "platform/bookmark.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

namespace fs = std::filesystem;

// Only std::exception is caught; a body that throws nothing yields "(no error)", so the test fails
// by comparison instead of crashing.
std::string describeFailure(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    return errorDescription(e);
  }
  return "(no error)";
}

// A missing file used to reach the person as "filesystem error: makeBookmark: No such file or
// directory [/tmp/...]": an internal function name and the library's wording.
TEST(ErrorDescriptionTest, MissingFileNamesThePathAndTheReason) {
  test_support::TempDir dir;
  const fs::path missing = dir.path() / "a.txt";
  // Both makeBookmark and ComparisonItem::fromURL on the same missing path must produce the same
  // sentence.
  for (const auto& [name, body] : std::vector<std::pair<std::string, std::function<void()>>>{
           {"bookmark", [&] { makeBookmark(missing); }},
           {"item", [&] { ComparisonItem::fromURL(missing); }},
       }) {
    SCOPED_TRACE(name);
    EXPECT_EQ(describeFailure(body), "No such file: " + missing.string());
  }
}

TEST(ErrorDescriptionTest, ReasonsByErrorCode) {
  const fs::path path = "/data/b.csv";
  struct Row {
    int code;
    const char* text;
  };
  // Most codes give "<reason>: <path>"; EIO instead gives "Cannot read <path>: <reason>".
  for (const Row& row : {Row{ENOENT, "No such file: /data/b.csv"}, Row{EACCES, "Permission denied: /data/b.csv"},
                         Row{ENOTDIR, "A part of the path is not a folder: /data/b.csv"},
                         Row{EISDIR, "This is a folder, not a file: /data/b.csv"},
                         Row{EIO, "Cannot read /data/b.csv: The disk reported a read error"}}) {
    SCOPED_TRACE(row.text);
    // The error is built directly with the generic category, so no real file is needed and the
    // path need not exist.
    const fs::filesystem_error error("makeBookmark", path, std::error_code(row.code, std::generic_category()));
    const std::string text = errorDescription(error);
    EXPECT_EQ(text, row.text);
    EXPECT_EQ(text.find("makeBookmark"), std::string::npos);
    EXPECT_EQ(text.find("filesystem error"), std::string::npos);
  }
}

// The system's reason too, not only the sentence around it: the C library's wording is English.
TEST(ErrorDescriptionTest, TranslatedUnderTheComparisonLocale) {
  struct Row {
    fs::filesystem_error error;
    const char* german;
  };
  // The third row has no path, so only the translated reason remains.
  const std::vector<Row> rows = {
      {fs::filesystem_error("stat", fs::path("/tmp/a.txt"), std::make_error_code(std::errc::no_such_file_or_directory)),
       "Datei nicht gefunden: /tmp/a.txt"},
      {fs::filesystem_error("read", fs::path("/tmp/a.txt"), std::make_error_code(std::errc::io_error)),
       "/tmp/a.txt kann nicht gelesen werden: Der Datenträger meldete einen Lesefehler"},
      {fs::filesystem_error("read", std::make_error_code(std::errc::permission_denied)), "Zugriff verweigert"},
  };
  // The descriptions are collected first and the locale reset before any check, so the German
  // setting does not outlast this loop.
  DrevalonLocale::setCurrent(Locale("de"));
  std::vector<std::string> german;
  for (const Row& row : rows) german.push_back(errorDescription(row.error));
  DrevalonLocale::resetForTesting();
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(german[i], rows[i].german);
}

// A reader's own reason text is what the person sees, word for word.
TEST(ErrorDescriptionTest, ReasonTextsOfReadersStayExactly) {
  // Both a DrevalonError and a plain runtime_error pass their text through word for word.
  EXPECT_EQ(errorDescription(DrevalonError::unreadableItem("Not a decodable CSV file")), "Not a decodable CSV file");
  EXPECT_EQ(errorDescription(std::runtime_error("JSON parse error at byte 3: unexpected character")),
            "JSON parse error at byte 3: unexpected character");
}

}  // namespace
}  // namespace drevalon
