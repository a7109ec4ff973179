// Fitting texts into a few lines: wraps anywhere a line must break (also inside long file names
// without spaces) and ends the last line with "…" when the text does not fit.
//
//   label->setText(fitLines(name, label->font(), label->width(), 2));
#pragma once

#include <QFont>
#include <QString>

namespace drevalon {

// The text broken into at most `maxLines` lines of at most `width` pixels, joined by "\n"; the
// last line elided at its end when text remains.
QString fitLines(const QString& text, const QFont& font, int width, int maxLines);

// The largest of the font sizes 100 %, 95 %, 90 % and 85 % of `font` with which the text fits into
// `maxLines` lines without eliding; 85 % when none does.
QFont shrinkToFit(const QString& text, const QFont& font, int width, int maxLines);

}  // namespace drevalon
