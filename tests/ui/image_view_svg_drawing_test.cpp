// The image view shows an SVG drawing as the comparison drew it: a pattern fill is drawn, in the
// pane's picture and on the screen (offscreen). A drawing that takes long ends when the view goes.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <QImage>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

#include "diff_sheet_fixture.h"
#include "image/image_change.h"
#include "image/internal/svg_drawing.h"
#include "test_support/endless_drawing.h"
#include "test_support/hang_bound.h"
#include "ui/diff/diff_widgets.h"
#include "ui/diff/image_diff_view.h"

namespace drevalon {
namespace {

using ui_test::child;

// A 200 x 100 drawing on white: a band filled by a pattern of 10 x 10 squares of `colour` every 20 units.
std::string patterned(const std::string& colour) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\"><defs><pattern id=\"p\" width=\"20\" "
         "height=\"20\" patternUnits=\"userSpaceOnUse\"><rect width=\"10\" height=\"10\" fill=\"" + colour +
         "\"/></pattern></defs><rect width=\"200\" height=\"100\" fill=\"#ffffff\"/><rect x=\"20\" y=\"20\" "
         "width=\"160\" height=\"60\" fill=\"url(#p)\"/></svg>\n";
}

class ImageViewSVGDrawingTest : public ui_test::DiffSheetTest {};

// Whether `shot` holds a pixel of `colour` (exactly).
bool shows(const QImage& shot, QColor colour) {
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      if (shot.pixelColor(x, y) == colour) return true;
    }
  }
  return false;
}

TEST_F(ImageViewSVGDrawingTest, APatternFilledDrawingIsShownWithItsPattern) {
  std::ofstream(dir.path() / "a.svg") << patterned("#cc0000");
  std::ofstream(dir.path() / "b.svg") << patterned("#0000cc");
  model->setItem(dir.path() / "a.svg", CompareModel::Slot::a);
  model->setItem(dir.path() / "b.svg", CompareModel::Slot::b);
  auto stack = sheet(std::make_shared<ImageDiffPayload>(std::vector<double>{}, 0, 0, 1.0, 200, 100, 200, 100));
  auto* view = child<ImageDiffView>(stack.get(), "imageDiffView");
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->imagesLoaded(); }, test_support::kHangBoundMs));
  const struct {
    const char* pane;
    QColor colour;
  } panes[] = {{"beforePane", QColor(0xcc, 0, 0)}, {"afterPane", QColor(0, 0, 0xcc)}};
  for (const auto& pane : panes) {
    SCOPED_TRACE(pane.pane);
    auto* picture = child<PictureView>(child(stack.get(), QString::fromLatin1(pane.pane)), "picture");
    ASSERT_NE(picture, nullptr);
    const QImage& image = picture->image();
    ASSERT_EQ(image.size(), QSize(200, 100));
    // A square of the pattern, the gap beside it, and the white outside the band.
    EXPECT_EQ(image.pixelColor(25, 25), pane.colour);
    EXPECT_EQ(image.pixelColor(35, 25), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white));
    // On the screen too, drawn into the pane.
    const QImage shot = picture->grab().toImage();
    if (const char* folder = std::getenv("DREVALON_SCREENSHOTS")) {
      shot.save(QString::fromLocal8Bit(folder) + "/image-view-svg-" + pane.pane + ".png");
    }
    EXPECT_TRUE(shows(shot, pane.colour)) << "the pattern is not on the screen";
  }
}

using test_support::endlessDrawing;

// Leaving the view while its drawings are drawn ends their drawing at once: with a time limit of an
// hour, the pictures' reading would otherwise go on for that hour after the view is gone.
TEST_F(ImageViewSVGDrawingTest, LeavingTheViewEndsItsDrawingAtOnce) {
  const image_internal::ScopedSVGTimeLimitForTesting hour(std::chrono::hours(1));
  std::ofstream(dir.path() / "a.svg") << endlessDrawing();
  std::ofstream(dir.path() / "b.svg") << endlessDrawing();
  model->setItem(dir.path() / "a.svg", CompareModel::Slot::a);
  model->setItem(dir.path() / "b.svg", CompareModel::Slot::b);
  auto stack = sheet(std::make_shared<ImageDiffPayload>(std::vector<double>{}, 0, 0, 1.0, 4096, 4096, 4096, 4096));
  auto* view = child<ImageDiffView>(stack.get(), "imageDiffView");
  ASSERT_NE(view, nullptr);
  // Let the drawing begin (ending the view earlier must stop it all the same).
  QTest::qWait(500);
  EXPECT_FALSE(view->imagesLoaded());
  stack.reset();
  EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(test_support::kHangBoundMs))
      << "the pictures were still being read after the view was gone";
}

}  // namespace
}  // namespace drevalon
