/*
 * Builds the idle window's picker screen and its helpers: text functions for recents entries, a
 * menu button that paints its arrow and label in separate boxes, a switcher that sets the two
 * wells in a row or a column by width, and the view itself. The view holds no comparison state. It
 * shows the model's items and recents, rebuilds them on the model's itemsChanged and
 * recentsChanged signals, and sends picks, Swap, Compare and recents choices back to the model. A
 * report picked while both slots are empty goes to the report opener instead.
 */
#include "ui/compare_picker_view.h"

#include <algorithm>

#include <QBoxLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/app_language.h"
#include "ui/compare_model.h"
#include "ui/drop_well.h"
#include "ui/root_view.h"
#include "ui/theme.h"

namespace drevalon {

namespace {

// Passed both as the switcher's threshold for a row and as its minimum width.
constexpr int kRowMinimumWidth = 460;

}  // namespace

// The names come from std::string and are read as UTF-8 by QString::fromStdString before
// beforeToAfterText joins them.
QString recentsEntryText(const RecentsStore::RecentPair& pair) {
  return beforeToAfterText(QString::fromStdString(pair.nameA), QString::fromStdString(pair.nameB));
}

// Each ampersand is doubled, so "A & B" becomes "A && B", which a menu shows as "A & B" with no
// underlined shortcut letter.
QString literalMenuText(const QString& text) {
  QString escaped = text;
  escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return escaped;
}

// The box takes the style's menu-indicator width, capped at the contents width, at the right end
// of the contents; visualRect mirrors it to the left in a right-to-left window. Example: contents
// x 10 to 109 and indicator 14 give x = 109 - 14 + 1 = 96, width 14.
QRect MenuButton::indicatorRect() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  const int box = std::min(style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this), contents.width());
  return QStyle::visualRect(layoutDirection(), rect(), QRect(contents.right() - box + 1, contents.top(), box, contents.height()));
}

// Computes the same box as indicatorRect and removes it from the contents. The two methods must
// stay in step, or the label and the arrow overlap.
QRect MenuButton::labelRect() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  const int box = std::min(style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this), contents.width());
  return QStyle::visualRect(layoutDirection(), rect(), contents.adjusted(0, 0, -box, 0));
}

void MenuButton::paintEvent(QPaintEvent*) {
  // The style's own drawing keeps the arrow's room on the right only, so in a right-to-left window
  // the centred text ran under the arrow. Frame, arrow and label are drawn here, each in its box.
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // Without HasMenu the style neither draws its own arrow nor reserves room for it; the arrow is
  // drawn below in indicatorRect instead.
  option.features &= ~QStyleOptionButton::HasMenu;
  // The whole button as the style draws it (frame, focus), less its label and arrow.
  QStyleOptionButton frame = option;
  frame.text.clear();
  frame.icon = QIcon();
  painter.drawControl(QStyle::CE_PushButton, frame);
  if (menu()) {
    const QRect box = indicatorRect();
    // The arrow is a square 6 pixels smaller than the box's shorter side, and at least 1 pixel: a
    // 14 by 20 box gives an 8 by 8 arrow, centred in the box.
    const int side = std::max(1, std::min(box.width(), box.height()) - 6);
    QStyleOption arrow = option;
    arrow.rect = QRect(0, 0, side, side);
    arrow.rect.moveCenter(box.center());
    painter.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrow);
  }
  QStyleOptionButton label = option;
  // A button without a menu gives its label the whole contents box.
  label.rect = menu() ? labelRect() : style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  painter.drawControl(QStyle::CE_PushButtonLabel, label);
}

FitSwitcher::FitSwitcher(QWidget* first, QWidget* second, int threshold, QWidget* parent)
    : QWidget(parent), threshold_(threshold) {
  setObjectName(QStringLiteral("wellArrangement"));
  layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
  layout_->setContentsMargins(0, 0, 0, 0);
  arrow_ = new QLabel(this);
  arrow_->setObjectName(QStringLiteral("wellArrow"));
  layout_->addWidget(first, 1);
  layout_->addWidget(arrow_, 0, Qt::AlignCenter);
  layout_->addWidget(second, 1);
  // Set to the opposite of the first arrangement so that arrange(true) below does the full setup
  // instead of returning early.
  row_ = false;
  arrange(true);
}

void FitSwitcher::arrange(bool row) {
  // Direction, spacing, arrow symbol, height cap and property are applied only when the
  // arrangement actually changes.
  if (row == row_) return;
  row_ = row;
  layout_->setDirection(row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  layout_->setSpacing(row ? 16 : 12);
  Theme::setSymbol(arrow_, row ? QStringLiteral("arrow.right") : QStringLiteral("arrow.down"), 20, Theme::Role::tertiary);
  setMaximumHeight(row ? 220 : 380);
  setProperty("arrangement", row ? QStringLiteral("row") : QStringLiteral("column"));
}

void FitSwitcher::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Example with the picker's threshold of 460: a width of 500 gives a row with a right arrow, and
  // a width below 460 gives a column with a down arrow.
  arrange(width() >= threshold_);
}

// Without a report opener, every pick goes to its well as an item.
ComparePickerView::ComparePickerView(CompareModel* model, QWidget* parent) : ComparePickerView(model, {}, parent) {}

ComparePickerView::ComparePickerView(CompareModel* model, ReportOpener openReport, QWidget* parent)
    : QWidget(parent), model_(model), openReport_(std::move(openReport)) {
  setObjectName(QStringLiteral("comparePicker"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(32, 32, 32, 32);
  layout->setSpacing(24);
  layout->addStretch(1);

  auto* heading = new QLabel(uiText(localizedResource("ui.picker.prompt", "What changed?")), this);
  heading->setObjectName(QStringLiteral("pickerHeading"));
  heading->setTextFormat(Qt::PlainText);
  QFont headingFont = Theme::font(Theme::TextStyle::largeTitle);
  headingFont.setWeight(QFont::Bold);
  heading->setFont(headingFont);
  heading->setAlignment(Qt::AlignHCenter);
  heading->setWordWrap(true);
  layout->addWidget(heading);

  auto* subtitle = new QLabel(uiText(localizedResource("ui.picker.subtitle", "Drop two files or folders to find out.")), this);
  subtitle->setObjectName(QStringLiteral("pickerSubtitle"));
  subtitle->setTextFormat(Qt::PlainText);
  subtitle->setAlignment(Qt::AlignHCenter);
  subtitle->setWordWrap(true);
  QPalette secondary = subtitle->palette();
  secondary.setColor(QPalette::WindowText, Theme::color(Theme::Role::secondary, palette()));
  subtitle->setPalette(secondary);
  layout->addWidget(subtitle);

  // Each well's callback passes true for Before (slot a) or false for After (slot b).
  before_ = new DropWell(localizedResource("ui.picker.before", "Before"),
                         [this](const std::filesystem::path& url) { pick(url, true); }, this);
  before_->setObjectName(QStringLiteral("beforeWell"));
  after_ = new DropWell(localizedResource("ui.picker.after", "After"),
                        [this](const std::filesystem::path& url) { pick(url, false); }, this);
  after_->setObjectName(QStringLiteral("afterWell"));
  auto* wells = new FitSwitcher(before_, after_, kRowMinimumWidth, this);
  wells->setMinimumWidth(kRowMinimumWidth);
  layout->addWidget(wells, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  swap_ = new QPushButton(uiText(localizedResource("ui.picker.swap", "Swap")), this);
  swap_->setObjectName(QStringLiteral("swapButton"));
  swap_->setIcon(Theme::symbolIcon(QStringLiteral("arrow.left.arrow.right"), palette().color(QPalette::ButtonText)));
  swap_->setProperty("symbol", QStringLiteral("arrow.left.arrow.right"));
  swap_->setAutoDefault(false);
  // Swap calls the model directly. The view hears of the result only through itemsChanged.
  connect(swap_, &QPushButton::clicked, model, &CompareModel::swapItems);
  buttons->addWidget(swap_);

  compare_ = new QPushButton(uiText(localizedResource("ui.picker.compare", "Compare")), this);
  compare_->setObjectName(QStringLiteral("compareButton"));
  compare_->setMinimumWidth(120);
  Theme::makeProminent(compare_);
  connect(compare_, &QPushButton::clicked, this, &ComparePickerView::compare);
  buttons->addWidget(compare_);
  buttons->addStretch(1);
  layout->addLayout(buttons);

  // Compare is the window's default action: Return starts it wherever the focus is, also when the
  // widget that had it went with the previous screen (New Comparison, Cancel) and none took it.
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &ComparePickerView::compare);
  }

  recents_ = new MenuButton(this);
  recents_->setObjectName(QStringLiteral("recentsButton"));
  recents_->setText(uiText(localizedResource("ui.picker.recents", "Recent comparisons")));
  recents_->setIcon(Theme::symbolIcon(QStringLiteral("clock.arrow.circlepath"), palette().color(QPalette::ButtonText)));
  recents_->setProperty("symbol", QStringLiteral("clock.arrow.circlepath"));
  recents_->setAutoDefault(false);
  recents_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* menu = new QMenu(recents_);
  menu->setObjectName(QStringLiteral("recentsMenu"));
  recents_->setMenu(menu);
  layout->addWidget(recents_, 0, Qt::AlignHCenter);
  layout->addStretch(1);

  // A click on the background still takes the focus from a control, but Tab passes the picker by:
  // it draws no focus of its own, so its controls are the stops.
  setFocusPolicy(Qt::ClickFocus);
  // The view follows the model from here on; the two calls below fill it from the model's current
  // state.
  connect(model, &CompareModel::itemsChanged, this, &ComparePickerView::refreshItems);
  connect(model, &CompareModel::recentsChanged, this, &ComparePickerView::refreshRecents);
  refreshItems();
  refreshRecents();
}

// The opener is asked only when both slots are empty and the path has a report's form. If it
// returns false, the path falls through to the chosen slot like any other item.
void ComparePickerView::pick(const std::filesystem::path& url, bool before) {
  // A report picked first is there to be read, not compared; with an item already in a well it is
  // that comparison's other side.
  if (openReport_ && !model_->itemA() && !model_->itemB() && isReportPath(url.string()) && openReport_(url)) return;
  model_->setItem(url, before ? CompareModel::Slot::a : CompareModel::Slot::b);
}

// Swap and Compare are enabled only while both slots hold an item.
void ComparePickerView::refreshItems() {
  before_->setItem(model_->itemA());
  after_->setItem(model_->itemB());
  bool ready = model_->canCompare();
  swap_->setEnabled(ready);
  compare_->setEnabled(ready);
}

void ComparePickerView::refreshRecents() {
  QMenu* menu = recents_->menu();
  // The menu is rebuilt from scratch on each change, so old entries never remain.
  menu->clear();
  for (const RecentsStore::RecentPair& pair : model_->recents()) {
    QAction* action = menu->addAction(literalMenuText(recentsEntryText(pair)));
    // Each entry carries the pair's id as a UUID string.
    action->setData(QString::fromStdString(pair.id.uuidString()));
    CompareModel* model = model_;
    // Each entry keeps its own copy of the pair, so it still opens that pair after the model's
    // recents list is replaced.
    RecentsStore::RecentPair chosen = pair;
    connect(action, &QAction::triggered, this, [model, chosen] {
      // The model may rebuild this screen while it starts; the call runs after the menu is gone.
      QMetaObject::invokeMethod(model, [model, chosen] { model->openRecent(chosen); }, Qt::QueuedConnection);
    });
  }
  // With no recents, the button is hidden rather than showing an empty menu.
  recents_->setVisible(!model_->recents().empty());
}

// The Return shortcuts fire even while the Compare button is disabled, so both items are checked
// again here.
void ComparePickerView::compare() {
  if (model_->canCompare()) model_->start(ComparisonOptions::Depth::quick);
}

}  // namespace drevalon
