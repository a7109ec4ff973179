// ConfidenceBadge: the coloured capsule that names a confidence — "Possible" in gray, "Likely" in
// orange, "Certain" in green — with the colour at 16 % behind the label and solid for the label.
// The change rows paint the same capsule through `paint`.
//
//   auto* badge = new ConfidenceBadge(Confidence::likely);
#pragma once

#include <QPointF>
#include <QSize>
#include <QWidget>

#include "core/change.h"

class QPainter;

namespace drevalon {

class ConfidenceBadge : public QWidget {
  Q_OBJECT

 public:
  static constexpr double fillOpacity = 0.16;

  explicit ConfidenceBadge(Confidence confidence, QWidget* parent = nullptr);

  Confidence confidence() const { return confidence_; }
  QString text() const { return text_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  // The colour name of a confidence: "gray", "orange" or "green".
  static const char* colorName(Confidence confidence);
  static QFont font();
  // The capsule of `text` with its top-left corner at `at`.
  static QSize size(const QString& text);
  static void paint(QPainter& painter, QPointF at, const QString& text, Confidence confidence, const QPalette& palette);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Confidence confidence_;
  QString text_;
};

}  // namespace drevalon
