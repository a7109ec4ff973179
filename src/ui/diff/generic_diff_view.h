// GenericDiffView: what the difference sheet shows for a result without a view of its own — the
// two items side by side when at least one is a picture (PreviewSplitView), and the content hashes
// of both sides.
#pragma once

#include <optional>
#include <string>

#include <QWidget>

#include "core/compare_result.h"
#include "core/comparison_item.h"
#include "ui/diff/preview_image.h"

class QLabel;
class QStackedWidget;

namespace drevalon {

class CompareModel;
class CircularProgress;

// The Before and After pictures, loaded on a worker when the preview is shown: a spinner while
// loading, then the panes (or nothing when neither side could be decoded).
class PreviewSplitView : public QWidget {
  Q_OBJECT

 public:
  PreviewSplitView(std::optional<ComparisonItem> itemA, std::optional<ComparisonItem> itemB,
                   QWidget* parent = nullptr);

  // A file whose type is a picture; never a folder or package.
  static bool canPreview(const std::optional<ComparisonItem>& item);

  bool loaded() const { return loaded_; }
  const std::optional<PreviewImage>& imageA() const { return imageA_; }
  const std::optional<PreviewImage>& imageB() const { return imageB_; }

 signals:
  void loadedChanged();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void loadImages();
  void deliver(ImageSide side, std::optional<PreviewImage> image);
  void showPanes();
  QWidget* makePane(const std::optional<PreviewImage>& image, const QString& caption, const char* name);

  std::optional<ComparisonItem> itemA_;
  std::optional<ComparisonItem> itemB_;
  std::optional<PreviewImage> imageA_;
  std::optional<PreviewImage> imageB_;
  bool loaded_ = false;
  bool loading_ = false;
  QStackedWidget* stack_;
  CircularProgress* spinner_;
  QWidget* panes_ = nullptr;
};

class GenericDiffView : public QWidget {
  Q_OBJECT

 public:
  GenericDiffView(CompareResult result, CompareModel* model, QWidget* parent = nullptr);

  bool showsPreview() const;
  // The first 32 characters of a digest, or "—" without one.
  static QString hashText(const std::optional<std::string>& sha256);

 private:
  CompareResult result_;
  CompareModel* model_;
};

}  // namespace drevalon
