/*
 * Tests how errors from reading one side of a comparison are shown. displaySafeName escapes
 * control characters in item names. namingSide wraps a reader's failure with the side and the
 * escaped name, and lets other errors through. Empty paths and file errors get messages of their
 * own. The fixture fixes the locale to English so that message text compares exactly.
 */
#include "core/side_error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/comparison_item.h"
#include "core/error_description.h"
#include "core/item_inspector.h"
#include "core/localization.h"
#include "platform/cancellation.h"

namespace drevalon {
namespace {

class SideErrorTest : public ::testing::Test {
 protected:
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }

  // This is an in-memory item with no bytes, for tests where only its name matters.
  static ComparisonItem named(const std::string& name) {
    return ComparisonItem(UUID::random(), ComparisonItem::Source::inMemory({}, name), UTType::json(), name);
  }
};

TEST_F(SideErrorTest, DisplaySafeNamesEscapeEveryControlCharacter) {
  struct Case {
    std::string name, shown;
  };
  const Case cases[] = {
      {"plain name.json", "plain name.json"},
      {"caf\u00E9 \u65E5\u672C.txt", "caf\u00E9 \u65E5\u672C.txt"},
      {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1B[31mred\x7F", "\\x1B[31mred\\x7F"},
      {"next\u0085line\u009F", "next\\u0085line\\u009F"},  // C1 controls
      {"\u00A0kept", "\u00A0kept"},                         // U+00A0 is C2 A0: no control
      {"bad\xFF", "bad\uFFFD"},                             // invalid UTF-8
  };
  // The streamed text shows which expected name failed.
  for (const Case& c : cases) EXPECT_EQ(displaySafeName(c.name), c.shown) << c.shown;
}

TEST_F(SideErrorTest, AReadersFailureIsNamedWithItsSideAndOthersPassUnchanged) {
  // The name holds an ESC byte, so every message must show it as \x1B.
  const ComparisonItem item = named("a\x1B.json");
  // before selects "Before" or "After". The helper checks that the caught error is an
  // unreadableItem that names the item, and returns its message, or "none" if nothing was thrown.
  auto failureOf = [&](bool before, auto&& thrower) -> std::string {
    try {
      // The body returns 0 after throwing so that namingSide has a result type.
      namingSide(item, before, [&] { thrower(); return 0; });
    } catch (const DrevalonError& e) {
      EXPECT_EQ(e.kind(), DrevalonError::Kind::unreadableItem);
      EXPECT_TRUE(e.namesItem());
      return e.what();
    }
    return "none";
  };
  EXPECT_EQ(failureOf(true, [] { throw DrevalonError::unreadableItem("Not well-formed XML"); }),
            "The Before file \u201ca\\x1B.json\u201d cannot be read: Not well-formed XML");
  // A std::runtime_error is wrapped the same way, and control characters in its message are
  // escaped too.
  EXPECT_EQ(failureOf(false, [] { throw std::runtime_error("JSON parse error at byte 3: \x01"); }),
            "The After file \u201ca\\x1B.json\u201d cannot be read: JSON parse error at byte 3: \\x01");
  // Already named: never named twice.
  EXPECT_EQ(failureOf(false, [] { throw DrevalonError::unreadableNamedItem("The Before file \u201cx\u201d is bad"); }),
            "The Before file \u201cx\u201d is bad");

  // Errors that say where they happened, or are no failure of the file, pass as they are.
  EXPECT_THROW(namingSide(item, true, []() -> int { throw CancellationError(); }), CancellationError);
  EXPECT_THROW(namingSide(item, true, []() -> int { throw std::bad_alloc(); }), std::bad_alloc);
  // A filesystem_error carries its own path, so it passes unwrapped.
  EXPECT_THROW(namingSide(item, true,
                          []() -> int {
                            throw std::filesystem::filesystem_error(
                                "cannot read file", "/x/a.json", std::make_error_code(std::errc::io_error));
                          }),
               std::filesystem::filesystem_error);
  try {
    // A notAFileItem error keeps its kind instead of becoming unreadableItem.
    namingSide(item, true, []() -> int { throw DrevalonError::notAFileItem(); });
    FAIL();
  } catch (const DrevalonError& e) {
    EXPECT_EQ(e.kind(), DrevalonError::Kind::notAFileItem);
  }
  // When the body does not throw, its value is returned.
  EXPECT_EQ(namingSide(item, true, [] { return 7; }), 7);
}

TEST_F(SideErrorTest, AnEmptyPathIsRefusedByItsOwnMessage) {
  const std::string message = "No file was given: the path is empty.";
  try {
    ComparisonItem::fromURL("");
    FAIL();
  } catch (const DrevalonError& e) {
    EXPECT_EQ(errorDescription(e), message);
  }
  // An item built around an empty path is refused wherever it is read, by the same message.
  const ComparisonItem empty(UUID::random(), ComparisonItem::Source::url(""), UTType::data(), "");
  // Unary plus turns each captureless lambda into a function pointer, so the initializer list has
  // a single element type.
  for (auto read : {+[](const ComparisonItem& i) { ItemInspector::summary(i); },
                    +[](const ComparisonItem& i) { ItemInspector::data(i); },
                    +[](const ComparisonItem& i) { ItemInspector::sha256(i); }}) {
    try {
      read(empty);
      FAIL();
    } catch (const DrevalonError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
  // The same error under the Japanese locale, which is then set back to English.
  DrevalonLocale::setCurrent(Locale("ja"));
  EXPECT_EQ(std::string(emptyPathError().what()), "ファイルが指定されていません: パスが空です。");
  DrevalonLocale::setCurrent(Locale("en"));
}

TEST_F(SideErrorTest, FileErrorsShowControlCharactersInThePathAsEscapes) {
  // The newline in the path is shown as the escape \n.
  EXPECT_EQ(fileErrorDescription(std::make_error_code(std::errc::no_such_file_or_directory), "/tmp/a\nb"),
            "No such file: /tmp/a\\nb");
}

}  // namespace
}  // namespace drevalon
