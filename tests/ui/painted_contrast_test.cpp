// Contrast and focus as they reach the screen: the widgets are grabbed offscreen and the pixels
// under their words measured, in a light and a dark palette, so a style that paints a fill other
// than the palette's colour cannot hide behind the palette.
#include <fstream>
#include <map>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "scripted_service.h"
#include "test_support/temp_dir.h"
#include "ui/compare_model.h"
#include "ui/compare_picker_view.h"
#include "ui/comparison_screen.h"
#include "ui/confidence_badge.h"
#include "ui/drop_well.h"
#include "ui/intro_view.h"
#include "ui/theme.h"
#include "ui/user_defaults.h"
#include "ui_test_support.h"
#include "text/text_diff.h"

namespace drevalon {
namespace {

// The colours found in a measured area and their contrast by Theme::contrast; when the area is
// empty the colours stay default and ratio stays 0.
struct Measured {
  QColor background;
  QColor ink;
  double ratio = 0;
};

// In `area` of `image`: the background is the colour most pixels have, the ink the pixel that
// stands out most from it (the core of a letter's stroke).
Measured measure(const QImage& image, QRect area) {
  // Clipped to the image so pixel() is never asked for a point outside it.
  area = area.intersected(image.rect());
  std::map<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    // Forcing alpha to opaque counts a colour as one entry whatever its alpha.
    for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
  }
  Measured out;
  int most = 0;
  // std::map visits colours in ascending QRgb order and only a strictly larger count replaces the
  // current one, so a tie goes to the lower value.
  for (const auto& [rgb, count] : counts) {
    if (count > most) {
      most = count;
      out.background = QColor(rgb);
    }
  }
  // The ink can be a single pixel, so the ratio is the strongest contrast anywhere in the area,
  // such as the core of a stroke rather than its antialiased edge.
  for (const auto& entry : counts) {
    const double ratio = Theme::contrast(QColor(entry.first), out.background);
    if (ratio > out.ratio) {
      out.ratio = ratio;
      out.ink = QColor(entry.first);
    }
  }
  return out;
}

// Converted to one format so pixels from different grabs compare directly, including the
// whole-image comparison of plain and focused shots.
QImage shot(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// A widget's inside, away from its edge and from a focus ring drawn a few pixels within it.
QRect inner(const QWidget* widget, int inset = 6) { return widget->rect().adjusted(inset, inset, -inset, -inset); }

QPalette darkPalette() {
  QPalette palette;
  // Active and Inactive both get dark colours, so a window without focus still paints dark; the
  // Disabled group is left at its defaults.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Window, QColor("#2b2b2d"));
    palette.setColor(group, QPalette::WindowText, QColor("#f2f2f2"));
    palette.setColor(group, QPalette::Base, QColor("#1e1e1f"));
    palette.setColor(group, QPalette::AlternateBase, QColor("#323234"));
    palette.setColor(group, QPalette::Text, QColor("#f2f2f2"));
    palette.setColor(group, QPalette::Button, QColor("#3a3a3c"));
    palette.setColor(group, QPalette::ButtonText, QColor("#f2f2f2"));
    palette.setColor(group, QPalette::Highlight, QColor("#0a84ff"));
    palette.setColor(group, QPalette::HighlightedText, QColor("#ffffff"));
  }
  return palette;
}

// The parameter is true for the dark palette and false for the light one.
class PaintedContrastTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ui_test::clearUserState();
    // Saved here and restored in TearDown, so the dark palette does not reach the light run or
    // other suites.
    saved = QApplication::palette();
    if (GetParam()) QApplication::setPalette(darkPalette());
    service = std::make_shared<ui_test::ScriptedService>();
  }
  void TearDown() override { QApplication::setPalette(saved); }

  // Each file's content is its own name, so a.txt and b.txt differ.
  std::filesystem::path write(const std::string& name) {
    std::filesystem::path path = dir.path() / name;
    std::ofstream(path, std::ios::binary) << name;
    return path;
  }

  QPalette saved;
  test_support::TempDir dir;
  std::shared_ptr<ui_test::ScriptedService> service;
};

const char* themeName(bool dark) { return dark ? "dark" : "light"; }

// Each prominent button as painted: its word on its fill, unfocused and focused, and focus shows.
TEST_P(PaintedContrastTest, ProminentButtonsReadAndShowTheirFocusAsPainted) {
  CompareModel model(ui_test::factoryOf(service));
  // Both slots are filled, since the compare button must be enabled before it is measured.
  model.setItem(write("a.txt"), CompareModel::Slot::a);
  model.setItem(write("b.txt"), CompareModel::Slot::b);
  ComparePickerView picker(&model);
  picker.resize(640, 480);
  picker.show();

  Verdict verdict = ui_test::sampleVerdict("x");
  verdict.result.payload = std::make_shared<TextDiffPayload>();
  ComparisonScreen screen(&model, verdict);
  screen.resize(760, 560);
  screen.show();

  IntroView::Options options;
  // No tool is found, so the intro opens on its first page with a Next button.
  options.toolLocator = [] { return std::optional<QString>(); };
  options.applyLanguage = [](const std::string&) {};
  options.clock = [] { return 100.0; };
  IntroView intro(UserDefaults::standard(), options);
  intro.show();
  ui_test::flush();

  for (QPushButton* button : {picker.findChild<QPushButton*>("compareButton"), screen.findChild<QPushButton*>("showDiffButton"),
                              intro.findChild<QPushButton*>("introNextButton")}) {
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    // Focus is cleared first, so the first shot is the unfocused look the focused shot is compared
    // with.
    button->clearFocus();
    ui_test::flush();
    const QImage plain = shot(button);
    const Measured unfocused = measure(plain, inner(button));
    ::testing::Test::RecordProperty(button->objectName().toStdString(), std::to_string(unfocused.ratio));
    // 4.5:1 is the WCAG AA minimum for normal-size text.
    EXPECT_GE(unfocused.ratio, 4.5) << button->objectName().toStdString() << " in the " << themeName(GetParam())
                                    << " theme: " << unfocused.ink.name().toStdString() << " on "
                                    << unfocused.background.name().toStdString();

    // The window is activated first so the focus request can take effect; the assert below stops
    // the check if it does not.
    button->window()->activateWindow();
    button->setFocus(Qt::TabFocusReason);
    ui_test::flush();
    ASSERT_TRUE(button->hasFocus()) << button->objectName().toStdString();
    const QImage focusedShot = shot(button);
    // Focus has to change at least one pixel.
    EXPECT_NE(plain, focusedShot) << button->objectName().toStdString() << " looks the same focused";
    const Measured focused = measure(focusedShot, inner(button));
    EXPECT_GE(focused.ratio, 4.5) << button->objectName().toStdString() << " focused, " << themeName(GetParam());
    // The ring runs through the fill a few pixels in from the edge, as readable as the word.
    const int y = button->height() / 2;
    double ring = 0;
    for (int x = 1; x < 6; ++x) ring = std::max(ring, Theme::contrast(focusedShot.pixelColor(x, y), unfocused.background));
    EXPECT_GE(ring, 3.0) << button->objectName().toStdString() << " ring, " << themeName(GetParam());
  }
}

TEST_P(PaintedContrastTest, TheDropHintReadsOnTheWindow) {
  CompareModel model(ui_test::factoryOf(service));
  ComparePickerView picker(&model);
  picker.resize(640, 480);
  picker.show();
  ui_test::flush();
  for (const char* name : {"beforeWell", "afterWell"}) {
    auto* well = picker.findChild<DropWell*>(name);
    ASSERT_NE(well, nullptr);
    auto* hint = well->findChild<QLabel*>("dropWellDetail");
    ASSERT_NE(hint, nullptr);
    ASSERT_FALSE(hint->text().isEmpty());
    // The label's rectangle is measured on a shot of the whole well, so the background is whatever
    // the well paints behind the hint.
    const Measured m = measure(shot(well), hint->geometry());
    ::testing::Test::RecordProperty(name, std::to_string(m.ratio));
    EXPECT_GE(m.ratio, 4.5) << name << " in the " << themeName(GetParam()) << " theme: " << m.ink.name().toStdString()
                            << " on " << m.background.name().toStdString();
  }
}

TEST_P(PaintedContrastTest, EveryConfidenceBadgeReadsOnItsCapsule) {
  for (Confidence confidence : {Confidence::possible, Confidence::likely, Confidence::certain}) {
    ConfidenceBadge badge(confidence);
    badge.resize(badge.sizeHint());
    badge.show();
    ui_test::flush();
    // Inside the capsule, clear of its rounded ends.
    const QRect capsule = badge.rect().adjusted(badge.height() / 2, 3, -badge.height() / 2, -3);
    const Measured m = measure(shot(&badge), capsule);
    ::testing::Test::RecordProperty(ConfidenceBadge::colorName(confidence), std::to_string(m.ratio));
    EXPECT_GE(m.ratio, 4.5) << ConfidenceBadge::colorName(confidence) << " in the " << themeName(GetParam())
                            << " theme: " << m.ink.name().toStdString() << " on " << m.background.name().toStdString();
  }
}

// Bool() runs false then true, so each test runs as light and then dark.
INSTANTIATE_TEST_SUITE_P(Themes, PaintedContrastTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return std::string(themeName(info.param)); });

}  // namespace
}  // namespace drevalon
