/*
 * Builds the comparison screen's verdict area from Qt widgets. Two helpers make the pieces:
 * wrapped plain-text labels and fixed-size symbol labels, each tagged with "tint" (and "symbol")
 * properties. VerdictCard lays out a status symbol, a headline, the confidence badge and the two
 * item names as ElidedLabels, and on every resize fitNames splits the free width between the
 * names. LabelledRows puts a heading over BulletRows, which paint their own symbol and wrapped
 * text and report their height for a given width; WhySection and InsightsSection feed it texts.
 * VerdictCard and DeepScanBanner each paint a translucent rounded fill behind themselves.
 */
#include "ui/verdict_card.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/app_language.h"
#include "ui/compare_model.h"
#include "ui/confidence_badge.h"
#include "ui/system_colors.h"
#include "ui/theme.h"

namespace drevalon {

namespace {

// Plain text with word wrap and top-left alignment. A primary role keeps the inherited window text
// colour; any other role takes its colour from the parent's palette, so the parent must be
// non-null then. The "tint" property is set for every role, primary included.
QLabel* textLabel(const QString& text, const char* name, QWidget* parent, Theme::TextStyle style,
                  Theme::Role role = Theme::Role::primary) {
  auto* label = new QLabel(text, parent);
  if (name) label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(Theme::font(style));
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  if (role != Theme::Role::primary) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::color(role, parent->palette()));
    label->setPalette(palette);
  }
  label->setProperty("tint", QString::fromLatin1(Theme::roleName(role)));
  return label;
}

// The pixmap is rendered at the parent's device pixel ratio but fixed to `size` logical pixels,
// and only directional symbols are flipped horizontally in a right-to-left parent. The parent must
// be non-null.
QLabel* symbolLabel(const QString& symbol, int size, const QColor& color, const char* tint, QWidget* parent) {
  auto* icon = new QLabel(parent);
  QPixmap pixmap = Theme::symbolPixmap(symbol, size, color, parent->devicePixelRatioF());
  // A pointing symbol follows the reading direction (from the Before name to the After name).
  if (Theme::isDirectional(symbol) && parent->isRightToLeft()) pixmap = pixmap.transformed(QTransform().scale(-1, 1));
  icon->setPixmap(pixmap);
  icon->setFixedSize(size, size);
  icon->setProperty("symbol", symbol);
  icon->setProperty("tint", QString::fromLatin1(tint));
  return icon;
}

// Fills the widget's whole rect as an antialiased rounded rectangle, so it is meant to be called
// from the widget's own paintEvent.
void fillRounded(QWidget* widget, qreal radius, const QColor& color) {
  QPainter painter(widget);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(widget->rect()), radius, radius);
  painter.fillPath(path, color);
}

}  // namespace

// --- ElidedLabel -------------------------------------------------------------------------------

ElidedLabel::ElidedLabel(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
  // Line breaks in a name would make a second line; they are shown as blanks.
  for (QChar& c : text_) {
    // Replaced in place, so the accessible name and the tooltip show the same one-line text that
    // is painted.
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
      c = QLatin1Char(' ');
    }
  }
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setAccessibleName(text_);
  // Escaped and laid out with white-space:pre, so the full name keeps its runs of spaces and shows
  // any angle brackets literally.
  setToolTip(QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text_.toHtmlEscaped()));
}

// Cut in the middle at the current width and font, so both the start and the end of a name stay
// visible; paintEvent draws exactly this.
QString ElidedLabel::shownText() const { return fontMetrics().elidedText(text_, Qt::ElideMiddle, width()); }

QSize ElidedLabel::sizeHint() const {
  // The full text width, capped at 4000 px so a very long name cannot ask the layout for a huge
  // width; one line high.
  return QSize(std::min(fontMetrics().horizontalAdvance(text_), 4000), fontMetrics().height());
}

// A name can shrink to about one character, an ellipsis and one character.
QSize ElidedLabel::minimumSizeHint() const { return QSize(fontMetrics().horizontalAdvance(QStringLiteral("a…z")), fontMetrics().height()); }

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  // visualAlignment turns AlignLeft into right alignment in a right-to-left widget.
  painter.drawText(rect(), QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine,
                   shownText());
}

// --- VerdictCard -------------------------------------------------------------------------------

VerdictCard::VerdictCard(const Verdict& verdict, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("verdictCard"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(18, 18, 18, 18);
  row->setSpacing(10);
  // Identical items show a green checkmark; otherwise the accent document symbol. The tint string
  // names the colour actually used.
  const bool identical = verdict.result.identical;
  const QColor statusColor =
      identical ? systemColor("green", palette()) : Theme::color(Theme::Role::accent, palette());
  QLabel* status = symbolLabel(identical ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("doc.on.doc"), 30,
                               statusColor, identical ? "green" : "accent", this);
  status->setObjectName(QStringLiteral("verdictStatus"));
  row->addWidget(status, 0, Qt::AlignTop);

  auto* column = new QVBoxLayout;
  column->setSpacing(6);
  // title2 is set by textLabel and then raised to DemiBold.
  QLabel* headline = textLabel(engineText(verdict.headline), "resultHeadline", this, Theme::TextStyle::title2);
  QFont semibold = headline->font();
  semibold.setWeight(QFont::DemiBold);
  headline->setFont(semibold);
  column->addWidget(headline);

  auto* names = new QHBoxLayout;
  names->setSpacing(8);
  auto* badge = new ConfidenceBadge(verdict.confidence, this);
  badge->setObjectName(QStringLiteral("verdictConfidence"));
  names->addWidget(badge, 0, Qt::AlignVCenter);
  const QColor secondary = Theme::color(Theme::Role::secondary, palette());
  // Kept so fitNames can subtract the badge's width.
  badge_ = badge;
  // Every name gets the callout font in the secondary colour. The lambda captures by reference and
  // runs only inside this constructor.
  auto addName = [&](const std::string& name, const char* objectName) {
    auto* label = new ElidedLabel(QString::fromStdString(name), this);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setFont(Theme::font(Theme::TextStyle::callout));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondary);
    label->setPalette(palette);
    label->setProperty("tint", QStringLiteral("secondary"));
    names->addWidget(label, 0, Qt::AlignVCenter);
    return label;
  };
  nameA_ = addName(verdict.result.items.a.displayName, "verdictNameA");
  QLabel* arrow = symbolLabel(QStringLiteral("arrow.right"), 12, Theme::color(Theme::Role::tertiary, palette()),
                              "tertiary", this);
  arrow->setObjectName(QStringLiteral("verdictArrow"));
  names->addWidget(arrow, 0, Qt::AlignVCenter);
  nameB_ = addName(verdict.result.items.b.displayName, "verdictNameB");
  // The stretch keeps the names packed to the leading side when they fit.
  names->addStretch(1);
  column->addLayout(names);
  row->addLayout(column, 1);
}

// The base handler runs first, then the names are refitted to the new width().
void VerdictCard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitNames();
}

void VerdictCard::fitNames() {
  // Card padding, status symbol and its spacing, the badge, the arrow and the gaps between them.
  const int available = std::max(40, width() - 36 - 30 - 10 - badge_->sizeHint().width() - 12 - 3 * 8);
  const int a = nameA_->fontMetrics().horizontalAdvance(nameA_->text()) + 2;
  const int b = nameB_->fontMetrics().horizontalAdvance(nameB_->text()) + 2;
  int widthA = a;
  int widthB = b;
  // Worked case: with available 300, a = 100 and b = 400, a fits within 150, so B gets 200. With a
  // = 200 and b = 250, both exceed 150, so each gets 150.
  if (a + b > available) {
    if (a <= available / 2) {
      widthB = available - a;
    } else if (b <= available / 2) {
      widthA = available - b;
    } else {
      widthA = available / 2;
      widthB = available - widthA;
    }
  }
  // setFixedWidth also pins the width in the layout. The floor of 1 keeps the width positive.
  nameA_->setFixedWidth(std::max(1, widthA));
  nameB_->setFixedWidth(std::max(1, widthB));
}

void VerdictCard::paintEvent(QPaintEvent*) {
  // The quaternary style (the text colour at 18 %) at 50 %.
  fillRounded(this, 14, withOpacity(Theme::color(Theme::Role::primary, palette()), 0.18 * 0.5));
}

// --- Reasons and insights ----------------------------------------------------------------------

namespace {

// One row of a titled list: a small symbol centred on the first line, then the text, wrapped.
class BulletRow : public QWidget {
 public:
  // textRect and paintEvent both use these, so the measured height matches the painted text.
  static constexpr int kSymbolBox = 14;
  static constexpr int kSpacing = 8;

  BulletRow(QString text, QPixmap symbol, QWidget* parent) : QWidget(parent), text_(std::move(text)), symbol_(std::move(symbol)) {
    setFont(Theme::font(Theme::TextStyle::callout));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Height-for-width lets the layout give the wrapped text as many lines as the given width
    // needs.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setProperty("text", text_);
    setAccessibleName(text_);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return textRect(width).height(); }
  // The preferred size is measured at a nominal 400 px width.
  QSize sizeHint() const override { return QSize(400, heightForWidth(400)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const int line = fontMetrics().height();
    const QSizeF symbolSize = symbol_.deviceIndependentSize();
    // The symbol box is one line tall on the leading side. The pixmap is centred in it: a 5 px dot
    // in the 14 px box with a 17 px line sits at x 4.5, y 6.
    const QRect symbolBox = QStyle::visualRect(layoutDirection(), rect(), QRect(0, 0, kSymbolBox, line));
    painter.drawPixmap(QPointF(symbolBox.left() + (kSymbolBox - symbolSize.width()) / 2, (line - symbolSize.height()) / 2),
                       symbol_);
    painter.setPen(palette().color(QPalette::WindowText));
    // The text runs in its own direction, like a label's.
    // A name set apart at the head of an Arabic sentence leaves the sentence right to left.
    painter.setLayoutDirection(sentenceDirection(text_));
    // The text box starts after the symbol and the spacing, mirrored to the other side in a
    // right-to-left widget.
    const QRect textBox = QStyle::visualRect(layoutDirection(), rect(),
                                             QRect(kSymbolBox + kSpacing, 0, width() - kSymbolBox - kSpacing, height()));
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
  }

 private:
  QRect textRect(int width) const {
    // The height is practically unbounded, so the bounding rect's height is the full wrapped
    // height. The width never falls below 1.
    return fontMetrics().boundingRect(QRect(0, 0, std::max(1, width - kSymbolBox - kSpacing), 1 << 20),
                                      Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
  }

  QString text_;
  QPixmap symbol_;
};

}  // namespace

LabelledRows::LabelledRows(const char* objectName, const QString& title, const std::vector<QString>& rows,
                           const QString& symbol, int symbolSize, const QColor& symbolColor, const char* tint,
                           QWidget* parent)
    : QWidget(parent) {
  setObjectName(QString::fromLatin1(objectName));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  // The heading's object name is the section's name plus "Title".
  QLabel* heading = textLabel(title, nullptr, this, Theme::TextStyle::headline);
  heading->setObjectName(QString::fromLatin1(objectName) + QStringLiteral("Title"));
  column->addWidget(heading);
  for (const QString& text : rows) {
    // Each row gets its own pixmap at this widget's device pixel ratio. An empty rows vector
    // leaves only the heading.
    auto* row = new BulletRow(text, Theme::symbolPixmap(symbol, symbolSize, symbolColor, devicePixelRatioF()), this);
    row->setProperty("symbol", symbol);
    row->setProperty("tint", QString::fromLatin1(tint));
    column->addWidget(row);
  }
}

namespace {

std::vector<QString> texts(const std::vector<LocalizedStringResource>& resources) {
  std::vector<QString> out;
  // The texts keep the engine's order.
  for (const auto& resource : resources) out.push_back(engineText(resource));
  return out;
}

std::vector<QString> headlines(const std::vector<Explanation>& insights) {
  std::vector<QString> out;
  for (const auto& insight : insights) out.push_back(engineText(insight.headline));
  return out;
}

}  // namespace

// The colour comes from a default-constructed QPalette, because base initializer arguments are
// evaluated before this widget exists.
WhySection::WhySection(const std::vector<LocalizedStringResource>& reasoning, QWidget* parent)
    : LabelledRows("whySection", uiText(localizedResource("ui.result.why", "Why")), texts(reasoning),
                   QStringLiteral("circle.fill"), 5, Theme::color(Theme::Role::secondary, QPalette()), "secondary",
                   parent) {}

InsightsSection::InsightsSection(const std::vector<Explanation>& insights, QWidget* parent)
    : LabelledRows("insightsSection", uiText(localizedResource("ui.result.insights", "Also noticed")),
                   headlines(insights), QStringLiteral("lightbulb"), 13, systemColor("yellow", QPalette()), "yellow",
                   parent) {}

// --- DeepScanBanner ----------------------------------------------------------------------------

DeepScanBanner::DeepScanBanner(CompareModel* model, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("deepScanBanner"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 12, 12, 12);
  QLabel* icon = symbolLabel(QStringLiteral("clock.badge.questionmark"), 18,
                             Theme::color(Theme::Role::primary, palette()), "primary", this);
  row->addWidget(icon);
  QLabel* text = textLabel(uiText(localizedResource("ui.result.truncated", "Quick mode skipped some deep analysis.")),
                           "deepScanText", this, Theme::TextStyle::body);
  // Centred on the row like the icon and the button beside it.
  text->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
  row->addWidget(text, 1);
  auto* button = new QPushButton(uiText(localizedResource("ui.result.deepScan", "Deep Scan")), this);
  button->setObjectName(QStringLiteral("deepScanButton"));
  // The model is the connection's context, so the connection ends when the model is destroyed. A
  // click restarts the comparison at deep depth.
  connect(button, &QPushButton::clicked, model, [model] { model->start(ComparisonOptions::Depth::deep); });
  row->addWidget(button);
}

// The system yellow at 0.12 opacity, with corners of radius 10.
void DeepScanBanner::paintEvent(QPaintEvent*) { fillRounded(this, 10, withOpacity(systemColor("yellow", palette()), 0.12)); }

}  // namespace drevalon
