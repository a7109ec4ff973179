#include "ui/text_fitting.h"

#include <algorithm>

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

bool opensEmbedding(char16_t c) {
  return (c >= 0x202A && c <= 0x202E && c != 0x202C) || (c >= 0x2066 && c <= 0x2068);
}

bool opensIsolate(char16_t c) { return c >= 0x2066 && c <= 0x2068; }

bool isDirectionMark(char16_t c) {
  return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The marks open at `position`, innermost last. A pop (U+202C) closes the innermost embedding or
// override, a U+2069 the innermost isolate with whatever embeddings were opened inside it.
QString openMarks(const QString& text, qsizetype position) {
  QString open;
  const qsizetype end = std::min(position, text.size());
  for (qsizetype i = 0; i < end; ++i) {
    const char16_t c = text.at(i).unicode();
    if (opensEmbedding(c)) {
      open.append(QChar(c));
    } else if (c == 0x202C) {
      if (!open.isEmpty() && !opensIsolate(open.back().unicode())) open.chop(1);
    } else if (c == 0x2069) {
      qsizetype at = open.size();
      while (at > 0 && !opensIsolate(open.at(at - 1).unicode())) --at;
      if (at > 0) open.truncate(at - 1);
    }
  }
  return open;
}

// The marks that close `open`, innermost first.
QString closingMarks(const QString& open) {
  QString closing;
  for (qsizetype i = open.size(); i > 0; --i) {
    closing.append(opensIsolate(open.at(i - 1).unicode()) ? QChar(0x2069) : QChar(0x202C));
  }
  return closing;
}

}  // namespace

std::optional<Qt::LayoutDirection> strongDirection(const QString& text) {
  int isolates = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t c = text.at(i).unicode();
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
      ++i;
    }
    if (opensIsolate(static_cast<char16_t>(c < 0x10000 ? c : 0))) {
      ++isolates;
      continue;
    }
    if (c == 0x2069) {
      if (isolates > 0) --isolates;
      continue;
    }
    if (isolates > 0) continue;
    switch (QChar::direction(c)) {
      case QChar::DirL: return Qt::LeftToRight;
      case QChar::DirR:
      case QChar::DirAL: return Qt::RightToLeft;
      default: break;
    }
  }
  return std::nullopt;
}

QString openEmbeddingsAt(const QString& text, qsizetype position) { return openMarks(text, position); }

QString elidedLine(const QString& text, const QFont& font, double width, Qt::LayoutDirection direction) {
  if (direction == Qt::LayoutDirectionAuto) direction = strongDirection(text).value_or(Qt::LeftToRight);
  const QChar embedding(direction == Qt::RightToLeft ? 0x202B : 0x202A);
  const QFontMetricsF metrics(font);
  if (text.isEmpty() || metrics.horizontalAdvance(text) <= width) return embedding + text + QChar(0x202C);
  // Cut in logical order, then close what the cut left open after the "…", so the ellipsis belongs
  // to the innermost run: the one whose words it stands for.
  const QString ellipsis(QChar(0x2026));
  // Qt's cut keeps the direction marks of the part it drops after its "…"; they are dropped here and
  // the ones still needed are written again below.
  QString kept = metrics.elidedText(text, Qt::ElideRight, width);
  while (!kept.isEmpty() && isDirectionMark(kept.back().unicode())) kept.chop(1);
  if (kept.endsWith(ellipsis)) kept.chop(ellipsis.size());
  // Nor does a space or a mark that opens nothing stay just before the "…".
  while (!kept.isEmpty() && (kept.back().isSpace() || isDirectionMark(kept.back().unicode()))) kept.chop(1);
  return embedding + kept + ellipsis + closingMarks(openMarks(kept, kept.size())) + QChar(0x202C);
}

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
