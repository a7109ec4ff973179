#include "ui/text_fitting.h"

#include <QFontMetrics>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>

namespace drevalon {

namespace {

// Lines of the text wrapped at word boundaries where possible, anywhere otherwise.
QStringList wrappedLines(const QString& text, const QFont& font, int width, int limit, bool* complete) {
  QStringList lines;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  int consumed = 0;
  while (lines.size() < limit) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(qMax(1, width));
    lines << text.mid(line.textStart(), line.textLength());
    consumed = line.textStart() + line.textLength();
  }
  layout.endLayout();
  *complete = consumed >= text.size();
  return lines;
}

}  // namespace

QString fitLines(const QString& text, const QFont& font, int width, int maxLines) {
  if (text.isEmpty() || maxLines < 1) return text;
  bool complete = false;
  QStringList lines = wrappedLines(text, font, width, maxLines, &complete);
  if (lines.isEmpty()) return text;
  if (!complete) {
    // The rest of the text joins the last line, which is then cut with "…".
    int start = 0;
    for (int i = 0; i + 1 < lines.size(); ++i) start += lines[i].size();
    QString rest = text.mid(start);
    lines.last() = QFontMetrics(font).elidedText(rest, Qt::ElideRight, qMax(1, width));
  }
  for (QString& line : lines) {
    while (line.endsWith(QLatin1Char(' ')) && line.size() > 1) line.chop(1);
  }
  return lines.join(QLatin1Char('\n'));
}

QFont shrinkToFit(const QString& text, const QFont& font, int width, int maxLines) {
  QFont candidate = font;
  const int base = font.pixelSize() > 0 ? font.pixelSize() : qRound(font.pointSizeF() * 96.0 / 72.0);
  for (int percent : {100, 95, 90, 85}) {
    candidate.setPixelSize(qMax(1, qRound(base * percent / 100.0)));
    bool complete = false;
    wrappedLines(text, candidate, width, maxLines, &complete);
    if (complete) return candidate;
  }
  return candidate;
}

}  // namespace drevalon
