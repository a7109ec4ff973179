// The comparison screen with a very long change list: how soon it is painted after the verdict,
// how long the event loop stalls while someone types into the search field, and how much the
// process grows per change.
//
//   ui_comparison_screen_bench [CHANGES] [greek]     (default 100000, English texts)
//
// With "greek" the summaries and the typed text are Greek, so the search has to find cluster
// boundaries among letters outside ASCII, its slower case.
// prints one JSON object: {"changes": ..., "shownMs": ..., "rowsMs": ..., "worstTypingGapMs": ...,
//   "worstTypingEventCpuMs": ..., "bytesPerChange": ..., "indexMs": ...}
// rowsMs is when the list's first rows are on screen (the part of it in sight holds more than its
// background).
//
// The gap is wall time, so on a busy machine it also holds the time the process waited for a
// core; worstTypingEventCpuMs is the most processor time one event took while typing, which is
// the part of a gap the program itself is responsible for.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QListView>
#include <QLineEdit>
#include <QTimer>

#include "core/change.h"
#include "core/localization.h"
#include "ui/change_list.h"
#include "ui/change_list_model.h"
#include "ui/compare_model.h"
#include "ui/comparison_screen.h"

namespace {

class BenchChange final : public drevalon::Change {
 public:
  BenchChange(std::string text, std::int64_t page, bool details) : text_(std::move(text)), page_(page), details_(details) {}
  drevalon::ChangeKind typeKind() const override { return drevalon::ChangeKind("bench.change"); }
  drevalon::ChangeCategory category() const override {
    return drevalon::kAllChangeCategories[static_cast<std::size_t>(page_ % 4)];
  }
  drevalon::ChangeImpact impact() const override { return drevalon::ChangeImpact::minor; }
  drevalon::Confidence confidence() const override {
    return page_ % 3 == 0 ? drevalon::Confidence::likely : drevalon::Confidence::certain;
  }
  drevalon::LocalizedStringResource summary() const override { return drevalon::coreResource("bench.verbatim", text_); }
  std::optional<drevalon::ChangeLocation> location() const override { return drevalon::ChangeLocation::page(page_); }
  std::vector<drevalon::ChangeDetail> details() const override {
    if (!details_) return {};
    return {{"value", "old text", "new text"}};
  }

 private:
  std::string text_;
  std::int64_t page_;
  bool details_;
};

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

class PaintProbe : public QObject {
 public:
  explicit PaintProbe(std::function<void()> onPaint) : onPaint_(std::move(onPaint)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && onPaint_) {
      auto call = std::move(onPaint_);
      onPaint_ = nullptr;
      call();
    }
    return false;
  }

 private:
  std::function<void()> onPaint_;
};

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Records the most processor time one event (with everything it sends on) takes while on.
class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool recording = false;
  double worstEventCpuMs = 0;

  bool notify(QObject* receiver, QEvent* event) override {
    if (!recording || depth_ > 0) return QApplication::notify(receiver, event);
    const double start = threadCpuMs();
    ++depth_;
    const bool handled = QApplication::notify(receiver, event);
    --depth_;
    worstEventCpuMs = std::max(worstEventCpuMs, threadCpuMs() - start);
    return handled;
  }

 private:
  int depth_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  TimedApplication app(argc, argv);
  const long count = argc > 1 ? std::stol(argv[1]) : 100000;
  const bool greek = argc > 2 && std::string(argv[2]) == "greek";
  const char* latinWords[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "theta", "kappa"};
  const char* greekWords[] = {"άλφα", "βήτα", "γάμμα", "δέλτα", "έψιλον", "ζήτα", "θήτα", "κάππα"};
  const char* const* words = greek ? greekWords : latinWords;

  drevalon::Verdict verdict{drevalon::coreResource("bench.headline", "Many paragraphs changed"),
                            drevalon::Confidence::likely, {}, {}, drevalon::CompareResult{}};
  verdict.result.items.a.displayName = "before.txt";
  verdict.result.items.b.displayName = "after.txt";
  verdict.result.changes.reserve(static_cast<std::size_t>(count));
  for (long i = 0; i < count; ++i) {
    std::string text = std::string(greek ? "Παράγραφος " : "Paragraph ") + std::to_string(i) +
                       (greek ? " άλλαξε: " : " changed: ") + words[i % 8] + (greek ? " έγινε " : " became ") +
                       words[(i * 7 + 3) % 8];
    verdict.result.changes.push_back(drevalon::AnyChange(BenchChange(std::move(text), i / 40 + 1, i % 5 == 0)));
  }
  drevalon::CompareModel model;
  app.processEvents();
  const long before = residentKiB();

  QElapsedTimer clock;
  clock.start();
  qint64 shownNs = -1;
  auto* screen = new drevalon::ComparisonScreen(&model, verdict);
  PaintProbe probe([&] { shownNs = clock.nsecsElapsed(); });
  screen->installEventFilter(&probe);
  screen->resize(720, 560);
  screen->show();
  while (shownNs < 0) app.processEvents(QEventLoop::WaitForMoreEvents);

  drevalon::ChangeListView* list = screen->changeList();
  // The rows are on screen once the part of the list the page shows holds more than its
  // background colour.
  qint64 rowsNs = -1;
  for (int spin = 0; spin < 100000 && rowsNs < 0; ++spin) {
    app.processEvents();
    const QRect shown = list->rows()->shownRect();
    const QImage picture = shown.isEmpty() ? QImage() : list->rows()->grab(shown).toImage();
    const QRgb first = picture.isNull() ? 0 : picture.pixel(0, 0);
    bool painted = false;
    for (int y = 0; y < picture.height() && !painted; y += 2)
      for (int x = 0; x < picture.width() && !painted; x += 2) painted = picture.pixel(x, y) != first;
    if (painted) rowsNs = clock.nsecsElapsed();
  }
  QElapsedTimer indexClock;
  indexClock.start();
  while (!list->model()->indexComplete()) app.processEvents();
  const qint64 indexNs = indexClock.nsecsElapsed();

  // One search change on its own: the filter and the view's reset.
  QElapsedTimer filterClock;
  filterClock.start();
  list->model()->setSearchText("page 12");
  while (list->model()->filtering()) app.processEvents();
  const qint64 filterNs = filterClock.nsecsElapsed();
  list->model()->setSearchText("");
  while (list->model()->filtering()) app.processEvents();
  app.processEvents();

  // Typing: one key every 120 ms, with a 5 ms timer recording the largest gap between its ticks.
  qint64 lastTick = -1;
  qint64 worstGap = 0;
  QTimer tick;
  tick.setInterval(5);
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    qint64 now = clock.nsecsElapsed();
    if (lastTick >= 0) worstGap = std::max(worstGap, now - lastTick);
    lastTick = now;
  });
  const QString typed = greek ? QStringLiteral("ΠΑΡΆΓΡΑΦΟΣ 12 ΓΆΜΜΑ") : QStringLiteral("page 12 GAMMA");
  int typedCount = 0;
  QTimer typing;
  typing.setInterval(120);
  QObject::connect(&typing, &QTimer::timeout, [&] {
    if (typedCount < typed.size()) {
      list->searchField()->insert(typed.mid(typedCount, 1));
    } else if (typedCount < 2 * typed.size()) {
      list->searchField()->backspace();
    } else {
      typing.stop();
      tick.stop();
      app.quit();
      return;
    }
    ++typedCount;
  });
  tick.start();
  typing.start();
  app.recording = true;
  app.exec();
  app.recording = false;
  const long after = residentKiB();

  std::printf("{\"changes\": %ld, \"texts\": \"%s\", \"shownMs\": %.1f, \"indexMs\": %.1f, \"worstTypingGapMs\": %.1f, \"worstTypingEventCpuMs\": %.1f, \"bytesPerChange\": %.0f, \"filterMs\": %.1f, \"rowsMs\": %.1f}\n",
              count, greek ? "greek" : "english", static_cast<double>(shownNs) / 1e6, static_cast<double>(indexNs) / 1e6,
              static_cast<double>(worstGap) / 1e6, app.worstEventCpuMs, count ? (after - before) * 1024.0 / static_cast<double>(count) : 0.0,
              static_cast<double>(filterNs) / 1e6, static_cast<double>(rowsNs) / 1e6);
  delete screen;
  return 0;
}
