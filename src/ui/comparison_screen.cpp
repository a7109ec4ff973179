#include "ui/comparison_screen.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/app_language.h"
#include "ui/change_list.h"
#include "ui/compare_model.h"
#include "ui/diff/diff_view_resolver.h"
#include "ui/difference_sheet.h"
#include "ui/report_export.h"
#include "ui/theme.h"
#include "ui/verdict_card.h"

namespace drevalon {

namespace {

constexpr int kColumnWidth = 760;
constexpr int kPadding = 24;

// A tool button pressed by Return or Enter when it has the focus, like a push button: a tool
// button of its own answers only Space.
class BarButton : public QToolButton {
 public:
  using QToolButton::QToolButton;

 protected:
  bool event(QEvent* event) override {
    // The focused button takes Return before any shortcut of the window does.
    if (event->type() == QEvent::ShortcutOverride && isReturn(static_cast<QKeyEvent*>(event))) {
      event->accept();
      return true;
    }
    return QToolButton::event(event);
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (isReturn(event)) {
      click();
      return;
    }
    QToolButton::keyPressEvent(event);
  }

 private:
  static bool isReturn(const QKeyEvent* event) {
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  }
};

QToolButton* barButton(const QString& text, const QString& symbol, const char* name, QWidget* parent) {
  auto* button = new BarButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  // Button texts treat "&" as a mnemonic marker; interface texts have none to show.
  button->setText(text);
  button->setIcon(Theme::symbolIcon(symbol, Theme::color(Theme::Role::primary, parent->palette())));
  button->setProperty("symbol", symbol);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setAutoRaise(true);
  button->setAccessibleName(text);
  return button;
}

// The page's column. Its height is what its elements take at its width (its height for that
// width); the height they take at their narrowest (a headline wrapped word by word) is no
// minimum of it, or the page would be taller than its content and scroll into blank space.
class PageColumn : public QWidget {
 public:
  QSize minimumSizeHint() const override {
    QSize size = QWidget::minimumSizeHint();
    if (layout() && layout()->hasHeightForWidth()) size.setHeight(0);
    return size;
  }
};

}  // namespace

ComparisonScreen::ComparisonScreen(CompareModel* model, Verdict verdict, QWidget* parent)
    : QWidget(parent), model_(model), verdict_(std::move(verdict)) {
  setObjectName(QStringLiteral("resultScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("resultScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tab goes straight to the page's controls; the page scrolls to whichever has the focus.
  scroll_->setFocusPolicy(Qt::NoFocus);
  // The column is the page itself; its side margins centre it at no more than 760 pixels (set in
  // resizeEvent), so every row is laid out at the width it is shown at.
  column_ = new PageColumn;
  column_->setObjectName(QStringLiteral("resultColumn"));
  auto* items = new QVBoxLayout(column_);
  items->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  items->setSpacing(20);

  items->addWidget(new VerdictCard(verdict_, column_));
  if (!verdict_.reasoning.empty()) items->addWidget(new WhySection(verdict_.reasoning, column_));
  if (!verdict_.insights.empty()) items->addWidget(new InsightsSection(verdict_.insights, column_));
  if (!verdict_.result.changes.empty()) {
    changeList_ = new ChangeListView(verdict_.result.changes, column_);
    items->addWidget(changeList_);
  }
  if (verdict_.result.truncated) items->addWidget(new DeepScanBanner(model_, column_));
  // Packed at the top without a trailing stretch: a stretch adds the column's spacing below the
  // last element, which the page would scroll into as blank space.
  items->setAlignment(Qt::AlignTop);
  scroll_->setWidget(column_);
  scroll_->viewport()->installEventFilter(this);
  // The column's height changes with its content (a list measured or expanded, a search).
  column_->installEventFilter(this);
  outer->addWidget(scroll_, 1);

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  divider->setFixedHeight(1);
  outer->addWidget(divider);
  auto* bar = new QFrame(this);
  bar->setObjectName(QStringLiteral("resultBar"));
  bar->setAutoFillBackground(true);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(16, 10, 16, 10);
  row->setSpacing(16);
  QToolButton* again = barButton(uiText(localizedResource("ui.result.newComparison", "New Comparison")),
                                 QStringLiteral("arrow.uturn.backward"), "newComparisonButton", bar);
  connect(again, &QToolButton::clicked, model_, &CompareModel::reset);
  row->addWidget(again, 0, Qt::AlignVCenter);
  QToolButton* exporter = barButton(uiText(localizedResource("ui.result.export", "Export Report")),
                                    QStringLiteral("square.and.arrow.up"), "exportReportButton", bar);
  connect(exporter, &QToolButton::clicked, this, &ComparisonScreen::exportReport);
  row->addWidget(exporter, 0, Qt::AlignVCenter);
  row->addStretch(1);
  if (DiffViewResolver::hasDiffView(verdict_, model_)) {
    auto* show = new QPushButton(uiText(localizedResource("ui.result.showDiff", "Show Differences")), bar);
    show->setObjectName(QStringLiteral("showDiffButton"));
    show->setIcon(Theme::symbolIcon(QStringLiteral("rectangle.split.2x1"), show->palette().color(QPalette::ButtonText)));
    show->setProperty("symbol", QStringLiteral("rectangle.split.2x1"));
    // Bordered prominent, large: the accent fill and a taller button than the bar's others.
    Theme::makeProminent(show);
    show->setIcon(Theme::symbolIcon(QStringLiteral("rectangle.split.2x1"), show->palette().color(QPalette::ButtonText)));
    show->setDefault(true);
    show->setMinimumHeight(32);
    show->setContentsMargins(0, 0, 0, 0);
    // Its title keeps its full size: the layout never squeezes it.
    show->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(show, &QPushButton::clicked, this, &ComparisonScreen::openDifferences);
    row->addWidget(show, 0, Qt::AlignVCenter);
  }
  outer->addWidget(bar);
}

QList<QWidget*> ComparisonScreen::columnElements() const {
  QList<QWidget*> out;
  auto* layout = column_->layout();
  for (int i = 0; i < layout->count(); ++i) {
    if (QWidget* widget = layout->itemAt(i)->widget()) out.push_back(widget);
  }
  return out;
}

void ComparisonScreen::openDifferences() {
  if (sheet_) return;
  sheet_ = new DiffSheet(verdict_, model_, this);
  sheet_->setAttribute(Qt::WA_DeleteOnClose);
  sheet_->open();
}

void ComparisonScreen::exportReport() {
  drevalon::exportReport(this, verdict_, [this](bool written) { emit exportFinished(written); });
}

void ComparisonScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitColumn();
}

bool ComparisonScreen::eventFilter(QObject* watched, QEvent* event) {
  // The viewport gets its width after the screen's own resize; the column follows it from the
  // first layout on, not only from the first resize by the user.
  if ((watched == scroll_->viewport() && event->type() == QEvent::Resize) ||
      (watched == column_ && event->type() == QEvent::LayoutRequest)) {
    fitColumn();
  }
  return QWidget::eventFilter(watched, event);
}

void ComparisonScreen::fitColumn() {
  QLayout* layout = column_->layout();
  const int width = scroll_->viewport()->width();
  const int side = std::max(kPadding, (width - kColumnWidth) / 2 + kPadding);
  // The page scrolls for content only. When all of it fits but part of the padding below it does
  // not, the padding gives way: otherwise the page would show a scroll bar that moves a few
  // blank pixels.
  const int bottomNow = layout->contentsMargins().bottom();
  if (layout->contentsMargins().left() != side) layout->setContentsMargins(side, kPadding, side, bottomNow);
  int needed = column_->heightForWidth(width);
  if (needed < 0) needed = layout->totalMinimumSize().height();
  needed -= bottomNow;  // the content and the padding above it
  const int room = scroll_->maximumViewportSize().height();
  const int bottom = needed + kPadding > room && needed <= room ? room - needed : kPadding;
  const QMargins margins(side, kPadding, side, bottom);
  if (layout->contentsMargins() != margins) layout->setContentsMargins(margins);
}

}  // namespace drevalon
