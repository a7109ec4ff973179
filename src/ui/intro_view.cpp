/*
 * Builds the intro as a window-modal dialog of fixed size whose whole content comes from
 * `makeContent`, handed as a factory to a `LanguageResponsiveHost`. The page shown is the raw
 * value in `page_`: `setPage` stores it, marks the next build for a fade and asks the host to
 * rebuild, and `makeContent` reads it back through `shownKind`. `pages` gives the page order: four
 * fixed pages, plus the command-line page only while the tool locator finds a tool. The footer's
 * dots and button move between pages. Its toggle reads and writes the show-on-launch setting in
 * `UserDefaults`, inverted.
 */
#include "ui/intro_view.h"

#include <algorithm>

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/app_language.h"
#include "ui/command_line_hint.h"
#include "ui/language_responsive_host.h"
#include "ui/theme.h"
#include "ui/user_defaults.h"

namespace drevalon {

// With no stored value the intro is shown, so a fresh install sees it.
bool AppPreferences::showIntroOnLaunch(const UserDefaults& defaults) {
  return defaults.value(QString::fromLatin1(showIntroKey), true).toBool();
}

namespace {

struct PageTexts {
  LocalizedStringResource title;
  LocalizedStringResource text;
};

// Each case returns a localized resource with its key and its default text; the final return is
// reached only for a value outside the five enumerators, and falls back to the texts of the first
// page.
PageTexts textsOf(IntroPageKind kind) {
  switch (kind) {
    case IntroPageKind::drop:
      return {localizedResource("ui.intro.page1.title", "Drop two versions"),
              localizedResource("ui.intro.page1.text",
                                "Drag any two files or folders into the wells \u2014 text, photos, PDFs, archives, whole apps.")};
    case IntroPageKind::verdict:
      return {localizedResource("ui.intro.page2.title", "Read the answer"),
              localizedResource("ui.intro.page2.text",
                                "Drevalon explains the difference in plain words: \u201cOnly the photo's metadata changed.\u201d")};
    case IntroPageKind::details:
      return {localizedResource("ui.intro.page3.title", "Dig in when you want"),
              localizedResource("ui.intro.page3.text",
                                "Details and the visual diff are one click away \u2014 never in your face.")};
    case IntroPageKind::finder:
      return {localizedResource("ui.intro.finder.title", "Compare straight from your file manager"),
              localizedResource("ui.intro.finder.text",
                                "Right-click a file, choose Open With \u2192 Drevalon, then do the same with the second "
                                "one. Select both at once and one trip through the menu is enough.")};
    case IntroPageKind::commandLine:
      return {localizedResource("ui.intro.cli.title", "Or from the terminal"),
              localizedResource("ui.intro.cli.text",
                                "The drevalon-cli tool prints the same answer in a shell script or CI, and exits 0 when the "
                                "files are identical, 1 when they differ.")};
  }
  return textsOf(IntroPageKind::drop);
}

// One page dot: 8 × 8, the accent colour when lit, secondary at 30 % otherwise; a click chooses it.
class PageDot : public QWidget {
 public:
  // The state is also stored as the dynamic properties `lit` and `tint`; painting reads `lit_`,
  // not these properties.
  PageDot(bool lit, std::function<void()> onTap, QWidget* parent) : QWidget(parent), lit_(lit), onTap_(std::move(onTap)) {
    setFixedSize(8, 8);
    setCursor(Qt::PointingHandCursor);
    setProperty("lit", lit);
    setProperty("tint", QString::fromLatin1(lit ? "accent" : "secondary"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = lit_ ? Theme::color(Theme::Role::accent, palette()) : Theme::color(Theme::Role::secondary, palette());
    // The unlit alpha is scaled rather than replaced, so a secondary colour at alpha 0.5 ends at
    // 0.15.
    if (!lit_) color.setAlphaF(color.alphaF() * 0.3f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(rect()));
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A tap counts only for the left button released inside the dot, so pressing and then dragging
    // off the dot does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }

 private:
  bool lit_;
  std::function<void()> onTap_;
};

// Returns a copy of the palette with the secondary colour for both WindowText, which labels use,
// and ButtonText, which the toggle button uses.
QPalette secondaryText(const QPalette& base) {
  QPalette palette = base;
  palette.setColor(QPalette::WindowText, Theme::color(Theme::Role::secondary, base));
  palette.setColor(QPalette::ButtonText, Theme::color(Theme::Role::secondary, base));
  return palette;
}

}  // namespace

// A flat push button that stands in for a checkbox. It turns off autoDefault so that Enter keeps
// going to the dialog's default button rather than to this one.
CheckboxLikeToggle::CheckboxLikeToggle(const QString& label, QWidget* parent) : QPushButton(label, parent) {
  setFlat(true);
  setAutoDefault(false);
  setFont(Theme::font(Theme::TextStyle::callout));
  setPalette(secondaryText(palette()));
  setIconSize(QSize(14, 14));
  setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px; text-align: left; }"));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The user's click flips the state and then emits the new value; `setOn` alone never emits, so
  // setting the state from code does not echo back as a user change.
  connect(this, &QPushButton::clicked, this, [this] {
    setOn(!on_);
    emit toggledByUser(on_);
  });
  updateSymbol();
}

void CheckboxLikeToggle::setOn(bool on) {
  on_ = on;
  updateSymbol();
}

// The icon is tinted from the parent's palette when there is one, since this button's own palette
// has had its text colours replaced. The symbol and tint names are also stored as properties, and
// the accessible description says on or off.
void CheckboxLikeToggle::updateSymbol() {
  const QString symbol = on_ ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square");
  const Theme::Role role = on_ ? Theme::Role::accent : Theme::Role::secondary;
  setProperty("symbol", symbol);
  setProperty("tint", QString::fromLatin1(Theme::roleName(role)));
  setIcon(Theme::symbolIcon(symbol, Theme::color(role, parentWidget() ? parentWidget()->palette() : palette())));
  setAccessibleDescription(on_ ? QStringLiteral("on") : QStringLiteral("off"));
}

// Uses the standard defaults and empty options; the other constructor fills in the missing
// callables.
IntroView::IntroView(QWidget* parent) : IntroView(UserDefaults::standard(), Options{}, parent) {}

IntroView::IntroView(UserDefaults& defaults, Options options, QWidget* parent)
    : QDialog(parent), defaults_(defaults), options_(std::move(options)) {
  setObjectName(QStringLiteral("introView"));
  // Empty callables are replaced here, so `pages()` and each illustration always get a locator and
  // a clock they can call.
  if (!options_.toolLocator) options_.toolLocator = [] { return bundledToolPath(); };
  if (!options_.clock) options_.clock = introClockNow;
  setWindowModality(Qt::WindowModal);
  setFixedSize(sheetWidth, sheetHeight);
  setWindowTitle(QStringLiteral("Drevalon"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  host_ = new LanguageResponsiveHost([this] { return makeContent(); }, defaults_, this);
  layout->addWidget(host_);
}

// The kinds are kept in ascending raw order, which `advance` and the "last page" test in
// `makeContent` rely on. The locator runs on every call, so the command-line page appears or goes
// as the tool is found or missing.
std::vector<IntroView::PageKind> IntroView::pages(const ToolLocator& locator) {
  std::vector<PageKind> list{PageKind::drop, PageKind::verdict, PageKind::details, PageKind::finder};
  if (locator && locator()) list.push_back(PageKind::commandLine);
  return list;
}

std::vector<IntroView::PageKind> IntroView::pages() const { return pages(options_.toolLocator); }

// When `page_` matches no listed page, for example 4 after the tool has gone, the first page is
// shown. `front()` always has an element, because the list never has fewer than four.
IntroView::PageKind IntroView::shownKind() const {
  const std::vector<PageKind> list = pages();
  for (PageKind kind : list) {
    if (static_cast<int>(kind) == page_) return kind;
  }
  return list.front();
}

// Choosing the page already shown, such as clicking the lit dot, neither rebuilds nor fades. The
// flag is set before `rebuild` so that the new build sees it.
void IntroView::setPage(int rawValue) {
  if (rawValue == page_) return;
  page_ = rawValue;
  animatePage_ = true;
  host_->rebuild();
}

// Moves to the first listed page with a higher raw value: from 2 it goes to 3. Past the end it
// wraps to the first page.
void IntroView::advance() {
  const std::vector<PageKind> list = pages();
  for (PageKind kind : list) {
    if (static_cast<int>(kind) > page_) {
      setPage(static_cast<int>(kind));
      return;
    }
  }
  setPage(static_cast<int>(list.front()));
}

QWidget* IntroView::content() const { return host_->content(); }

QWidget* IntroView::makeContent() {
  const std::vector<PageKind> list = pages();
  const PageKind kind = shownKind();
  auto* root = new QWidget;
  auto* column = new QVBoxLayout(root);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Header: the language menu at the trailing edge.
  auto* header = new QHBoxLayout;
  header->setContentsMargins(22, 14, 22, 0);
  header->addStretch(1);
  header->addWidget(new LanguageMenu(defaults_, root, options_.applyLanguage));
  column->addLayout(header);

  // Page area.
  auto* area = new QWidget(root);
  area->setObjectName(QStringLiteral("introPageArea"));
  auto* pageColumn = new QVBoxLayout(area);
  pageColumn->setContentsMargins(28, 0, 28, 0);
  pageColumn->setSpacing(20);
  pageColumn->addStretch(1);
  pageColumn->addSpacing(8);
  // Width is capped at 380 here and then fixed at 380 by the minimum set after insertion, so the
  // picture is 380 × 170.
  auto* picture = new IntroIllustration(kind, area, options_.clock);
  picture->setFixedHeight(170);
  picture->setMaximumWidth(380);
  picture->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  pageColumn->addWidget(picture, 0, Qt::AlignHCenter);
  picture->setMinimumWidth(380);

  const PageTexts texts = textsOf(kind);
  auto* title = new QLabel(uiText(texts.title), area);
  title->setObjectName(QStringLiteral("introTitle"));
  title->setTextFormat(Qt::PlainText);
  QFont titleFont = Theme::font(Theme::TextStyle::title);
  titleFont.setBold(true);
  title->setFont(titleFont);
  title->setAlignment(Qt::AlignHCenter);
  title->setWordWrap(true);
  // The title's height is reserved for its wrapped text at the page width less both 28-point
  // margins.
  title->setMinimumHeight(title->heightForWidth(sheetWidth - 2 * 28));
  pageColumn->addWidget(title);

  auto* sentence = new QLabel(uiText(texts.text), area);
  sentence->setObjectName(QStringLiteral("introText"));
  sentence->setTextFormat(Qt::PlainText);
  sentence->setFont(Theme::font(Theme::TextStyle::body));
  sentence->setPalette(secondaryText(sentence->palette()));
  sentence->setAlignment(Qt::AlignHCenter);
  sentence->setWordWrap(true);
  // Wrapped text gets the height it needs at its width, which the box layout does not ask for.
  sentence->setFixedWidth(std::min(430, sheetWidth - 2 * 28));
  // A sheet 500 wide would give min(430, 444) = 430 as the width of the text.
  sentence->setMinimumHeight(sentence->heightForWidth(sentence->width()));
  pageColumn->addWidget(sentence, 0, Qt::AlignHCenter);

  if (kind == PageKind::commandLine) {
    ToolLocator locator = options_.toolLocator;
    // The locator is captured by value, so the hint does not depend on the dialog. When no tool is
    // found at that moment, the fallback path goes into the command.
    pageColumn->addWidget(new CommandLineHint(
        [locator] { return installCommand(locator().value_or(QString::fromLatin1(fallbackToolPath))); }, area));
  }
  pageColumn->addSpacing(8);
  pageColumn->addStretch(1);
  column->addWidget(area, 1);

  if (animatePage_) {
    // The flag is cleared at once, so rebuilds that do not come from `setPage` show the page
    // without a fade.
    animatePage_ = false;
    // The new page fades in; the effect goes once it is fully shown, so the pictures are drawn
    // straight to the window again.
    auto* effect = new QGraphicsOpacityEffect(area);
    // The opacity starts at 0 before the effect is attached, so the new page is not drawn fully
    // opaque before the animation runs.
    effect->setOpacity(0);
    area->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", area);
    fade->setDuration(350);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(fade, &QPropertyAnimation::finished, area, [area] {
      // Removing the effect deletes it, and it is the target of the animation that is emitting
      // `finished`. The removal is therefore deferred to the event loop instead of being done
      // inside the signal.
      QTimer::singleShot(0, area, [area] { area->setGraphicsEffect(nullptr); });
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
  }

  // Footer: page dots, the button, the checkbox.
  auto* footer = new QVBoxLayout;
  footer->setContentsMargins(22, 0, 22, 22);
  footer->setSpacing(14);
  auto* dots = new QHBoxLayout;
  dots->setSpacing(8);
  dots->addStretch(1);
  for (PageKind entry : list) {
    const int raw = static_cast<int>(entry);
    auto* dot = new PageDot(page_ == raw, [this, raw] { setPage(raw); }, root);
    dot->setObjectName(QStringLiteral("pageDot_%1").arg(raw));
    dots->addWidget(dot);
  }
  dots->addStretch(1);
  footer->addLayout(dots);

  // Without the tool the list ends at finder (3), so page 3 shows Get Started; with the tool it
  // ends at 4. A `page_` beyond the end also counts as last.
  const bool last = page_ >= static_cast<int>(list.back());
  auto* button = new QPushButton(last ? uiText(localizedResource("ui.intro.start", "Get Started"))
                                      : uiText(localizedResource("ui.intro.next", "Next")),
                                 root);
  button->setObjectName(last ? QStringLiteral("introStartButton") : QStringLiteral("introNextButton"));
  button->setMinimumWidth(160 + 24);
  button->setMinimumHeight(32);
  QFont large = button->font();
  large.setPixelSize(14);
  button->setFont(large);
  Theme::makeProminent(button);
  // The default button answers Enter anywhere in the dialog.
  button->setDefault(true);
  if (last) {
    connect(button, &QPushButton::clicked, this, &QDialog::accept);
  } else {
    connect(button, &QPushButton::clicked, this, &IntroView::advance);
  }
  footer->addWidget(button, 0, Qt::AlignHCenter);

  auto* checkbox = new CheckboxLikeToggle(uiText(localizedResource("ui.intro.dontShowAgain", "Don't show this again")), root);
  checkbox->setObjectName(QStringLiteral("dontShowAgain"));
  // The toggle shows the inverse of the setting: on means "do not show on launch", so the default
  // of true leaves it off.
  checkbox->setOn(!AppPreferences::showIntroOnLaunch(defaults_));
  connect(checkbox, &CheckboxLikeToggle::toggledByUser, this, [this](bool on) {
    defaults_.setValue(QString::fromLatin1(AppPreferences::showIntroKey), !on);
  });
  // The same setting may change in the Settings window while the intro is open.
  connect(&defaults_, &UserDefaults::changed, checkbox, [this, checkbox](const QString& key) {
    // `setOn` does not emit `toggledByUser`, so this update writes nothing back. The checkbox is
    // the context object, so the connection ends when a rebuild deletes the checkbox.
    if (key == QLatin1String(AppPreferences::showIntroKey)) checkbox->setOn(!AppPreferences::showIntroOnLaunch(defaults_));
  });
  footer->addWidget(checkbox, 0, Qt::AlignHCenter);
  column->addLayout(footer);
  return root;
}

}  // namespace drevalon
