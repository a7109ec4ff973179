// The window's previews draw an SVG as the engine does, without anything it names, whatever the
// file is called; Qt's own SVG reader never sees an input (svg_reference_cases.h).
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QImage>
#include <QString>
#include <QTest>
#include <gtest/gtest.h>

#include "diff_sheet_fixture.h"
#include "image/image_change.h"
#include "image/svg_reference_cases.h"
#include "test_support/byte_patterns.h"
#include "test_support/hang_bound.h"
#include "ui/diff/diff_widgets.h"
#include "ui/diff/image_diff_view.h"
#include "ui/diff/preview_image.h"

namespace drevalon {
namespace {

using ui_test::child;

// The preview's picture of some bytes; a null picture when there is none.
QImage previewOf(const std::string& bytes) {
  const std::optional<PreviewImage> decoded =
      decodePreviewImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  return decoded ? decoded->image : QImage();
}

std::string littleEndian(std::uint32_t value, int size) {
  std::string out;
  for (int i = 0; i < size; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// `text` as a gzip file of one stored block (at most 65 535 bytes): what Qt's SVG reader takes
// for a compressed drawing.
std::string gzip(const std::string& text) {
  const auto size = static_cast<std::uint32_t>(text.size());
  return std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\xFF", 10) + '\x01' + littleEndian(size, 2) +
         littleEndian(~size, 2) + text + littleEndian(test_support::crc32(text), 4) + littleEndian(size, 4);
}

// `text` as UTF-16 with its byte-order mark.
std::string utf16(const std::string& text) {
  const QString wide = QChar(QChar::ByteOrderMark) + QString::fromStdString(text);
  return std::string(reinterpret_cast<const char*>(wide.utf16()), static_cast<std::size_t>(wide.size()) * 2);
}

const svg_test::Case& named(const std::vector<svg_test::Case>& cases, const std::string& name) {
  return *std::find_if(cases.begin(), cases.end(), [&](const svg_test::Case& c) { return c.name == name; });
}

class PreviewSVGReferencesTest : public ui_test::DiffSheetTest {
 protected:
  void write(const std::string& name, const std::string& content, CompareModel::Slot slot) {
    std::ofstream(dir.path() / name, std::ios::binary) << content;
    model->setItem(dir.path() / name, slot);
  }

  // The image sheet of the model's two items once both pictures are loaded; `alone` says whether
  // they were, however long that takes, without a FIFO of `folder` opened.
  std::unique_ptr<NavigationStack> loadedImageSheet(const svg_test::Folder& folder, bool& alone) {
    auto stack = sheet(std::make_shared<ImageDiffPayload>(std::vector<double>{}, 0, 0, 1.0, 64, 48, 64, 48));
    auto* view = child<ImageDiffView>(stack.get(), "imageDiffView");
    alone = true;
    const bool loaded = QTest::qWaitFor(
        [&] {
          if (folder.opened()) alone = false;
          return view->imagesLoaded();
        },
        test_support::kHangBoundMs);
    if (!loaded) {
      alone = false;
      EXPECT_TRUE(QTest::qWaitFor([&] { folder.release(); return view->imagesLoaded(); }, test_support::kHangBoundMs));
    }
    return stack;
  }

  static const QImage& paneImage(NavigationStack* stack, const char* pane) {
    static const QImage none;
    auto* picture = child<PictureView>(child(stack, QString::fromLatin1(pane)), "picture");
    return picture != nullptr && picture->isVisible() ? picture->image() : none;
  }
};

TEST_F(PreviewSVGReferencesTest, NothingANameLeadsToIsOpenedOrDrawn) {
  const svg_test::Folder folder;
  svg_test::expectDrawnAlone(folder, previewOf);
}

TEST_F(PreviewSVGReferencesTest, InlinePicturesAndInnerReferencesAreDrawn) {
  svg_test::expectDrawnWithTheirPictures(previewOf);
}

// Drawings Qt's SVG reader takes and the engine does not: they are not shown, and open nothing.
TEST_F(PreviewSVGReferencesTest, DrawingsOnlyQtWouldReadAreNotShown) {
  const svg_test::Folder folder;
  const std::string naming = svg_test::drawing(svg_test::image(folder.path().string() + "/inner.fifo"));
  const std::vector<svg_test::Case> cases = {
      {"compressed", gzip(naming)},
      {"UTF-16", utf16(naming)},
      {"its root past the first 4 KiB", "<!--" + std::string(5000, 'x') + "-->" + naming},
  };
  for (const svg_test::Case& c : cases) {
    QImage shown;
    EXPECT_TRUE(folder.endsAlone([&] { shown = previewOf(c.svg); })) << c.name << ": a named FIFO was opened";
    EXPECT_TRUE(shown.isNull()) << c.name;
  }
}

TEST_F(PreviewSVGReferencesTest, TheSheetShowsADrawingNamedPNGWithoutWhatItNames) {
  const svg_test::Folder folder;
  const std::vector<svg_test::Case> cases = svg_test::hostileCases(folder.path());
  write("a.svg", named(cases, "a nested SVG naming an ordinary picture").svg, CompareModel::Slot::a);
  write("b.png", named(cases, "a nested SVG naming a FIFO").svg, CompareModel::Slot::b);
  bool alone = false;
  const auto stack = loadedImageSheet(folder, alone);
  EXPECT_TRUE(alone) << "the preview waited on a named FIFO";
  const QImage plain = previewOf(svg_test::drawing());
  EXPECT_EQ(paneImage(stack.get(), "beforePane"), plain);
  EXPECT_EQ(paneImage(stack.get(), "afterPane"), plain);
}

TEST_F(PreviewSVGReferencesTest, TheSheetShowsAPlainPairOfDrawings) {
  const svg_test::Folder folder;
  const std::string redPicture = named(svg_test::drawnCases(), "red PNG").svg;
  write("a.svg", svg_test::drawing(), CompareModel::Slot::a);
  write("b.svg", redPicture, CompareModel::Slot::b);
  bool alone = false;
  const auto stack = loadedImageSheet(folder, alone);
  EXPECT_TRUE(alone);
  EXPECT_EQ(paneImage(stack.get(), "beforePane"), previewOf(svg_test::drawing()));
  const QImage after = paneImage(stack.get(), "afterPane");
  ASSERT_EQ(after.size(), QSize(64, 48));
  EXPECT_EQ(after.pixelColor(32, 24), QColor(Qt::red));
}

// SVG 2's plain href names the pictures and the inherited stops that xlink:href names: the sheet
// shows a red and a blue picture, and a red and a blue gradient, not the background twice.
TEST_F(PreviewSVGReferencesTest, TheSheetShowsWhatAPlainHrefNames) {
  const svg_test::Folder folder;
  const std::vector<svg_test::Case> cases = svg_test::drawnCases();
  const struct {
    const char* before;
    const char* after;
    QColor beforeColour;
    QColor afterColour;
  } pairs[] = {
      {"red PNG by a plain href", "blue PNG by a plain href", QColor(Qt::red), QColor(Qt::blue)},
      {"red gradient inherited by a plain href", "blue gradient inherited by a plain href", QColor(0xdd, 0x11, 0x00),
       QColor(0x11, 0x00, 0xdd)},
  };
  for (const auto& pair : pairs) {
    write("a.svg", named(cases, pair.before).svg, CompareModel::Slot::a);
    write("b.svg", named(cases, pair.after).svg, CompareModel::Slot::b);
    bool alone = false;
    const auto stack = loadedImageSheet(folder, alone);
    EXPECT_TRUE(alone) << pair.before;
    const QImage before = paneImage(stack.get(), "beforePane");
    const QImage after = paneImage(stack.get(), "afterPane");
    ASSERT_EQ(before.size(), QSize(64, 48)) << pair.before;
    ASSERT_EQ(after.size(), QSize(64, 48)) << pair.after;
    EXPECT_EQ(before.pixelColor(32, 24), pair.beforeColour) << pair.before;
    EXPECT_EQ(after.pixelColor(32, 24), pair.afterColour) << pair.after;
  }
}

}  // namespace
}  // namespace drevalon
