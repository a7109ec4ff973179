// Small widgets the difference views share: the side-by-side arrangement that stacks when it does
// not fit, a fitted picture, and the placeholder of a picture that could not be shown.
#pragma once

#include <QFrame>
#include <QImage>
#include <QWidget>

class QAbstractScrollArea;
class QBoxLayout;
class QKeyEvent;
class QPainter;

namespace drevalon {

// Two panes side by side with a vertical divider when the row gets at least `minimumRowWidth`
// pixels, otherwise stacked with a horizontal divider; items 12 pixels apart.
class FitSplit : public QWidget {
  Q_OBJECT

 public:
  FitSplit(QWidget* first, QWidget* second, int minimumRowWidth = 420, QWidget* parent = nullptr);
  bool isRow() const { return row_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void arrange(bool row);

  QBoxLayout* layout_;
  QFrame* divider_;
  int minimumRowWidth_;
  bool row_ = true;
};

// A picture scaled to fit its rectangle with its aspect ratio kept, centred, clipped to rounded
// corners of `cornerRadius` (0: square) and drawn at `opacity`.
class PictureView : public QWidget {
  Q_OBJECT

 public:
  explicit PictureView(QWidget* parent = nullptr);
  void setImage(QImage image);
  const QImage& image() const { return image_; }
  void setCornerRadius(double radius) { radius_ = radius; update(); }
  void setOpacity(double opacity) { opacity_ = opacity; update(); }
  // Where the picture lies in the widget.
  QRectF pictureRect() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
  double radius_ = 8;
  double opacity_ = 1;
};

// A rounded box filled with the quaternary style at 40 % with the "eye.slash" symbol in the middle,
// at least 120 pixels high.
class PicturePlaceholder : public QWidget {
  Q_OBJECT

 public:
  explicit PicturePlaceholder(QWidget* parent = nullptr);
  QSize sizeHint() const override { return QSize(160, 120); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Page Up and Page Down scroll `area` by a page, Home and End to its top and bottom. Returns
// whether the key was one of them (and accepts it then).
bool scrollByPageKeys(QAbstractScrollArea* area, QKeyEvent* event);

// Gives a scroll area whose content draws no focus of its own the page keys and a visible focus:
// an accent ring inside its edge once the keyboard moved the focus there or a key was pressed in
// it, until it loses the focus.
void addPageKeysAndFocusRing(QAbstractScrollArea* area);

// The ring around what has the keyboard focus: 2 pixels of the accent colour.
void paintFocusRing(QPainter& painter, const QRectF& rect, const QPalette& palette, double radius = 6);

}  // namespace drevalon
