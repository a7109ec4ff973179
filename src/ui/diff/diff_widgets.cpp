/*
 * Builds the pieces the difference views share. A two-pane split turns from a row into a column as
 * its width changes, a picture widget paints its image fitted and centred, and a placeholder marks
 * a picture that cannot be shown. A focus helper puts a transparent child over a scroll area's
 * viewport and filters the area's events: page keys scroll the area, and an accent ring shows
 * while the area has the keyboard's attention.
 */
#include "ui/diff/diff_widgets.h"

#include <QAbstractScrollArea>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QPainter>
#include <QResizeEvent>

#include "ui/diff/diff_style.h"
#include "ui/theme.h"

namespace drevalon {

FitSplit::FitSplit(QWidget* first, QWidget* second, int minimumRowWidth, QWidget* parent)
    : QWidget(parent), minimumRowWidth_(minimumRowWidth) {
  setObjectName(QStringLiteral("fitSplit"));
  layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(12);
  divider_ = new QFrame(this);
  divider_->setObjectName(QStringLiteral("splitDivider"));
  divider_->setFrameShadow(QFrame::Plain);
  layout_->addWidget(first, 1);
  layout_->addWidget(divider_);
  layout_->addWidget(second, 1);
  // resizeEvent calls arrange only when the row-or-column choice changes, and row_ already starts
  // true. Without this call, a first width that keeps the row would leave the divider with no
  // shape and no "arrangement" property.
  arrange(true);
}

void FitSplit::arrange(bool row) {
  row_ = row;
  layout_->setDirection(row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  divider_->setFrameShape(row ? QFrame::VLine : QFrame::HLine);
  setProperty("arrangement", row ? QStringLiteral("row") : QStringLiteral("column"));
}

void FitSplit::resizeEvent(QResizeEvent* event) {
  // With the default of 420, a width of 420 keeps the row and 419 stacks the panes.
  const bool row = event->size().width() >= minimumRowWidth_;
  if (row != row_) arrange(row);
  QWidget::resizeEvent(event);
}

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setMinimumSize(40, 40);
}

void PictureView::setImage(QImage image) {
  image_ = std::move(image);
  updateGeometry();
  update();
}

QRectF PictureView::pictureRect() const { return DiffStyle::fittedRect(QSizeF(image_.size()), QRectF(rect())); }

QSize PictureView::sizeHint() const {
  if (image_.isNull()) return QSize(160, 120);
  // The hint is the 320×240 box with the image's ratio kept, so a small image is scaled up too:
  // 100×50 hints 320×160.
  return image_.size().scaled(320, 240, Qt::KeepAspectRatio);
}

void PictureView::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setOpacity(opacity_);
  const QRectF target = pictureRect();
  // The clip follows the fitted rectangle, not the widget, so it rounds the picture's own corners
  // whatever empty margin surrounds it.
  if (radius_ > 0) painter.setClipPath(DiffStyle::roundedRect(target, radius_));
  painter.drawImage(target, image_);
}

PicturePlaceholder::PicturePlaceholder(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("picturePlaceholder"));
  setProperty("symbol", QStringLiteral("eye.slash"));
  setMinimumHeight(120);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PicturePlaceholder::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(DiffStyle::roundedRect(QRectF(rect()), 8),
                   DiffStyle::color(DiffStyle::Tint::quaternary, palette(), 0.4));
  const int size = 28;
  const QPixmap symbol = Theme::symbolPixmap(QStringLiteral("eye.slash"), size,
                                             DiffStyle::color(DiffStyle::Tint::tertiary, palette()),
                                             devicePixelRatioF());
  painter.drawPixmap(QPoint((width() - size) / 2, (height() - size) / 2), symbol);
}

bool scrollByPageKeys(QAbstractScrollArea* area, QKeyEvent* event) {
  QScrollBar* bar = area->verticalScrollBar();
  switch (event->key()) {
    case Qt::Key_PageUp: bar->triggerAction(QAbstractSlider::SliderPageStepSub); break;
    case Qt::Key_PageDown: bar->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
    case Qt::Key_Home: bar->triggerAction(QAbstractSlider::SliderToMinimum); break;
    case Qt::Key_End: bar->triggerAction(QAbstractSlider::SliderToMaximum); break;
    // Any other key is left unaccepted for the caller to handle.
    default: return false;
  }
  event->accept();
  return true;
}

void paintFocusRing(QPainter& painter, const QRectF& rect, const QPalette& palette, double radius) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Theme::color(Theme::Role::accent, palette), 2));
  painter.setBrush(Qt::NoBrush);
  // The 2-pixel pen is centred on the path, so a 1-pixel inset keeps the whole stroke inside rect,
  // where the widget's edge does not cut it off.
  painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
  painter.restore();
}

namespace {

// Watches the scroll area for the page keys and its focus, and draws the ring on a transparent
// layer over the viewport, so the content below keeps its own painting and mouse handling.
class PageKeysAndFocusRing : public QWidget {
 public:
  // The layer is a child of the area itself, beside the viewport rather than inside it. It stays
  // hidden until showRing.
  explicit PageKeysAndFocusRing(QAbstractScrollArea* area) : QWidget(area), area_(area) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    area->installEventFilter(this);
    hide();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != area_) return false;
    switch (event->type()) {
      case QEvent::KeyPress:
        // Whoever types into the view wants to see where the keys go.
        showRing();
        // A page key returns true and is consumed here. Every other event, including other key
        // presses, still reaches the area.
        return scrollByPageKeys(area_, static_cast<QKeyEvent*>(event));
      case QEvent::FocusIn: {
        // Only a focus the keyboard moved here is drawn at once: a click, or the window handing
        // its first view the focus when it opens, would otherwise frame the view for no reason.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason) {
          showRing();
        }
        break;
      }
      case QEvent::FocusOut: hide(); break;
      // The layer follows the viewport's geometry even while it is hidden.
      case QEvent::Resize: setGeometry(area_->viewport()->geometry()); break;
      default: break;
    }
    return false;
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintFocusRing(painter, QRectF(rect()), palette());
  }

 private:
  void showRing() {
    setGeometry(area_->viewport()->geometry());
    show();
    // raise keeps the layer above the viewport among the area's children, so the ring paints over
    // the content.
    raise();
  }

  QAbstractScrollArea* area_;
};

}  // namespace

// The area owns the ring through its parent, so the ring lives exactly as long as the area. No
// other pointer to it is kept.
void addPageKeysAndFocusRing(QAbstractScrollArea* area) {
  auto* ring = new PageKeysAndFocusRing(area);
  ring->setObjectName(QStringLiteral("focusRing"));
}

}  // namespace drevalon
