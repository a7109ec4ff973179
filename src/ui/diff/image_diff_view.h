// ImageDiffView: two pictures side by side, a wipe that shows the Before picture over the After
// one from the leading edge (the right in a mirrored window) up to a slider's position, and a
// change map that paints the changed comparison windows in red over the After picture. The wipe
// needs pictures of the same proportions, the change map the comparison's window grid.
//
// The pictures are read again from the model's items and decoded on a worker thread; the sizes
// shown and used for the wipe's fit come from the payload.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QImage>
#include <QWidget>

#include "image/image_change.h"
#include "ui/diff/preview_image.h"

class QAbstractButton;
class QLabel;
class QSlider;
class QStackedWidget;
class QPainter;

namespace drevalon {

class CompareModel;
class ImagePane;
class WipeArea;
class ChangeMapArea;

class ImageDiffView : public QWidget {
  Q_OBJECT

 public:
  enum class Mode { split, slider, heatmap };

  ImageDiffView(std::shared_ptr<const ImageDiffPayload> payload, CompareModel* model, QWidget* parent = nullptr);

  static std::vector<Mode> availableModes(const ImageDiffPayload& payload);
  static QString label(Mode mode);

  // The wipe's picture size in an area of `offered` size: the Before picture's size fitted, or
  // the whole area when a size is unknown.
  static QSizeF wipeSize(const ImageDiffPayload& payload, QSizeF offered);

  // The x of the wipe's boundary in the pictures' `frame`: `wipe` of its width from the leading
  // edge, the left or, in a right-to-left window, the right.
  static double wipeBoundary(const QRectF& frame, double wipe, Qt::LayoutDirection direction);

  struct MapCell {
    QRectF rect;
    double opacity = 0;
  };
  // The change map's cells in a canvas of `size`: row 0 of the map over the top band of the
  // picture, a cell for each window whose change 1 − SSIM exceeds 0.05.
  static std::vector<MapCell> changeMapCells(const ImageDiffPayload& payload, QSizeF size);
  static void drawChangeMap(QPainter& painter, const ImageDiffPayload& payload, const QRectF& canvas);

  Mode mode() const { return mode_; }
  void setMode(Mode mode);
  double wipe() const { return wipe_; }
  void setWipe(double wipe);
  bool imagesLoaded() const { return loaded_; }

 signals:
  void imagesLoadedChanged();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void deliver(ImageSide side, std::optional<PreviewImage> image);

  std::shared_ptr<const ImageDiffPayload> payload_;
  CompareModel* model_;
  Mode mode_ = Mode::split;
  double wipe_ = 0.5;
  QImage imageA_;
  QImage imageB_;
  bool loading_ = false;
  bool loaded_ = false;
  QStackedWidget* pages_;
  ImagePane* paneA_;
  ImagePane* paneB_;
  WipeArea* wipeArea_;
  QSlider* slider_;
  ChangeMapArea* mapArea_;
  std::vector<std::pair<Mode, QAbstractButton*>> segments_;
};

}  // namespace drevalon
