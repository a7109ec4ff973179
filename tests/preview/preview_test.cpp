// The report preview plug-in, loaded from the build tree as the hosts load it, and the two hosts
// run as programs.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QEventLoop>
#include <QImage>
#include <QPalette>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/decoding_error.h"
#include "core/localization.h"
#include "engine/report/verdict_report.h"
#include "preview/json_string_caps.h"
#include "preview/host_options.h"
#include "preview/preview_loader.h"
#include "preview/preview_report_reader.h"
#include "test_support/hang_bound.h"
#include "test_support/offscreen_application.h"
#include "test_support/temp_dir.h"

namespace drevalon::preview {
namespace {

// Registers the environment with GoogleTest, which takes ownership and sets it up before the first
// test; the variable exists only so the call runs during static initialization.
const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new test_support::OffscreenApplication("drevalon_preview_tests"));

// One change with every field the readers need; only the summary varies between calls.
nlohmann::json change(const std::string& summary) {
  return {{"kind", "text.line"},
          {"category", "content"},
          {"impact", 2},
          {"confidence", 2},
          {"summary", summary},
          {"details", nlohmann::json::array({{{"name", "line"}, {"old", "a"}, {"new", "b"}}})}};
}

// changeCount sets both the changes, numbered from 1, and the identical flag. itemB has no
// byteSize, so every test built from this also shows the field may be absent.
nlohmann::json report(const std::string& headline, std::vector<std::string> reasons, int changeCount,
                      const std::string& nameA = "before.txt", const std::string& nameB = "after.txt") {
  nlohmann::json changes = nlohmann::json::array();
  for (int i = 1; i <= changeCount; ++i) changes.push_back(change("Change " + std::to_string(i) + "."));
  return {{"formatVersion", 1},
          {"headline", headline},
          {"confidence", "certain"},
          {"comparator", "text"},
          {"identical", changeCount == 0},
          {"truncated", false},
          {"elapsedSeconds", 0.25},
          {"reasoning", reasons},
          {"itemA", {{"name", nameA}, {"contentType", "public.plain-text"}, {"byteSize", 10}}},
          {"itemB", {{"name", nameB}, {"contentType", "public.plain-text"}}},
          {"changes", changes}};
}

// Each test gets a freshly loaded controller; a load failure is recorded without aborting, which
// is why the tests that use it start with ASSERT_TRUE(controller_), while the tests of host
// programs do not need it.
class Preview : public ::testing::Test {
 protected:
  Preview() {
    QString problem;
    controller_ = loadPreviewController(&problem);
    if (!controller_) ADD_FAILURE() << "plug-in not loaded: " << problem.toStdString();
    else controller_->loadView();
  }

  // Written in binary mode, so the bytes land exactly as given; the path is returned for prepare.
  std::string write(const std::string& name, const std::string& bytes) {
    const auto path = dir_.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  // Pretty-printed with an indent of 2, so the report is not on one line.
  std::string write(const std::string& name, const nlohmann::json& json) { return write(name, json.dump(2)); }

  // Prepares the preview and waits for the completion; true when it came without an error.
  std::optional<PreviewError> prepare(const std::string& path) {
    // Returns the error handed to the completion, or nothing when it reported success.
    std::optional<PreviewError> result;
    bool called = false;
    QEventLoop loop;
    // The callback captures the locals by reference and quits the local loop once it has stored
    // the result.
    controller_->preparePreviewOfFile(QString::fromStdString(path), [&](std::optional<PreviewError> error) {
      result = std::move(error);
      called = true;
      loop.quit();
    });
    // A bound of 20 seconds, so a completion that never comes ends the wait and the expectation
    // below reports it.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    // The completion may run before this point; quit() on a loop that is not running has no
    // effect, so entering exec then would wait out the whole timer.
    if (!called) loop.exec();
    EXPECT_TRUE(called) << "the completion was never called";
    return result;
  }

  // The document's plain text, which the layout tests compare character by character.
  QString text() const { return controller_->textView()->document()->toPlainText(); }
  QTextCharFormat formatAt(int position) const {
    QTextCursor cursor(controller_->textView()->document());
    cursor.setPosition(position + 1);  // the format of the character before the cursor
    return cursor.charFormat();
  }

  test_support::TempDir dir_;
  // Declared after dir_, so it is destroyed first, before the directory and its files are removed.
  std::unique_ptr<PreviewingController> controller_;
};

// The view is the text edit itself, sized 640 by 480 with a 20-pixel document margin and a
// permanent vertical scroll bar.
TEST_F(Preview, TheViewIsAReadOnlyScrollingTextOf640By480) {
  ASSERT_TRUE(controller_);
  QTextEdit* view = controller_->textView();
  EXPECT_EQ(controller_->view(), view);
  EXPECT_EQ(view->size(), QSize(640, 480));
  EXPECT_TRUE(view->isReadOnly());
  EXPECT_EQ(view->document()->documentMargin(), 20);
  EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_TRUE(text().isEmpty());
}

// With no reasons and no changes only the headline, a blank line, the "A → B" names line and one
// more blank line are shown.
TEST_F(Preview, NoReasonsAndNoChangesShowHeadlineAndItemsOnly) {
  ASSERT_TRUE(controller_);
  EXPECT_FALSE(prepare(write("r.drevalon", report("The files are identical.", {}, 0))).has_value());
  EXPECT_EQ(text(), QStringLiteral("The files are identical.\n\nbefore.txt \u2192 after.txt\n\n"));
}

TEST_F(Preview, OneChangeWithReasons) {
  ASSERT_TRUE(controller_);
  // Reasons come as bullet lines after the names, then a blank line, the count line and the
  // changes indented with a dash.
  EXPECT_FALSE(prepare(write("r.drevalon", report("One word changed.", {"Same length.", "One edit."}, 1))).has_value());
  EXPECT_EQ(text(), QStringLiteral("One word changed.\n\nbefore.txt \u2192 after.txt\n\n"
                                   "\u2022 Same length.\n\u2022 One edit.\n"
                                   "\n1 change(s):\n"
                                   "  \u2013 Change 1.\n"));
}

// With empty names the names line is just " → "; with no reasons, the blank line after the names
// is followed directly by the blank line before the count, giving three line breaks in a row.
TEST_F(Preview, ChangesWithoutReasonsLeaveTwoEmptyLinesBeforeTheCount) {
  ASSERT_TRUE(controller_);
  EXPECT_FALSE(prepare(write("r.drevalon", report("H", {}, 2, "", ""))).has_value());
  EXPECT_EQ(text(), QStringLiteral("H\n\n \u2192 \n\n\n2 change(s):\n  \u2013 Change 1.\n  \u2013 Change 2.\n"));
}

TEST_F(Preview, OnlyTheFirstFiftyOf120ChangesAreListedUnderTheFullCount) {
  ASSERT_TRUE(controller_);
  EXPECT_FALSE(prepare(write("r.drevalon", report("Many changes.", {"r"}, 120))).has_value());
  const QStringList lines = text().split(QLatin1Char('\n'));
  // The count line shows all 120 even though fewer are listed.
  const qsizetype count = lines.indexOf(QStringLiteral("120 change(s):"));
  ASSERT_GE(count, 0) << text().toStdString();
  QStringList changeLines = lines.mid(count + 1);
  ASSERT_EQ(changeLines.size(), 51);  // fifty lines, then the empty text after the last break
  EXPECT_EQ(changeLines.front(), QStringLiteral("  \u2013 Change 1."));
  EXPECT_EQ(changeLines[49], QStringLiteral("  \u2013 Change 50."));
  EXPECT_TRUE(changeLines.back().isEmpty());
}

// With 120 changes the text outgrows the 480-pixel view; the test waits for the layout to give the
// scroll bar a range, then checks it still sits at the top.
TEST_F(Preview, TheViewOpensAtTheHeadline) {
  // The text is longer than the window; once shown and laid out, the first line is in view.
  ASSERT_TRUE(controller_);
  EXPECT_FALSE(prepare(write("r.drevalon", report("Many changes.", {"r"}, 120))).has_value());
  QTextEdit* view = controller_->textView();
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view, test_support::kHangBoundMs));
  QTRY_VERIFY_WITH_TIMEOUT(view->verticalScrollBar()->maximum() > 0, test_support::kHangBoundMs);
  QApplication::processEvents();
  EXPECT_EQ(view->verticalScrollBar()->value(), 0);
  EXPECT_EQ(view->textCursor().position(), 0);
  // The point (30, 30) lies just inside the 20-pixel margin, so it falls on the first line, the
  // headline.
  EXPECT_EQ(view->cursorForPosition(QPoint(30, 30)).block().text(), QStringLiteral("Many changes."));
  view->hide();
}

// The capped text of `json`, fed in pieces of `piece` bytes.
// The capped text, fed in pieces; when `releasing`, what is final is taken after each piece, as
// the preview hands the text on.
std::string capped(const std::string& json, std::size_t cap, std::size_t piece, bool releasing = false) {
  // The cap is in bytes of each JSON string's text.
  JsonStringCaps caps(cap);
  std::string out;
  std::string settled;
  // The last piece is shortened with min, so a size that does not divide the text still feeds each
  // byte once.
  for (std::size_t at = 0; at < json.size(); at += piece) {
    caps.feed(json.data() + at, std::min(piece, json.size() - at), out);
    // Both ways must give the same text: what was released into settled plus what is still held in
    // out.
    if (releasing) caps.release(out, settled);
  }
  return settled + out;
}

// The cap counts the string's JSON text, escapes included, and never splits an escape or a
// multi-byte letter. "ab\"cdef" is 2 + 2 + 4 = 8 bytes, so the quote is kept, while in
// "abcdefg\"xyz" the two-byte escape would end at byte 9 and is dropped. A string of exactly 8
// bytes gets no ellipsis.
TEST(JsonStringCaps, CutsLongStringsBetweenWholeCharactersOnly) {
  const std::string ellipsis = "\xE2\x80\xA6";
  struct Case {
    const char* name;
    std::string json;
    std::string expected;  // the one string's decoded value after the cap of 8 bytes
  };
  const std::vector<Case> cases = {
      {"short", R"(["abc"])", "abc"},
      {"exactly the cap", R"(["abcdefgh"])", "abcdefgh"},
      {"long", R"(["abcdefghijkl"])", "abcdefgh" + ellipsis},
      {"two-byte letters", "[\"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\"]", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9" + ellipsis},
      {"a four-byte letter across the cap", "[\"abcdef\xF0\x9F\x98\x80xyz\"]", "abcdef" + ellipsis},
      {"an escape across the cap", R"(["abcdefg\"xyz"])", "abcdefg" + ellipsis},
      {"an escaped quote before the cap", R"(["ab\"cdefghij"])", "ab\"cdef" + ellipsis},
      {"a \\u escape across the cap", R"(["abcde\u00e9xyz"])", "abcde" + ellipsis},
      {"a surrogate pair across the cap", R"(["ab\ud83d\ude00xyz"])", "ab" + ellipsis},
      {"a quote escaped past the cap", R"(["abcdefghij\"k\\"])", "abcdefgh" + ellipsis},
  };
  for (const Case& c : cases) {
    // Pieces of 1 and 3 bytes split escapes and multi-byte letters between feeds; 4096 feeds each
    // case whole.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
      for (bool releasing : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece) + (releasing ? ", released" : ""));
        const std::string out = capped(c.json, 8, piece, releasing);
        nlohmann::json parsed;
        // The capped output must still be JSON whose first element is a string.
        ASSERT_NO_THROW(parsed = nlohmann::json::parse(out)) << out;
        EXPECT_EQ(parsed.at(0).get<std::string>(), c.expected);
      }
    }
  }
}

// Object keys are capped like values, numbers and literals pass through with their meaning, and
// the spacing between tokens stays as separators.
TEST(JsonStringCaps, KeepsTheStructureAndItsFaults) {
  const std::string json = "{\n  \"a\" :  [1,  2.5e3, true, null],\n\t\"bbbbbbbbbbbbbbbbbbbb\": {\"c\": \"dddddddddddd\"}}";
  const nlohmann::json parsed = nlohmann::json::parse(capped(json, 8, 5));
  EXPECT_EQ(parsed.at("a"), nlohmann::json::parse("[1, 2500.0, true, null]"));
  EXPECT_EQ(parsed.at("bbbbbbbb\u2026").at("c"), "dddddddd\u2026");
  // Space between tokens stays a separator, and what was not JSON stays so.
  for (const char* bad : {"[1 2]", "[\"abc", "{\"a\": \"x\ty\"}", "[\"abcdefghij\x01\"]"}) {
    EXPECT_FALSE(nlohmann::json::accept(capped(bad, 8, 2))) << bad;
  }
}

// Of 70 reasons, the first 50 are listed and the other 20 become one bullet holding only an
// ellipsis.
TEST_F(Preview, ReasonsPastTheFiftiethAreSummedUpInOneLine) {
  ASSERT_TRUE(controller_);
  std::vector<std::string> reasons;
  for (int i = 1; i <= 70; ++i) reasons.push_back("Reason " + std::to_string(i) + ".");
  EXPECT_FALSE(prepare(write("r.drevalon", report("Many reasons.", reasons, 0))).has_value());
  const QStringList lines = text().split(QLatin1Char('\n'));
  EXPECT_EQ(lines.count(QStringLiteral("\u2022 Reason 50.")), 1);
  EXPECT_EQ(lines.indexOf(QStringLiteral("\u2022 Reason 51.")), -1);
  EXPECT_EQ(lines[lines.indexOf(QStringLiteral("\u2022 Reason 50.")) + 1], QStringLiteral("\u2022 \u2026"));
}

TEST_F(Preview, EachPieceHasItsFontAndColour) {
  ASSERT_TRUE(controller_);
  ASSERT_FALSE(prepare(write("r.drevalon", report("Head", {"Why"}, 1, "a", "b"))).has_value());
  // "Head\n\na → b\n\n• Why\n\n1 change(s):\n  – Change 1.\n"
  const QString all = text();
  // Secondary pieces are drawn in the palette's placeholder colour.
  const QColor secondary = QApplication::palette().color(QPalette::PlaceholderText);
  struct Expected {
    int position;
    int pixelSize;
    bool semibold;
    bool coloured;
  };
  const Expected pieces[] = {
      {static_cast<int>(all.indexOf("Head")), 20, true, false},
      {static_cast<int>(all.indexOf("a \u2192")), 13, false, true},
      {static_cast<int>(all.indexOf("\u2022 Why")), 13, false, false},
      {static_cast<int>(all.indexOf("1 change(s)")), 13, true, false},
      {static_cast<int>(all.indexOf("  \u2013 Change")), 12, false, true},
  };
  for (const Expected& piece : pieces) {
    ASSERT_GE(piece.position, 0);
    QTextCharFormat format = formatAt(piece.position);
    EXPECT_EQ(format.font().pixelSize(), piece.pixelSize) << piece.position;
    EXPECT_EQ(format.font().weight() == QFont::DemiBold, piece.semibold) << piece.position;
    // The uncoloured pieces set no foreground at all, so they use the view's own text colour.
    EXPECT_EQ(format.hasProperty(QTextFormat::ForegroundBrush), piece.coloured) << piece.position;
    if (piece.coloured) {
      EXPECT_EQ(format.foreground().color(), secondary) << piece.position;
    }
  }
}

// Tags and entities in every field stay literal, so report text is never interpreted as rich text.
TEST_F(Preview, MarkupInAReportIsShownAsText) {
  ASSERT_TRUE(controller_);
  ASSERT_FALSE(prepare(write("r.drevalon", report("<b>bold</b> &amp;", {"<img src=x>"}, 0, "<i>a</i>", "b"))).has_value());
  EXPECT_EQ(text(), QStringLiteral("<b>bold</b> &amp;\n\n<i>a</i> \u2192 b\n\n\u2022 <img src=x>\n"));
}

// A later format version with an extra key is still shown as long as the known fields decode.
TEST_F(Preview, AnyFormatVersionWhoseFieldsDecodeIsShown) {
  ASSERT_TRUE(controller_);
  nlohmann::json later = report("Later version.", {}, 0);
  later["formatVersion"] = 2;
  later["somethingNew"] = true;
  EXPECT_FALSE(prepare(write("r.drevalon", later)).has_value());
  EXPECT_TRUE(text().startsWith("Later version.\n\n"));
}

// Each of four kinds of broken report gives a notAReport error and leaves the good report's text
// in place.
TEST_F(Preview, AReportThatDoesNotDecodeLeavesTheTextAsItWas) {
  ASSERT_TRUE(controller_);
  ASSERT_FALSE(prepare(write("good.drevalon", report("Good.", {}, 0))).has_value());
  const QString shown = text();

  nlohmann::json missingDetails = report("Bad.", {}, 2);
  missingDetails["changes"][1].erase("details");
  nlohmann::json wrongType = report("Bad.", {}, 0);
  wrongType["reasoning"] = "not a list";
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"missing-details", missingDetails.dump()},
           {"wrong-type", wrongType.dump()},
           {"not-json", "this is not JSON"},
           {"empty", ""}}) {
    std::optional<PreviewError> error = prepare(write(name + ".drevalon", bytes));
    ASSERT_TRUE(error.has_value()) << name;
    EXPECT_EQ(error->kind, PreviewError::Kind::notAReport) << name;
    EXPECT_EQ(text(), shown) << name;
  }
}

// A missing file, a directory and a FIFO each give unreadable.
TEST_F(Preview, FilesThatCannotBeReadAreReported) {
  ASSERT_TRUE(controller_);
  std::optional<PreviewError> missing = prepare((dir_.path() / "missing.drevalon").string());
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->kind, PreviewError::Kind::unreadable);

  std::optional<PreviewError> folder = prepare(dir_.path().string());
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->kind, PreviewError::Kind::unreadable);

  // A FIFO would block a reader that trusted the name; it is refused at once.
  const auto fifo = dir_.path() / "pipe.drevalon";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::optional<PreviewError> pipe = prepare(fifo.string());
  ASSERT_TRUE(pipe.has_value());
  EXPECT_EQ(pipe->kind, PreviewError::Kind::unreadable);
  // The fixture is fresh for each test and none of these preparations succeeded, so nothing was
  // ever shown.
  EXPECT_TRUE(text().isEmpty());
}

// The file is one gibibyte by resize but holds one written byte, so reading it would take long;
// the error comes from its size alone.
TEST_F(Preview, AGibibyteReportIsRefusedWithoutReadingIt) {
  ASSERT_TRUE(controller_);
  const auto huge = dir_.path() / "huge.drevalon";
  std::ofstream(huge) << "[";
  std::filesystem::resize_file(huge, std::uintmax_t{1} << 30);  // sparse: no disk used
  std::optional<PreviewError> error = prepare(huge.string());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind, PreviewError::Kind::tooLarge);
}

// The message is worded in the current locale and names the 64 MiB limit.
TEST_F(Preview, ErrorsAreWordedInTheComparisonLanguage) {
  const PreviewError tooLarge{PreviewError::Kind::tooLarge, QString()};
  DrevalonLocale::setCurrent(Locale("en"));
  EXPECT_EQ(describePreviewError(QStringLiteral("/tmp/x.drevalon"), tooLarge),
            "The report /tmp/x.drevalon is too large to preview (the limit is 64 MiB).");
  DrevalonLocale::setCurrent(Locale("de"));
  EXPECT_EQ(describePreviewError(QStringLiteral("/tmp/x.drevalon"), tooLarge),
            "Der Bericht /tmp/x.drevalon ist zu groß für die Vorschau (die Grenze liegt bei 64 MiB).");
  // The locale is reset even after a failed expectation, since EXPECT does not end the test.
  DrevalonLocale::resetForTesting();
}

// --- the hosts, as programs --------------------------------------------------------------------

struct ProgramRun {
  // Stays -1 when the program did not finish in time or ended abnormally.
  int exitCode = -1;
  std::string errors;
};

// The hosts are built beside this test.
QString host(const char* name) { return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name); }

// Runs a host to the end and keeps its exit code and standard error; standard output is discarded.
ProgramRun run(const char* name, const QStringList& arguments) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("LC_ALL", "en_US.UTF-8");  // the messages below are checked in English
  process.setProcessEnvironment(environment);
  process.start(host(name), arguments);
  // On a hang the process is killed and waited for, so it is reaped before the result is returned.
  if (!process.waitForFinished(test_support::kHangBoundMs)) {
    process.kill();
    process.waitForFinished();
    return {-1, "did not end"};
  }
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAllStandardError().toStdString()};
}

// The image's longer side equals the requested size up to 640, the view's width, so 1024 gives
// 640; 256 gives 256 by 192, since 256 × 3 = 768 = 192 × 4.
TEST_F(Preview, TheThumbnailerDrawsAPNGWithinTheSize) {
  const std::string input = write("r.drevalon", report("Thumbnail", {"r"}, 3));
  for (int size : {256, 128, 1024}) {
    const std::string output = (dir_.path() / ("t" + std::to_string(size) + ".png")).string();
    ProgramRun result = run("drevalon-thumbnailer", {"-s", QString::number(size), QString::fromStdString(input),
                                               QString::fromStdString(output)});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    QImage image(QString::fromStdString(output), "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(std::max(image.width(), image.height()), std::min(size, 640)) << size;
    EXPECT_EQ(image.width() * 3, image.height() * 4) << "the page's 4:3 shape is kept";
  }
}

// A report that does not decode, one too large and one missing each end with code 1, name the
// input on standard error and leave no output file.
TEST_F(Preview, TheThumbnailerWritesNothingForABadReport) {
  const std::string output = (dir_.path() / "t.png").string();
  const auto huge = dir_.path() / "huge.drevalon";
  std::ofstream(huge) << "{";
  std::filesystem::resize_file(huge, std::uintmax_t{1} << 30);
  for (const std::string& input : {write("bad.drevalon", std::string("{\"headline\": 1}")), huge.string(),
                                   (dir_.path() / "missing.drevalon").string()}) {
    ProgramRun result = run("drevalon-thumbnailer", {"-s", "256", QString::fromStdString(input), QString::fromStdString(output)});
    EXPECT_EQ(result.exitCode, 1) << input;
    EXPECT_NE(result.errors.find(input), std::string::npos) << result.errors;
    EXPECT_FALSE(std::filesystem::exists(output)) << input;
  }
  // Usage errors end with code 64: no arguments, a zero size, a size that is no number and an
  // unknown option.
  for (const QStringList& arguments : {QStringList{}, QStringList{"-s", "0", "a", "b"},
                                       QStringList{"-s", "big", "a", "b"}, QStringList{"-x", "64", "a", "b"}}) {
    EXPECT_EQ(run("drevalon-thumbnailer", arguments).exitCode, 64) << arguments.join(' ').toStdString();
  }
}

// Starts drevalon-preview on `file` and waits for its message on standard error; the program must
// then still be running, with its window that gives the reason.
std::string fallbackOf(const std::string& file) {
  // Unlike run, this process must keep running, so the output is read while it is alive and the
  // process is then killed.
  QProcess preview;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("LC_ALL", "en_US.UTF-8");
  preview.setProcessEnvironment(environment);
  preview.start(host("drevalon-preview"), {QString::fromStdString(file)});
  EXPECT_TRUE(preview.waitForStarted(test_support::kHangBoundMs));
  std::string errors;
  QElapsedTimer timer;
  timer.start();
  // When the prefix has not yet appeared, the first find gives npos and so does the search for a
  // line break from npos, so the loop waits on; it ends at a complete line after the prefix, at
  // the time bound, or when the program exits.
  while (errors.find('\n', errors.find("drevalon-preview: ")) == std::string::npos &&
         timer.elapsed() < test_support::kHangBoundMs &&
         preview.state() == QProcess::Running) {
    preview.waitForReadyRead(200);
    errors += preview.readAllStandardError().toStdString();
  }
  // A host that exited here would have shown no window with the reason.
  EXPECT_EQ(preview.state(), QProcess::Running) << "the program ended instead of showing why: " << errors;
  preview.kill();
  preview.waitForFinished();
  return errors;
}

// A missing, an oversized and an empty report each bring up the fallback with a matching message,
// while no argument at all is a usage error with code 64.
TEST_F(Preview, ThePreviewHostShowsWhyItCannotShowAFile) {
  EXPECT_NE(fallbackOf((dir_.path() / "gone.drevalon").string()).find("Cannot read the report"), std::string::npos);
  const auto huge = dir_.path() / "huge.drevalon";
  std::ofstream(huge) << "{";
  std::filesystem::resize_file(huge, std::uintmax_t{1} << 30);
  EXPECT_NE(fallbackOf(huge.string()).find("too large to preview"), std::string::npos);
  EXPECT_NE(fallbackOf(write("empty.drevalon", std::string())).find("is not a Drevalon report"), std::string::npos);
  ProgramRun usage = run("drevalon-preview", {});
  EXPECT_EQ(usage.exitCode, 64);
  EXPECT_NE(usage.errors.find("drevalon-preview FILE"), std::string::npos) << usage.errors;
}

TEST_F(Preview, BothHostsAnswerHelpAndVersionWithoutADisplay) {
  // No display and no platform: a host that reached its window system first would abort.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Without these variables neither host can reach a display; LANGUAGE and LC_MESSAGES are removed
  // so that only LC_ALL picks the language.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANGUAGE", "LC_MESSAGES"}) environment.remove(name);
  environment.insert("LC_ALL", "en_US.UTF-8");
  struct Case {
    const char* program;
    QStringList arguments;
    std::string expected;  // the start of standard output
  };
  const std::string version = " " + hostVersion() + "\n";
  // Help wins over version and over an operand wherever it appears, as the case with all three
  // shows.
  const std::vector<Case> cases{
      {"drevalon-preview", {"--help"}, "Usage: drevalon-preview FILE\n"},
      {"drevalon-preview", {"-h"}, "Usage: drevalon-preview FILE\n"},
      {"drevalon-preview", {"--version"}, "drevalon-preview" + version},
      {"drevalon-preview", {"some.drevalon", "--version", "--help"}, "Usage: drevalon-preview FILE\n"},
      {"drevalon-thumbnailer", {"--help"}, "Usage: drevalon-thumbnailer -s SIZE INPUT OUTPUT\n"},
      {"drevalon-thumbnailer", {"--version"}, "drevalon-thumbnailer" + version},
  };
  for (const Case& c : cases) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(host(c.program), c.arguments);
    const std::string label = std::string(c.program) + " " + c.arguments.join(' ').toStdString();
    ASSERT_TRUE(process.waitForFinished(test_support::kHangBoundMs)) << label;
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << label;
    EXPECT_EQ(process.exitCode(), 0) << label << ": " << process.readAllStandardError().toStdString();
    const std::string out = process.readAllStandardOutput().toStdString();
    EXPECT_EQ(out.substr(0, c.expected.size()), c.expected) << label << ":\n" << out;
    // Every help text lists the version option.
    if (c.arguments.contains("--help") || c.arguments.contains("-h")) {
      EXPECT_NE(out.find("--version  show the version and exit"), std::string::npos) << out;
    }
  }
  // Checks that the reported version does not contain that sequence.
  EXPECT_EQ(hostVersion().find("\u2014 ("), std::string::npos) << "the build knows its version: " << hostVersion();
}

// "--" ends the options: a "--help" after it is an operand, a single-dash "-help" is not
// recognized, and hostOperands drops only the "--" itself, keeping "-s 64".
TEST(HostOptions, OnlyOptionsBeforeTheEndOfOptionsAreAnswered) {
  EXPECT_FALSE(hostInformation({"--", "--help"}, HostProgram::preview));
  EXPECT_FALSE(hostInformation({"report.drevalon"}, HostProgram::preview));
  EXPECT_FALSE(hostInformation({"-help"}, HostProgram::thumbnailer));
  EXPECT_EQ(hostOperands({"--", "--help"}), QStringList{"--help"});
  EXPECT_EQ(hostOperands({"-s", "64", "--", "-in", "out"}), (QStringList{"-s", "64", "-in", "out"}));
}

// The window title is the last component of the path, and the reason label is plain text, so the
// markup in the name stays literal.
TEST_F(Preview, TheFallbackWindowGivesTheReasonAsPlainText) {
  const std::string reason = "/tmp/<b>x.drevalon is not a Drevalon report: syntax error";
  std::unique_ptr<QDialog> window = makeFallbackWindow(QStringLiteral("/tmp/<b>x.drevalon"), reason);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("<b>x.drevalon"));
  auto* title = window->findChild<QLabel*>(QStringLiteral("fallbackTitle"));
  auto* detail = window->findChild<QLabel*>(QStringLiteral("fallbackReason"));
  ASSERT_TRUE(title && detail);
  EXPECT_EQ(title->text(), QStringLiteral("This report cannot be shown"));
  EXPECT_EQ(detail->text(), QString::fromStdString(reason));
  EXPECT_EQ(detail->textFormat(), Qt::PlainText);
  QSignalSpy finished(window.get(), &QDialog::finished);
  window->show();
  // Clicking Close finishes the dialog once and hides it.
  window->findChild<QPushButton*>(QStringLiteral("fallbackClose"))->click();
  EXPECT_EQ(finished.count(), 1);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(Preview, ThePreviewHostKeepsItsWindowOpenForAGoodReport) {
  QProcess preview;
  preview.start(host("drevalon-preview"), {QString::fromStdString(write("r.drevalon", report("Fine.", {}, 1)))});
  ASSERT_TRUE(preview.waitForStarted(test_support::kHangBoundMs));
  // Still running after three seconds means the host kept its window open; its errors are printed
  // only if it exited.
  EXPECT_FALSE(preview.waitForFinished(3000)) << preview.readAllStandardError().toStdString();
  preview.kill();
  preview.waitForFinished();
}

TEST_F(Preview, AFiftyMegabyteReasonIsShownCut) {
  // One reason of 50 MB (the report is under the 64 MiB limit): the preview holds and lays out a
  // few kilobytes of it, and the thumbnailer draws it within the bounds a file manager can wait for.
  ASSERT_TRUE(controller_);
  // A reason of 50,000,000 bytes and a first name of 1,000,000 bytes; both must come out cut to
  // kMaximumStringBytes with an ellipsis.
  nlohmann::json big = report("A huge reason.", {std::string(50 * 1000 * 1000, 'x'), "After it."}, 3,
                              std::string(1000 * 1000, 'a'));
  const std::string path = write("big.drevalon", big.dump());
  // Frees the test's own copy of the large JSON before the preview reads the file.
  big = nlohmann::json();
  EXPECT_FALSE(prepare(path).has_value());
  const QStringList lines = text().split(QLatin1Char('\n'));
  ASSERT_GE(lines.size(), 6);
  // The names line is the capped first name with its ellipsis, then the arrow and the second name.
  EXPECT_EQ(lines[2], QString(kMaximumStringBytes, QLatin1Char('a')) + QStringLiteral("\u2026 \u2192 after.txt"));
  EXPECT_EQ(lines[4], QStringLiteral("\u2022 ") + QString(kMaximumStringBytes, QLatin1Char('x')) + QStringLiteral("\u2026"));
  EXPECT_EQ(lines[5], QStringLiteral("\u2022 After it."));
  // The whole text stays under four caps, so neither large string is held in full.
  EXPECT_LT(text().size(), 4 * static_cast<qsizetype>(kMaximumStringBytes));

  const std::string output = (dir_.path() / "big.png").string();
  // The host's processor time, which a busy machine does not stretch as it does the wall clock.
  const auto processorSeconds = [] {
    // RUSAGE_CHILDREN counts only children that have ended and been waited for; run waits, so the
    // thumbnailer is counted once it returns.
    struct rusage children {};
    EXPECT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
    return static_cast<double>(children.ru_utime.tv_sec + children.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(children.ru_utime.tv_usec + children.ru_stime.tv_usec);
  };
  const double before = processorSeconds();
  ProgramRun result = run("drevalon-thumbnailer", {"-s", "256", QString::fromStdString(path), QString::fromStdString(output)});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_FALSE(QImage(QString::fromStdString(output), "PNG").isNull());
  // Generous for a sanitized build: uncapped, the same file ran past two minutes.
  EXPECT_LT(processorSeconds() - before, 30.0);
  struct rusage usage {};
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
  // ru_maxrss is in kilobytes on Linux and, for children, is the largest peak of any child waited
  // for so far, so the bound is 600 MiB.
  EXPECT_LT(usage.ru_maxrss, 600 * 1024) << "kilobytes at the peak of a host";
}

}  // namespace
}  // namespace drevalon::preview

namespace drevalon::preview {
namespace {

// A figure of this process's memory from /proc/self/status ("VmRSS", "VmHWM"), in kilobytes.
long statusKilobytes(const std::string& field) {
  // Linux's per-process status file, one "Name:   value kB" line per figure.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind with position 0 tests for a prefix; atol skips the spaces after the colon and stops at
    // " kB". No matching line gives -1.
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

TEST_F(Preview, AReportOfManyChangesIsReadWithoutHoldingThem) {
  // 100,000 changes in about 17 MB: the preview keeps the count and the first fifty summaries, and
  // reading it costs a few megabytes, where the whole tree of such a report takes some 170 MB.
  ASSERT_TRUE(controller_);
  // The report is written by hand, change by change, so the test never builds the full JSON tree
  // it measures the preview against.
  const auto path = dir_.path() / "many.drevalon";
  {
    nlohmann::json head = report("Many changes.", {"Every line changed."}, 0);
    head.erase("changes");
    // Removing the closing brace of the head lets the changes array be appended as one more key.
    std::string text = head.dump();
    text.pop_back();
    std::ofstream out(path, std::ios::binary);
    out << text << ",\"changes\":[";
    const std::string detail = change("").at("details").dump();
    for (int i = 1; i <= 100000; ++i) {
      out << (i > 1 ? "," : "") << R"({"kind":"text.line","category":"content","impact":2,"confidence":2,"summary":"Change )"
          << i << R"(.","location":"line )" << i << R"(","details":)" << detail << "}";
    }
    out << "]}";
  }
  // The peak is measured from here: writing 5 to clear_refs sets it back to what is resident now.
  std::ofstream("/proc/self/clear_refs") << "5";
  // The resident size right after the reset is the baseline that VmHWM is compared with.
  const long before = statusKilobytes("VmRSS");
  ASSERT_GT(before, 0);
  EXPECT_FALSE(prepare(path.string()).has_value());
  const long peak = statusKilobytes("VmHWM");
  // Generous for the sanitizers' redzones and quarantine.
  EXPECT_LT(peak - before, 60 * 1024) << "kilobytes above the resident size before reading";
  const QStringList lines = text().split(QLatin1Char('\n'));
  ASSERT_TRUE(lines.contains(QStringLiteral("100000 change(s):")));
  // Exactly fifty change lines, the last being Change 50.
  EXPECT_EQ(lines.filter(QStringLiteral("  \u2013 Change ")).size(), 50);
  EXPECT_EQ(lines.filter(QStringLiteral("  \u2013 Change ")).last(), QStringLiteral("  \u2013 Change 50."));

  const std::string output = (dir_.path() / "many.png").string();
  // The thumbnailer must also draw this report.
  ProgramRun result = run("drevalon-thumbnailer", {"-s", "256", QString::fromStdString(path.string()), QString::fromStdString(output)});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_FALSE(QImage(QString::fromStdString(output), "PNG").isNull());
}

// The streaming reader against the report reader on the same texts: both accept, or both refuse
// with the same error.
TEST(PreviewReportReader, AcceptsAndRefusesExactlyAsTheReportReader) {
  const nlohmann::json good = report("Good.", {"One.", "Two."}, 2);
  // Copies the good report, applies one edit and returns the text.
  auto with = [&](const std::function<void(nlohmann::json&)>& edit) {
    nlohmann::json j = good;
    edit(j);
    return j.dump();
  };
  std::string deep;
  // Two hundred open brackets nest too deeply and are never closed; placed after "{,}" they check
  // that the syntax error, which comes first, is the one reported.
  for (int i = 0; i < 200; ++i) deep += '[';
  // Each case gives both readers the same text. The out-of-range case replaces the opening brace
  // with "{\"x\":1e400,", a number past double's range. The duplicate-key cases check that the
  // last value of a key is the one decoded, both when it is valid and when it fails.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"good", good.dump()},
      {"later version, unknown keys", with([](auto& j) { j["formatVersion"] = 7; j["extra"] = {{"a", {1, 2}}}; })},
      {"integral float", with([](auto& j) { j["changes"][0]["impact"] = 2.0; j["formatVersion"] = 1e2; })},
      {"optionals null", with([](auto& j) { j["changes"][0]["location"] = nullptr; j["itemA"]["byteSize"] = nullptr; })},
      {"not an object", "[1, 2]"},
      {"a string", "\"report\""},
      {"empty", ""},
      {"not JSON", "this is not JSON"},
      {"trailing text", good.dump() + " x"},
      {"number out of range", with([](auto& j) { j["elapsedSeconds"] = 1; }).replace(0, 1, "{\"x\":1e400,")},
      {"too deep", deep},
      {"too deep after a syntax error", "{,}" + deep},
      {"changes missing", with([](auto& j) { j.erase("changes"); })},
      {"changes null", with([](auto& j) { j["changes"] = nullptr; })},
      {"changes not a list", with([](auto& j) { j["changes"] = "x"; })},
      {"change not an object", with([](auto& j) { j["changes"][1] = 3; })},
      {"change without a summary", with([](auto& j) { j["changes"][1].erase("summary"); })},
      {"two faulty changes", with([](auto& j) { j["changes"][1].erase("kind"); j["changes"][0]["category"] = 1; })},
      {"fractional impact", with([](auto& j) { j["changes"][0]["impact"] = 2.5; })},
      {"impact past 64 bits", with([](auto& j) { j["changes"][0]["impact"] = 18446744073709551615u; })},
      {"details not a list", with([](auto& j) { j["changes"][0]["details"] = {{"name", "x"}}; })},
      {"detail without a name", with([](auto& j) { j["changes"][1]["details"][0].erase("name"); })},
      {"detail old not a string", with([](auto& j) { j["changes"][0]["details"][0]["old"] = 1; })},
      {"detail fault and a later key fault", with([](auto& j) { j["changes"][0]["details"][0]["new"] = 1; j["changes"][0]["confidence"] = "x"; })},
      {"headline a number", with([](auto& j) { j["headline"] = 1; })},
      {"identical a string", with([](auto& j) { j["identical"] = "yes"; })},
      {"item not an object", with([](auto& j) { j["itemB"] = {1}; })},
      {"item without a content type", with([](auto& j) { j["itemA"].erase("contentType"); })},
      {"item size fractional", with([](auto& j) { j["itemA"]["byteSize"] = 0.5; })},
      {"reasoning holds a number", with([](auto& j) { j["reasoning"][1] = 2; })},
      {"reasoning holds null", with([](auto& j) { j["reasoning"][0] = nullptr; })},
      {"truncated missing", with([](auto& j) { j.erase("truncated"); })},
      {"elapsed a string", with([](auto& j) { j["elapsedSeconds"] = "1"; })},
      {"the last of a duplicated key wins", with([](auto& j) { j["headline"] = "H"; }).replace(0, 1, "{\"headline\":1,\"changes\":7,")},
      {"a duplicated key's last value fails", with([](auto& j) { j.erase("headline"); }).replace(0, 1, "{\"headline\":\"H\",\"headline\":null,")},
      {"invalid UTF-8", [&] { std::string t = good.dump(); return t.replace(t.find("Good."), 5, "Go\xff."); }()},
  };
  // Both readers must accept, or both must throw with the same message and the same coding path;
  // an empty optional on both sides means both accepted.
  for (const auto& [name, text] : cases) {
    std::optional<std::string> expected;
    try {
      VerdictReport::decode(text);
    } catch (const DecodingError& e) {
      expected = std::string(e.what()) + " @" + nlohmann::json(e.codingPath()).dump();
    }
    std::optional<std::string> actual;
    try {
      // The overload taking the whole text.
      decodePreviewSummary(text);
    } catch (const DecodingError& e) {
      actual = std::string(e.what()) + " @" + nlohmann::json(e.codingPath()).dump();
    }
    EXPECT_EQ(actual, expected) << name;
  }
  // Read in pieces of any size, the same text gives the same summary.
  const std::string text = good.dump();
  for (std::size_t size : {std::size_t{1}, std::size_t{7}, text.size()}) {
    std::size_t at = 0;
    // The piece reader fills the piece and returns true while text remains, then returns false;
    // sizes of 1 and 7 split tokens and strings between pieces, and the full size gives one piece.
    PreviewSummary summary = decodePreviewSummary([&](std::string& piece) {
      if (at >= text.size()) return false;
      piece = text.substr(at, size);
      at += size;
      return true;
    });
    EXPECT_EQ(summary.headline, "Good.") << size;
    EXPECT_EQ(summary.nameA, "before.txt") << size;
    EXPECT_EQ(summary.reasons, (std::vector<std::string>{"One.", "Two."})) << size;
    EXPECT_EQ(summary.changeSummaries, (std::vector<std::string>{"Change 1.", "Change 2."})) << size;
    // The count is kept as an unsigned value, hence 2u.
    EXPECT_EQ(summary.changeCount, 2u) << size;
  }
}

}  // namespace
}  // namespace drevalon::preview
