#include "ui/diff/image_diff_view.h"

#include <algorithm>
#include <cmath>

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/app_language.h"
#include "ui/compare_model.h"
#include "ui/diff/diff_style.h"
#include "ui/diff/diff_widgets.h"
#include "ui/phase_screens.h"
#include "ui/theme.h"

namespace drevalon {

// One side of the side-by-side mode: a spinner until the picture arrives, then the picture (or the
// placeholder when it could not be read), and the caption with the payload's size.
class ImagePane : public QWidget {
 public:
  ImagePane(const QString& caption, long long width, long long height, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    content_ = new QStackedWidget(this);
    auto* waiting = new QWidget(content_);
    auto* waitingLayout = new QVBoxLayout(waiting);
    spinner_ = new CircularProgress(waiting);
    spinner_->setObjectName(QStringLiteral("paneSpinner"));
    waitingLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    content_->addWidget(waiting);
    picture_ = new PictureView(content_);
    picture_->setObjectName(QStringLiteral("picture"));
    content_->addWidget(picture_);
    placeholder_ = new PicturePlaceholder(content_);
    content_->addWidget(placeholder_);
    // The picture and its captions stay together, centred in the pane: the picture's box is as
    // tall as the fitted picture (see resizeEvent), and the room left over goes above and below.
    column->addStretch(1);
    column->addWidget(content_, 1000);

    auto* captions = new QVBoxLayout;
    captions->setSpacing(1);
    auto* text = new QLabel(caption, this);
    text->setObjectName(QStringLiteral("caption"));
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignHCenter);
    text->setFont(Theme::font(Theme::TextStyle::caption));
    setTint(text, DiffStyle::Tint::secondary);
    captions->addWidget(text);
    if (width > 0 && height > 0) {
      auto* size = new QLabel(DiffStyle::sizeText(width, height), this);
      size->setObjectName(QStringLiteral("pixelSize"));
      size->setTextFormat(Qt::PlainText);
      size->setAlignment(Qt::AlignHCenter);
      size->setFont(Theme::font(Theme::TextStyle::caption));
      setTint(size, DiffStyle::Tint::tertiary);
      captions->addWidget(size);
    }
    column->addLayout(captions);
    column->addStretch(1);
    captions_ = captions;
  }

  void setImage(const std::optional<PreviewImage>& image) {
    if (image) {
      picture_->setImage(image->image);
      content_->setCurrentWidget(picture_);
    } else {
      // The picture could not be read or decoded: say so rather than spin on.
      content_->setCurrentWidget(placeholder_);
    }
    fitPictureBox();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    fitPictureBox();
  }

 private:
  // The picture's box is no taller than the picture scaled to the pane's width and to the height
  // the captions leave.
  void fitPictureBox() {
    int limit = QWIDGETSIZE_MAX;
    const QImage& image = picture_->image();
    if (content_->currentWidget() == picture_ && !image.isNull() && image.width() > 0) {
      const int room = std::max(40, height() - captions_->sizeHint().height() - layout()->spacing());
      const double fitted = static_cast<double>(width()) * image.height() / image.width();
      limit = std::max(40, std::min(room, static_cast<int>(std::ceil(fitted))));
    }
    if (content_->maximumHeight() != limit) content_->setMaximumHeight(limit);
  }

 public:
  QWidget* current() const { return content_->currentWidget(); }

 private:
  void setTint(QLabel* label, DiffStyle::Tint tint) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, DiffStyle::color(tint, palette()));
    label->setPalette(p);
    label->setProperty("tint", QString::fromLatin1(DiffStyle::name(tint)));
  }

  QStackedWidget* content_;
  QVBoxLayout* captions_ = nullptr;
  CircularProgress* spinner_;
  PictureView* picture_;
  PicturePlaceholder* placeholder_;
};

// The wipe: the Before picture up to the wipe position, the After picture beyond it, and the white
// line between them.
class WipeArea : public QWidget {
 public:
  WipeArea(const ImageDiffPayload* payload, QWidget* parent) : QWidget(parent), payload_(payload) {
    setObjectName(QStringLiteral("wipeArea"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(60, 60);
  }
  void setWipe(double wipe) {
    wipe_ = wipe;
    update();
  }
  void setImages(QImage a, QImage b) {
    a_ = std::move(a);
    b_ = std::move(b);
    update();
  }
  // The frame of the layers, centred in the widget.
  QRectF frame() const {
    const QSizeF size = ImageDiffView::wipeSize(*payload_, QSizeF(this->size()));
    return {(width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height()};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area = frame();
    // The Before picture shows from the leading edge, the side where Side by Side puts it: the
    // left, or the right in a mirrored window. The pictures themselves are never mirrored.
    const double boundary = ImageDiffView::wipeBoundary(area, wipe_, layoutDirection());
    const QRectF left(area.left(), area.top(), boundary - area.left(), area.height());
    const QRectF right(boundary, area.top(), area.right() - boundary, area.height());
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    // Each picture is painted on its own side only: where one is transparent the view's background
    // shows, as beside it in Side by Side, never the other picture.
    auto paintSide = [&](const QImage& image, const QRectF& side) {
      if (image.isNull()) return;
      painter.save();
      painter.setClipRect(side);
      painter.drawImage(DiffStyle::fittedRect(QSizeF(image.size()), area), image);
      painter.restore();
    };
    paintSide(b_, mirrored ? left : right);
    paintSide(a_, mirrored ? right : left);
    // The line: 2 pixels of white, its centre on the boundary, with a faint black shadow.
    const double x = boundary - 1;
    QColor shadow(0, 0, 0);
    shadow.setAlphaF(0.33f * 0.5f);
    painter.fillRect(QRectF(x - 1, area.top(), 4, area.height()), shadow);
    painter.fillRect(QRectF(x, area.top(), 2, area.height()), Qt::white);
  }

 private:
  const ImageDiffPayload* payload_;
  QImage a_, b_;
  double wipe_ = 0.5;
};

// The change map over the After picture at 60 %.
class ChangeMapArea : public QWidget {
 public:
  ChangeMapArea(const ImageDiffPayload* payload, QWidget* parent) : QWidget(parent), payload_(payload) {
    setObjectName(QStringLiteral("changeMapArea"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(60, 60);
  }
  void setImage(QImage b) {
    b_ = std::move(b);
    update();
  }
  QRectF canvas() const {
    const QSizeF aspect(std::max<double>(1.0, static_cast<double>(payload_->windowColumns())),
                        std::max<double>(1.0, static_cast<double>(payload_->windowRows())));
    return DiffStyle::fittedRect(aspect, QRectF(rect()));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!b_.isNull()) {
      painter.setOpacity(0.6);
      painter.drawImage(DiffStyle::fittedRect(QSizeF(b_.size()), QRectF(rect())), b_);
      painter.setOpacity(1);
    }
    ImageDiffView::drawChangeMap(painter, *payload_, canvas());
  }

 private:
  const ImageDiffPayload* payload_;
  QImage b_;
};

ImageDiffView::ImageDiffView(std::shared_ptr<const ImageDiffPayload> payload, CompareModel* model, QWidget* parent)
    : QWidget(parent), payload_(std::move(payload)), model_(model) {
  setObjectName(QStringLiteral("imageDiffView"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);

  const std::vector<Mode> modes = availableModes(*payload_);
  if (modes.size() >= 2) {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("modePicker"));
    bar->setMaximumWidth(380);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* group = new QButtonGroup(bar);
    group->setExclusive(true);
    for (Mode mode : modes) {
      auto* button = new QToolButton(bar);
      button->setText(label(mode));
      button->setCheckable(true);
      button->setChecked(mode == Mode::split);
      button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      button->setToolButtonStyle(Qt::ToolButtonTextOnly);
      button->setObjectName(mode == Mode::split    ? QStringLiteral("mode_split")
                            : mode == Mode::slider ? QStringLiteral("mode_slider")
                                                   : QStringLiteral("mode_heatmap"));
      group->addButton(button);
      row->addWidget(button);
      segments_.emplace_back(mode, button);
      connect(button, &QToolButton::clicked, this, [this, mode]() { setMode(mode); });
    }
    column->addWidget(bar, 0, Qt::AlignHCenter);
  } else if (!payload_->sameAspect()) {
    auto* notice = new QLabel(uiText(localizedResource(
                                  "ui.imageDiff.aspectMismatch",
                                  "The images have different proportions, so the wipe and the change map would not "
                                  "line up \u2014 only the side-by-side view is available.")),
                              this);
    notice->setObjectName(QStringLiteral("aspectNotice"));
    notice->setTextFormat(Qt::PlainText);
    notice->setWordWrap(true);
    notice->setAlignment(Qt::AlignHCenter);
    notice->setMaximumWidth(430);
    notice->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    notice->setFont(Theme::font(Theme::TextStyle::caption));
    QPalette p = notice->palette();
    p.setColor(QPalette::WindowText, DiffStyle::color(DiffStyle::Tint::secondary, palette()));
    notice->setPalette(p);
    // Centred by stretches, not by alignment, so the label gets its width and wraps to its height.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(notice, 100);
    row->addStretch(1);
    column->addLayout(row);
  }

  pages_ = new QStackedWidget(this);
  paneA_ = new ImagePane(uiText(localizedResource("ui.picker.before", "Before")), payload_->oldWidth(),
                         payload_->oldHeight(), nullptr);
  paneA_->setObjectName(QStringLiteral("beforePane"));
  paneB_ = new ImagePane(uiText(localizedResource("ui.picker.after", "After")), payload_->newWidth(),
                         payload_->newHeight(), nullptr);
  paneB_->setObjectName(QStringLiteral("afterPane"));
  auto* split = new FitSplit(paneA_, paneB_, 420, pages_);
  pages_->addWidget(split);

  auto* sliderPage = new QWidget(pages_);
  auto* sliderColumn = new QVBoxLayout(sliderPage);
  sliderColumn->setContentsMargins(0, 0, 0, 0);
  sliderColumn->setSpacing(10);
  wipeArea_ = new WipeArea(payload_.get(), sliderPage);
  sliderColumn->addWidget(wipeArea_, 1);
  slider_ = new QSlider(Qt::Horizontal, sliderPage);
  slider_->setObjectName(QStringLiteral("wipeSlider"));
  // The slider follows the window's direction like the wipe above it: in a mirrored window its
  // start is on the right, where the Before picture is revealed from, so the handle stays under the
  // line. Its arrow keys keep their visual sense there (Left moves the handle to the left).
  slider_->setRange(0, 10000);
  // The range is in hundredths of a percent for a smooth drag; the keys move in steps a person
  // sees: an arrow by 1 %, Page Up and Page Down by 10 %.
  slider_->setSingleStep(100);
  slider_->setPageStep(1000);
  slider_->setValue(5000);
  slider_->setMaximumWidth(320);
  slider_->setMinimumWidth(160);
  sliderColumn->addWidget(slider_, 0, Qt::AlignHCenter);
  connect(slider_, &QSlider::valueChanged, this, [this](int value) { setWipe(value / 10000.0); });
  pages_->addWidget(sliderPage);

  mapArea_ = new ChangeMapArea(payload_.get(), pages_);
  pages_->addWidget(mapArea_);
  column->addWidget(pages_, 1);
}

std::vector<ImageDiffView::Mode> ImageDiffView::availableModes(const ImageDiffPayload& payload) {
  std::vector<Mode> modes{Mode::split};
  if (payload.sameAspect()) modes.push_back(Mode::slider);
  if (payload.hasChangeMap()) modes.push_back(Mode::heatmap);
  return modes;
}

QString ImageDiffView::label(Mode mode) {
  switch (mode) {
    case Mode::split: return uiText(localizedResource("ui.imageDiff.sideBySide", "Side by Side"));
    case Mode::slider: return uiText(localizedResource("ui.imageDiff.slider", "Slider"));
    case Mode::heatmap: return uiText(localizedResource("ui.imageDiff.heatmap", "Change Map"));
  }
  return {};
}

double ImageDiffView::wipeBoundary(const QRectF& frame, double wipe, Qt::LayoutDirection direction) {
  const double reach = frame.width() * std::clamp(wipe, 0.0, 1.0);
  return direction == Qt::RightToLeft ? frame.right() - reach : frame.left() + reach;
}

QSizeF ImageDiffView::wipeSize(const ImageDiffPayload& payload, QSizeF offered) {
  if (payload.oldWidth() > 0 && payload.oldHeight() > 0 && offered.width() > 0 && offered.height() > 0) {
    const double w = static_cast<double>(payload.oldWidth());
    const double h = static_cast<double>(payload.oldHeight());
    const double scale = std::min(offered.width() / w, offered.height() / h);
    return {w * scale, h * scale};
  }
  return offered;
}

std::vector<ImageDiffView::MapCell> ImageDiffView::changeMapCells(const ImageDiffPayload& payload, QSizeF size) {
  std::vector<MapCell> cells;
  const std::int64_t columns = payload.windowColumns();
  const std::int64_t rows = payload.windowRows();
  if (columns <= 0 || rows <= 0) return cells;
  const std::vector<double>& map = payload.ssimMap();
  const double cw = size.width() / static_cast<double>(columns);
  const double ch = size.height() / static_cast<double>(rows);
  for (std::int64_t r = 0; r < rows; ++r) {
    for (std::int64_t c = 0; c < columns; ++c) {
      const std::size_t at = static_cast<std::size_t>(r * columns + c);
      // A map shorter than its grid leaves the missing windows unpainted.
      if (at >= map.size()) return cells;
      const double change = 1.0 - map[at];
      double strength = 0;
      if (change >= 1.0) {
        strength = 1.0;
      } else if (change > 0.05) {
        strength = change;
      } else {
        continue;
      }
      // Row 0 of the map is the top of the picture.
      cells.push_back({QRectF(static_cast<double>(c) * cw, static_cast<double>(r) * ch, cw, ch),
                       0.25 + 0.55 * strength});
    }
  }
  return cells;
}

void ImageDiffView::drawChangeMap(QPainter& painter, const ImageDiffPayload& payload, const QRectF& canvas) {
  const QColor red = DiffStyle::color(DiffStyle::Tint::red, QPalette());
  painter.save();
  // Cells are snapped to whole pixels and drawn without antialiasing: neighbours then share their
  // edges exactly, where blended fractional edges left light seams between them.
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QPointF origin = canvas.topLeft();
  for (const MapCell& cell : changeMapCells(payload, canvas.size())) {
    QColor fill = red;
    fill.setAlphaF(static_cast<float>(cell.opacity));
    const QRectF r = cell.rect.translated(origin);
    const QPoint topLeft(static_cast<int>(std::lround(r.left())), static_cast<int>(std::lround(r.top())));
    const QPoint bottomRight(static_cast<int>(std::lround(r.right())), static_cast<int>(std::lround(r.bottom())));
    painter.fillRect(QRect(topLeft, QSize(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y())), fill);
  }
  painter.restore();
}

void ImageDiffView::setMode(Mode mode) {
  mode_ = mode;
  pages_->setCurrentIndex(static_cast<int>(mode));
  for (auto& [m, button] : segments_) button->setChecked(m == mode);
}

void ImageDiffView::setWipe(double wipe) {
  wipe_ = std::clamp(wipe, 0.0, 1.0);
  wipeArea_->setWipe(wipe_);
  const int value = static_cast<int>(std::lround(wipe_ * 10000));
  if (slider_->value() != value) slider_->setValue(value);
}

void ImageDiffView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (loading_ || loaded_) return;
  loading_ = true;
  std::optional<ComparisonItem> a = model_ != nullptr ? model_->itemA() : std::nullopt;
  std::optional<ComparisonItem> b = model_ != nullptr ? model_->itemB() : std::nullopt;
  loadImagePair(this, std::move(a), std::move(b), {},
                [this](ImageSide side, std::optional<PreviewImage> image) { deliver(side, std::move(image)); });
}

void ImageDiffView::deliver(ImageSide side, std::optional<PreviewImage> image) {
  switch (side) {
    case ImageSide::before:
      paneA_->setImage(image);
      imageA_ = image ? image->image : QImage();
      break;
    case ImageSide::after:
      paneB_->setImage(image);
      imageB_ = image ? image->image : QImage();
      mapArea_->setImage(imageB_);
      break;
    case ImageSide::finished:
      loading_ = false;
      loaded_ = true;
      emit imagesLoadedChanged();
      break;
  }
  wipeArea_->setImages(imageA_, imageB_);
}

}  // namespace drevalon
