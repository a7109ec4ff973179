// The difference views outside the comparison screen, for screenshots and timings: compares a
// pair with the real engine, then shows the difference sheet's content (the resolver in a
// navigation stack) in a window of its own.
//
//   ui_diff_sheet BEFORE AFTER [--mode split|slider|heatmap] [--page N] [--all-rows] [--wipe X]
//       shows the sheet until closed.
//   ui_diff_sheet --until-loaded BEFORE AFTER
//       shows the sheet and closes it once an image sheet's two previews are loaded (any other
//       sheet once shown), however long that takes.
//   ui_diff_sheet --time BEFORE AFTER
//       prints {"kind": ..., "openMs": ..., "worstStepMs": ..., "steps": ..., "toggleMs": ...} and exits:
//       openMs from creating the view to its first painted frame (for the tree: to its rows, with
//       openCpuMs the processor time all threads spent on it);
//       worstStepMs the slowest page of a scroll from top to bottom (each step scrolls one page
//       and paints it); toggleMs the slowest collapse or expand of the root (tree only).
//   ui_diff_sheet --time --open-only BEFORE AFTER
//       the same for the tree without the scroll (steps 0).
//   ui_diff_sheet --time-folder ROWS
//       the same for a folder list of ROWS made-up rows (every tenth with a former path).
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string_view>
#include <memory>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QTimer>

#include "folder/folder_change.h"
#include "ui/app_language.h"
#include "ui/compare_model.h"
#include "ui/diff/diff_view_resolver.h"
#include "ui/diff/folder_diff_view.h"
#include "ui/diff/image_diff_view.h"
#include "ui/diff/pdf_diff_view.h"
#include "ui/diff/structured_tree_diff_view.h"
#include "ui/diff/text_diff_view.h"
#include "ui/navigation_stack.h"

using namespace drevalon;

namespace {

double ms(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

// The processor time of the whole process (every thread), in milliseconds: on a loaded machine
// it shows the work apart from the waiting for a core.
double cpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Jumps to 500 positions spread from top to bottom, painting each; the slowest jump.
std::pair<double, int> jumpThrough(QAbstractScrollArea* area) {
  QScrollBar* bar = area->verticalScrollBar();
  double worst = 0;
  for (int i = 0; i <= 500; ++i) {
    QElapsedTimer step;
    step.start();
    bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * i / 500));
    area->viewport()->repaint();
    QCoreApplication::processEvents();
    worst = std::max(worst, ms(step));
  }
  return {worst, 501};
}

// Scrolls `area` a page at a time from top to bottom, painting each page; the slowest step.
std::pair<double, int> scrollThrough(QAbstractScrollArea* area) {
  QScrollBar* bar = area->verticalScrollBar();
  bar->setValue(0);
  double worst = 0;
  int steps = 0;
  while (true) {
    QElapsedTimer step;
    step.start();
    const int before = bar->value();
    bar->setValue(before + bar->pageStep());
    area->viewport()->repaint();
    QCoreApplication::processEvents();
    worst = std::max(worst, ms(step));
    ++steps;
    if (bar->value() == before || bar->value() >= bar->maximum()) break;
  }
  return {worst, steps};
}

// With --open-only the tree is timed without the scroll through all its rows.
bool openOnly = false;

int timeView(NavigationStack* stack, const std::function<DiffViewResolver*()>& make) {
  QElapsedTimer open;
  open.start();
  const double cpuAtStart = cpuMs();
  DiffViewResolver* resolver = make();
  stack->setRoot(resolver, QString());
  stack->show();
  QWidget* view = resolver->view();
  double toggle = -1;
  const char* kind = "other";
  if (auto* tree = qobject_cast<StructuredTreeDiffView*>(view)) {
    kind = "tree";
    while (tree->treeModel() == nullptr) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    tree->list()->viewport()->repaint();
    const double openMs = ms(open);
    const double openCpuMs = cpuMs() - cpuAtStart;
    for (int i = 0; i < 2; ++i) {
      QElapsedTimer t;
      t.start();
      tree->treeModel()->toggle(0);
      tree->list()->viewport()->repaint();
      toggle = std::max(toggle, ms(t));
    }
    const auto [worst, steps] = openOnly ? std::pair<double, int>{0, 0} : scrollThrough(tree->list());
    std::printf(
        "{\"kind\": \"%s\", \"rows\": %d, \"openMs\": %.1f, \"openCpuMs\": %.1f, \"worstStepMs\": %.1f, "
        "\"steps\": %d, \"toggleMs\": %.1f}\n",
        kind, tree->treeModel()->rowCount(), openMs, openCpuMs, worst, steps, toggle);
    return 0;
  }
  QAbstractScrollArea* area = nullptr;
  int rows = 0;
  if (auto* text = qobject_cast<TextDiffView*>(view)) {
    kind = "text";
    area = text;
    rows = text->rowCount();
  } else if (auto* folder = qobject_cast<FolderDiffView*>(view)) {
    kind = "folder";
    area = folder->list();
    rows = folder->rowsModel()->rowCount();
  } else if (auto* pdf = qobject_cast<PDFDiffView*>(view)) {
    kind = "pdf";
    area = pdf;
  }
  if (area == nullptr) {
    std::printf("{\"kind\": \"%s\"}\n", kind);
    return 1;
  }
  area->viewport()->repaint();
  const double openMs = ms(open);
  // The folder list is too long to page through; it jumps across instead.
  const auto [worst, steps] = std::string_view(kind) == "folder" ? jumpThrough(area) : scrollThrough(area);
  std::printf("{\"kind\": \"%s\", \"rows\": %d, \"openMs\": %.1f, \"worstStepMs\": %.1f, \"steps\": %d}\n", kind, rows,
              openMs, worst, steps);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The engine's texts follow the chosen interface language, as in the application; right-to-left
  // languages lay the views out from the right.
  const std::string language = AppLanguage::overrideValue();
  AppLanguage::apply(language);
  if (language == "ar" || language == "ur") QApplication::setLayoutDirection(Qt::RightToLeft);
  QStringList args = QApplication::arguments().mid(1);
  auto option = [&](const QString& name) -> QString {
    const auto at = args.indexOf(name);
    if (at < 0 || at + 1 >= args.size()) return {};
    QString value = args[at + 1];
    args.remove(at, 2);
    return value;
  };
  auto flag = [&](const QString& name) { return args.removeAll(name) > 0; };

  auto* stack = new NavigationStack;
  stack->resize(720, 560);
  stack->setWindowTitle(QStringLiteral("Drevalon"));

  const QString folderRows = option(QStringLiteral("--time-folder"));
  if (!folderRows.isEmpty()) {
    std::vector<FolderDiffPayload::Row> rows;
    const int count = folderRows.toInt();
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      FolderDiffPayload::Row row{"folder-" + std::to_string(i / 1000) + "/file-" + std::to_string(i) + ".txt", false,
                                 static_cast<FolderDiffPayload::Status>(1 + i % 5), std::nullopt};
      if (i % 10 == 4) row.counterpart = "old/" + row.path;
      rows.push_back(std::move(row));
    }
    Verdict verdict;
    verdict.result.payload = std::make_shared<FolderDiffPayload>(std::move(rows), count, count, 0, 0);
    return timeView(stack, [&verdict] { return new DiffViewResolver(verdict, nullptr); });
  }

  const bool time = flag(QStringLiteral("--time"));
  openOnly = flag(QStringLiteral("--open-only"));
  const QString mode = option(QStringLiteral("--mode"));
  const QString page = option(QStringLiteral("--page"));
  const QString wipe = option(QStringLiteral("--wipe"));
  const bool allRows = flag(QStringLiteral("--all-rows"));
  const bool untilLoaded = flag(QStringLiteral("--until-loaded"));
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: ui_diff_sheet [--time] BEFORE AFTER | --time-folder ROWS\n");
    return 2;
  }
  CompareModel model;
  model.setItem(args[0].toStdString(), CompareModel::Slot::a);
  model.setItem(args[1].toStdString(), CompareModel::Slot::b);
  int status = 0;
  QObject::connect(&model, &CompareModel::phaseChanged, &app, [&]() {
    if (const auto* failed = model.phase().failed()) {
      std::fprintf(stderr, "comparison failed: %s\n", failed->message.toStdString().c_str());
      QCoreApplication::exit(1);
      return;
    }
    const Verdict* verdict = model.verdict();
    if (verdict == nullptr || model.phase().kind() != CompareModel::Phase::Kind::finished) return;
    if (time) {
      status = timeView(stack, [&] { return new DiffViewResolver(*verdict, &model); });
      QCoreApplication::exit(status);
      return;
    }
    auto* resolver = new DiffViewResolver(*verdict, &model);
    stack->setRoot(resolver, QString());
    stack->show();
    if (auto* image = qobject_cast<ImageDiffView*>(resolver->view())) {
      if (mode == QStringLiteral("slider")) image->setMode(ImageDiffView::Mode::slider);
      if (mode == QStringLiteral("heatmap")) image->setMode(ImageDiffView::Mode::heatmap);
      if (!wipe.isEmpty()) image->setWipe(wipe.toDouble());
      if (untilLoaded) {
        const auto closeWhenLoaded = [image] {
          if (image->imagesLoaded()) QCoreApplication::exit(0);
        };
        QObject::connect(image, &ImageDiffView::imagesLoadedChanged, &app, closeWhenLoaded);
        closeWhenLoaded();
      }
    } else if (untilLoaded) {
      QCoreApplication::exit(0);
    }
    if (auto* pdf = qobject_cast<PDFDiffView*>(resolver->view()); pdf != nullptr && !page.isEmpty()) {
      pdf->openDetail(page.toInt());
    }
    if (auto* folder = qobject_cast<FolderDiffView*>(resolver->view()); folder != nullptr && allRows) {
      folder->findChild<QCheckBox*>(QStringLiteral("changesOnly"))->setChecked(false);
    }
  });
  model.start(ComparisonOptions::Depth::quick);
  const int code = app.exec();
  delete stack;
  return code != 0 ? code : status;
}
