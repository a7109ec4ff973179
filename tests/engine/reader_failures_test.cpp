// A file that its format's reader refuses ends the comparison with an error that names the file
// and its side, through the assembled engine, for every reader of text-like and structured files;
// one taken for text that is no text is compared as bytes instead.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "core/comparison_item.h"
#include "core/localization.h"
#include "engine/default_engine.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

class ReaderFailuresTest : public ::testing::Test {
 protected:
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }

  std::filesystem::path write(const std::string& name, std::string_view bytes) {
    const std::filesystem::path path = dir.path() / name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // The error the comparison of the two files ends with; nothing when it gives a verdict.
  std::optional<std::string> failureOf(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto stream = service->compare(ComparisonItem::fromURL(a), ComparisonItem::fromURL(b), ComparisonOptions{});
    try {
      while (auto event = stream.next()) {
      }
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::nullopt;
  }

  test_support::TempDir dir;
  std::unique_ptr<CompareService> service = DefaultEngine::make(std::nullopt);
};

struct BrokenCase {
  std::string extension;
  std::string good;     // a readable file of the format
  std::string broken;   // the smallest file its reader refuses
  std::string reason;   // what the reader says about it
  std::string goodExtension = {};  // when the readable side is of another format (.docx against text)
};

TEST_F(ReaderFailuresTest, ABrokenSideIsNamedWithItsSideInEveryReader) {
  using namespace std::string_literals;
  const BrokenCase cases[] = {
      {".json", R"({"a": 1})", R"({"a": [1,})", "JSON parse error at byte 9: unexpected character"},
      {".plist", "<plist><dict/></plist>", "bplist00",
       "Cannot read the binary property list: the file is too short to hold a trailer"},
      {".xml", "<a/>", "<a><b></a>", "Not well-formed XML"},
      {".yaml", "a: 1\n", "a: \xFF\n", "Not UTF-8 YAML"},
      {".md", "# T\n", "# \xFF\n", "Not UTF-8 Markdown"},
      // An empty ZIP archive: a .docx without its document part, compared with a text file.
      {".docx", "hello\n", "PK\x05\x06"s + std::string(18, '\0'), "No document part inside the .docx", ".txt"},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.extension);
    const std::string goodExtension = c.goodExtension.empty() ? c.extension : c.goodExtension;
    const std::filesystem::path good = write("good" + goodExtension, c.good);
    const std::filesystem::path broken = write("broken" + c.extension, c.broken);
    for (const bool brokenBefore : {true, false}) {
      const std::optional<std::string> error = brokenBefore ? failureOf(broken, good) : failureOf(good, broken);
      ASSERT_TRUE(error);
      const std::string expected = std::string(brokenBefore ? "The Before file" : "The After file") +
                                   " \u201cbroken" + c.extension + "\u201d cannot be read: " + c.reason;
      EXPECT_EQ(error->rfind(expected, 0), 0u) << *error;
    }
  }
}

// A file taken for text whose bytes are no text is no broken file: it is compared as bytes.
TEST_F(ReaderFailuresTest, AFileTakenForTextThatIsNoTextIsComparedAsBytes) {
  using namespace std::string_literals;
  // Random bytes whose first 262 hold no NUL: taken for text by their start.
  std::string noText = "\x25\xC3\x92\x76"s + std::string(258, 'x') + "\0\xFF\x13\x80"s;
  const std::filesystem::path binary = write("a.bin", noText);
  const std::filesystem::path text = write("b.bin", "hello\n");
  noText.back() = '\x81';
  const std::filesystem::path otherBinary = write("c.bin", noText);
  for (const auto& [a, b] : {std::pair{binary, text}, std::pair{text, binary}, std::pair{binary, otherBinary}}) {
    SCOPED_TRACE(a.filename().string() + " against " + b.filename().string());
    EXPECT_EQ(failureOf(a, b), std::nullopt);
    const Verdict verdict = service->verdict(ComparisonItem::fromURL(a), ComparisonItem::fromURL(b), {});
    EXPECT_EQ(verdict.result.comparatorID.rawValue(), "generic");
    EXPECT_FALSE(verdict.result.identical);
  }
}

TEST_F(ReaderFailuresTest, ControlCharactersInTheNameAreShownAsEscapes) {
  const std::filesystem::path good = write("good.json", "{}");
  const std::filesystem::path broken = write("bad\x1B[31m\nred\t\x7F.json", "{");
  const std::optional<std::string> error = failureOf(good, broken);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->rfind("The After file \u201cbad\\x1B[31m\\nred\\t\\x7F.json\u201d cannot be read: JSON", 0), 0u)
      << *error;
  for (const char c : *error) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << *error;
}

}  // namespace
}  // namespace drevalon
