/*
 * Draws the progress ring and lays out the progress and failure screens. CircularProgress draws a
 * faint track and an accent arc: with a fraction it draws that share of the circle clockwise from
 * twelve o'clock; without one, a 16 ms timer turns a quarter arc, running only while the widget is
 * shown and spinning. ProgressScreen rereads the model on each phaseChanged or
 * partialChangesChanged and pushes the result into the ring and two labels. FailureScreen stacks a
 * warning symbol, a bold title, a selectable message and a Back button that runs the given action.
 */
#include "ui/phase_screens.h"

#include <cstdint>

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "ui/app_language.h"
#include "ui/compare_model.h"
#include "ui/theme.h"

namespace drevalon {

namespace {

// Plain text keeps model and engine strings from being read as rich text; the role's colour goes
// into the palette and the role name into the "tint" property.
QLabel* plainLabel(const QString& text, const char* name, QWidget* parent, Theme::TextStyle style,
                   Theme::Role role = Theme::Role::primary) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignHCenter);
  label->setFont(Theme::font(style));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Theme::color(role, parent->palette()));
  label->setPalette(palette);
  label->setProperty("tint", QString::fromLatin1(Theme::roleName(role)));
  return label;
}

}  // namespace

CircularProgress::CircularProgress(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("progressIndicator"));
  setFixedSize(44, 44);
  spin_.setInterval(16);
  connect(&spin_, &QTimer::timeout, this, [this] {
    // 6 degrees per 16 ms tick is a full turn in 60 ticks, just under a second.
    angle_ = (angle_ + 6) % 360;
    update();
  });
}

void CircularProgress::setValue(std::optional<double> fraction) {
  // Out-of-range fractions are pinned: 1.4 shows a full circle, -0.2 an empty one; no fraction
  // means spinning.
  if (fraction) fraction = std::clamp(*fraction, 0.0, 1.0);
  value_ = fraction;
  setProperty("spinning", isSpinning());
  // The timer starts here only when visible; otherwise showEvent starts it once the widget
  // appears.
  if (isSpinning() && isVisible()) {
    spin_.start();
  } else {
    spin_.stop();
  }
  update();
}

void CircularProgress::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (isSpinning()) spin_.start();
}

void CircularProgress::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Hiding always stops the timer, so a hidden spinner does not keep repainting.
  spin_.stop();
}

void CircularProgress::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The 4 px inset matches the pen width, so the stroke stays inside the widget.
  QRectF circle = QRectF(rect()).adjusted(4, 4, -4, -4);
  QColor track = palette().color(QPalette::WindowText);
  track.setAlphaF(0.15f);
  painter.setPen(QPen(track, 4, Qt::SolidLine, Qt::FlatCap));
  painter.drawEllipse(circle);
  painter.setPen(QPen(Theme::color(Theme::Role::accent, palette()), 4, Qt::SolidLine, Qt::RoundCap));
  // A fraction of 0.25 gives a span of -1440 sixteenths, a quarter turn clockwise from twelve
  // o'clock.
  if (value_) {
    // Qt counts sixteenths of a degree, counter-clockwise from three o'clock.
    painter.drawArc(circle, 90 * 16, -qRound(*value_ * 360.0 * 16));
  } else {
    // A 90-degree arc whose start moves clockwise as angle_ grows, because negative angles run
    // clockwise in Qt.
    painter.drawArc(circle, -angle_ * 16, 90 * 16);
  }
}

ProgressScreen::ProgressScreen(CompareModel* model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("progressScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(40, 40, 40, 40);
  layout->setSpacing(16);
  layout->addStretch(1);
  indicator_ = new CircularProgress(this);
  layout->addWidget(indicator_, 0, Qt::AlignHCenter);
  stage_ = plainLabel(QString(), "progressStage", this, Theme::TextStyle::body, Theme::Role::secondary);
  layout->addWidget(stage_);
  found_ = plainLabel(QString(), "progressFound", this, Theme::TextStyle::callout, Theme::Role::tertiary);
  layout->addWidget(found_);
  auto* cancel = new QPushButton(uiText(localizedResource("ui.cancel", "Cancel")), this);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  connect(cancel, &QPushButton::clicked, model, &CompareModel::cancel);
  // A button's own shortcut plays an animated click and cancels only when it ends; Escape
  // cancels the moment the key goes down, as fast as a click on the button.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Window-wide, so Escape works wherever focus is in the window; without auto-repeat, holding the
  // key cancels once.
  escape->setContext(Qt::WindowShortcut);
  escape->setAutoRepeat(false);
  connect(escape, &QShortcut::activated, model, &CompareModel::cancel);
  layout->addWidget(cancel, 0, Qt::AlignHCenter);
  layout->addStretch(1);

  // Both signals run the same refresh, which rereads everything from the model rather than using
  // signal arguments.
  connect(model, &CompareModel::phaseChanged, this, &ProgressScreen::refresh);
  connect(model, &CompareModel::partialChangesChanged, this, &ProgressScreen::refresh);
  // The first call fills the screen before any signal arrives.
  refresh();
}

void ProgressScreen::refresh() {
  const CompareModel::Phase::Running* running = model_->phase().running();
  // Outside the running phase, or before the first update, progress is empty: the ring spins and
  // the stage reads "Starting…".
  std::optional<ProgressUpdate> progress = running ? running->progress : std::nullopt;
  indicator_->setValue(progress ? progress->fraction : std::nullopt);
  stage_->setText(progress ? engineText(progress->stage) : uiText(localizedResource("ui.progress.starting", "Starting…")));
  const auto count = static_cast<std::int64_t>(model_->partialChanges().size());
  // Hidden at zero; after three partial changes it reads "Found 3 change(s) so far…".
  found_->setVisible(count > 0);
  if (count > 0) {
    found_->setText(uiText(localizedResource("ui.progress.found", "Found %lld change(s) so far…", {count})));
  }
}

// The model pointer is captured into the Back action, so the model must outlive this screen.
FailureScreen::FailureScreen(CompareModel* model, const QString& message, QWidget* parent)
    : FailureScreen(uiText(localizedResource("ui.failure.title", "Comparison failed")), message,
                    [model] { model->reset(); }, parent) {}

FailureScreen::FailureScreen(const QString& titleText, const QString& message, std::function<void()> backAction,
                             QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("failureScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(40, 40, 40, 40);
  layout->setSpacing(12);
  layout->addStretch(1);
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("failureSymbol"));
  Theme::setSymbol(icon, QStringLiteral("exclamationmark.triangle"), 40, Theme::Role::secondary);
  layout->addWidget(icon, 0, Qt::AlignHCenter);
  QLabel* title = plainLabel(titleText, "failureTitle", this, Theme::TextStyle::title2);
  // Bold is laid over the title2 font rather than replacing it.
  QFont bold = title->font();
  bold.setWeight(QFont::Bold);
  title->setFont(bold);
  layout->addWidget(title);
  QLabel* text = plainLabel(message, "failureMessage", this, Theme::TextStyle::body, Theme::Role::secondary);
  // Selectable so the failure reason can be copied.
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(text);
  auto* back = new QPushButton(uiText(localizedResource("ui.failure.back", "Back")), this);
  back->setObjectName(QStringLiteral("failureBackButton"));
  // The action is moved into the handler; an empty function makes Back do nothing.
  connect(back, &QPushButton::clicked, this, [backAction = std::move(backAction)] {
    if (backAction) backAction();
  });
  layout->addSpacing(4);
  layout->addWidget(back, 0, Qt::AlignHCenter);
  layout->addStretch(1);
}

}  // namespace drevalon
