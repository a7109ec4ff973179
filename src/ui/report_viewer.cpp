/*
 * Builds the screen for an opened report: a scrollable, centred column at most 720 wide holding
 * the stored headline, the Before-to-After names, an optional "Why" list and an optional list of
 * change summaries, with a fixed bar below that holds the close button. Every text becomes a label
 * through storedText, and stored sentences pass through storedSentence first. The close button
 * only calls the callback given at construction; the screen never removes itself.
 */
#include "ui/report_viewer.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/app_language.h"
#include "ui/theme.h"

namespace drevalon {

namespace {

// Plain-text format, so markup characters in a stored text show as written. The parent's palette
// is read only for a role other than primary, so such a label needs a parent. Every label gets the
// "tint" property with its role's name, primary included.
QLabel* storedText(const QString& text, const char* name, QWidget* parent, Theme::TextStyle style,
                   Theme::Role role = Theme::Role::primary) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setFont(Theme::font(style));
  if (role != Theme::Role::primary) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::color(role, parent->palette()));
    label->setPalette(palette);
  }
  label->setProperty("tint", QString::fromLatin1(Theme::roleName(role)));
  return label;
}

// Converts exactly text.size() bytes as UTF-8, so the whole stored string is kept, including any
// null byte inside it.
QString fromStored(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A stored sentence as shown: in a right-to-left one, each quoted run stays a unit in its own direction.
QString storedSentence(const std::string& text) {
  QString shown = fromStored(text);
  // A sentence without a right-to-left letter is returned unchanged.
  return hasRightToLeftLetter(shown) ? isolateQuotedRuns(shown) : shown;
}

}  // namespace

ReportViewer::ReportViewer(VerdictReport report, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), report_(std::move(report)), onClose_(std::move(onClose)) {
  setObjectName(QStringLiteral("reportScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("reportScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* page = new QWidget;
  auto* centring = new QHBoxLayout(page);
  centring->setContentsMargins(0, 0, 0, 0);
  auto* column = new QWidget(page);
  column->setMaximumWidth(720);
  auto* items = new QVBoxLayout(column);
  items->setContentsMargins(24, 24, 24, 24);
  items->setSpacing(16);
  // The column has stretch 1 and the spacers 0, so the column widens first; past 720 the spacers
  // share what is left equally, which keeps the column centred.
  centring->addStretch(0);
  centring->addWidget(column, 1);
  centring->addStretch(0);

  QLabel* headline = storedText(storedSentence(report_.headline), "reportHeadline", column, Theme::TextStyle::title2);
  QFont semibold = headline->font();
  semibold.setWeight(QFont::DemiBold);
  headline->setFont(semibold);
  items->addWidget(headline);
  items->addWidget(storedText(beforeToAfterText(fromStored(report_.itemA.name), fromStored(report_.itemB.name)),
                              "reportItems", column, Theme::TextStyle::body, Theme::Role::secondary));

  // With no reasons, neither the section nor its "Why" heading is added.
  if (!report_.reasoning.empty()) {
    auto* why = new QWidget(column);
    why->setObjectName(QStringLiteral("reportWhy"));
    auto* whyLayout = new QVBoxLayout(why);
    whyLayout->setContentsMargins(0, 0, 0, 0);
    whyLayout->setSpacing(6);
    whyLayout->addWidget(storedText(uiText(localizedResource("ui.result.why", "Why")), "reportWhyTitle", why,
                                    Theme::TextStyle::headline));
    for (const std::string& reason : report_.reasoning) {
      QLabel* line = storedText(QStringLiteral("\u2022 ") + storedSentence(reason), "reportReason", why, Theme::TextStyle::callout);
      whyLayout->addWidget(line);
    }
    items->addWidget(why);
  }

  if (!report_.changes.empty()) {
    auto* details = new QWidget(column);
    details->setObjectName(QStringLiteral("reportDetails"));
    auto* detailsLayout = new QVBoxLayout(details);
    detailsLayout->setContentsMargins(0, 0, 0, 0);
    detailsLayout->setSpacing(4);
    detailsLayout->addWidget(storedText(uiText(localizedResource("ui.details.title", "Details")), "reportDetailsTitle",
                                        details, Theme::TextStyle::headline));
    // One label holds every line (a report may list a hundred thousand changes); line breaks
    // inside a summary are shown as blanks so each change stays one entry.
    QString lines;
    for (const VerdictReport::ReportChange& change : report_.changes) {
      QString summary = storedSentence(change.summary);
      summary.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
      // A newline goes only between entries, never at the end: two changes "x" and "y" give "–
      // x\n– y".
      if (!lines.isEmpty()) lines += QLatin1Char('\n');
      lines += QStringLiteral("\u2013 ") + summary;
    }
    detailsLayout->addWidget(storedText(lines, "reportChanges", details, Theme::TextStyle::callout, Theme::Role::secondary));
    items->addWidget(details);
  }
  // Keeps the sections at the top when they are shorter than the viewport.
  items->addStretch(1);
  // Added after it is filled; with a resizable widget and no horizontal scroll bar, the page takes
  // the viewport's width and long lines wrap instead of scrolling sideways.
  scroll->setWidget(page);
  outer->addWidget(scroll, 1);

  auto* bar = new QFrame(this);
  bar->setObjectName(QStringLiteral("reportBar"));
  bar->setFrameShape(QFrame::NoFrame);
  bar->setAutoFillBackground(true);
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(12, 12, 12, 12);
  barLayout->addStretch(1);
  auto* close = new QPushButton(uiText(localizedResource("ui.report.close", "Close Report")), bar);
  close->setObjectName(QStringLiteral("closeReportButton"));
  // An empty callback makes the button do nothing.
  connect(close, &QPushButton::clicked, this, [this] {
    if (onClose_) onClose_();
  });
  barLayout->addWidget(close);
  // The divider and the bar sit outside the scroll area, so the close button stays visible however
  // long the report is.
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  divider->setFixedHeight(1);
  outer->addWidget(divider);
  outer->addWidget(bar);
}

}  // namespace drevalon
