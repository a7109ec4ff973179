// Fitting texts into a few lines: wraps anywhere a line must break (also inside long file names
// without spaces) and ends the last line with "…" when the text does not fit.
//
//   label->setText(fitLines(name, label->font(), label->width(), 2));
#pragma once

#include <optional>

#include <QFont>
#include <QString>

namespace drevalon {

// The text broken into at most `maxLines` lines of at most `width` pixels, joined by "\n"; the
// last line elided at its end when text remains.
QString fitLines(const QString& text, const QFont& font, int width, int maxLines);

// The largest of the font sizes 100 %, 95 %, 90 % and 85 % of `font` with which the text fits into
// `maxLines` lines without eliding; 85 % when none does.
QFont shrinkToFit(const QString& text, const QFont& font, int width, int maxLines);

// The direction of the text's first strong letter (what is inside an isolate does not count), or
// none when it has only neutral characters such as digits and punctuation.
std::optional<Qt::LayoutDirection> strongDirection(const QString& text);

// One line of `text`, cut at its logical end with "…" to fit `width` pixels and set in an embedding
// of `direction` (that of its first strong letter when Auto), so it reads in its own order in a
// window of either direction. The embeddings that the cut leaves open are closed after the "…":
// an English title quoted in an Arabic sentence then ends in "…" on its right, where it was cut,
// and not at the far end of the sentence. Text that fits is returned in the embedding, uncut.
QString elidedLine(const QString& text, const QFont& font, double width,
                   Qt::LayoutDirection direction = Qt::LayoutDirectionAuto);

// The embedding and override marks (U+202A…U+202E, U+2066…U+2068) that are still open at
// `position` of `text`, outermost first: a line that starts there opens them again, so a run cut
// by a line break keeps its direction on the next line.
QString openEmbeddingsAt(const QString& text, qsizetype position);

}  // namespace drevalon
