// Main-thread cost of one frame of the intro pictures, measured in process.
//
//   ui_intro_frames [FRAMES]
//
// For each page it times, over FRAMES consecutive frames (the clock advancing 16 ms a frame):
//   picture: building the picture's shapes and painting them on a 600 × 560 canvas;
//   sheet:   repainting the whole 600 × 560 intro sheet, picture included, as one frame does;
//   blank:   painting an empty 600 × 560 widget, the floor every frame pays.
// Prints one JSON line per page with the median and the 99th percentile in milliseconds, and the
// ratio of the sheet's median to the blank frame's.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QThread>

#include "ui/intro_view.h"
#include "ui/user_defaults.h"

namespace {

struct Stats {
  double median;
  double p99;
};

Stats stats(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) { return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))]; };
  return {at(0.5), at(0.99)};
}

template <class Frame>
std::vector<double> timeFrames(int frames, Frame frame) {
  std::vector<double> samples;
  samples.reserve(frames);
  QElapsedTimer timer;
  for (int i = 0; i < frames; ++i) {
    timer.start();
    frame(i);
    samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  return samples;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 600;
  QApplication app(argc, argv);
  double now = 800000000.0;
  QImage canvas(600, 560, QImage::Format_ARGB32_Premultiplied);
  QWidget blank;
  blank.resize(600, 560);

  for (int raw = 0; raw <= 4; ++raw) {
    const auto kind = static_cast<drevalon::IntroPageKind>(raw);
    std::vector<double> picture = timeFrames(frames, [&](int i) {
      canvas.fill(Qt::transparent);
      QPainter painter(&canvas);
      drevalon::paintDisplayList(painter, drevalon::introDisplayList(kind, 600, 560, now + 0.016 * i), blank.palette());
    });

    drevalon::IntroView::Options options;
    options.toolLocator = []() -> std::optional<QString> { return QStringLiteral("/usr/libexec/drevalon/drevalon"); };
    options.applyLanguage = [](const std::string&) {};
    int tick = 0;
    options.clock = [&] { return now + 0.016 * tick; };
    drevalon::IntroView intro(drevalon::UserDefaults::standard(), options);
    intro.setPage(raw);
    intro.show();
    // The page fades in when it changes; time the frames once it is fully shown.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 700) {
      QApplication::processEvents();
      QThread::msleep(5);
    }
    QWidget* area = intro.findChild<QWidget*>(QStringLiteral("introPageArea"));
    if (area == nullptr || area->graphicsEffect() != nullptr) {
      std::fprintf(stderr, "the page of kind %d did not settle\n", raw);
      return 1;
    }
    std::vector<double> sheet = timeFrames(frames, [&](int i) {
      tick = i;
      canvas.fill(Qt::transparent);
      intro.render(&canvas);
    });
    intro.hide();

    std::vector<double> empty = timeFrames(frames, [&](int) {
      canvas.fill(Qt::transparent);
      blank.render(&canvas);
    });

    const Stats p = stats(picture);
    const Stats s = stats(sheet);
    const Stats b = stats(empty);
    std::printf(
        "{\"page\": %d, \"pictureMedianMs\": %.3f, \"pictureP99Ms\": %.3f, \"sheetMedianMs\": %.3f, "
        "\"sheetP99Ms\": %.3f, \"blankMedianMs\": %.3f, \"sheetOverBlank\": %.2f}\n",
        raw, p.median, p.p99, s.median, s.p99, b.median, b.median > 0 ? s.median / b.median : 0.0);
  }
  return 0;
}
