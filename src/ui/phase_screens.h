// The small screens of a window's phases: the progress of a running comparison and the failure
// with its reason. Each follows the CompareModel it is given.
//
//   auto* progress = new ProgressScreen(model);   // spinner or fraction, stage, found count, Cancel
//   auto* failure = new FailureScreen(model, message);
//   auto* other = new FailureScreen(title, message, [] { /* back */ });
#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace drevalon {

class CompareModel;

// A circle that fills clockwise with a fraction of 0…1, or turns as a spinner without one.
class CircularProgress : public QWidget {
  Q_OBJECT

 public:
  explicit CircularProgress(QWidget* parent = nullptr);
  void setValue(std::optional<double> fraction);
  std::optional<double> value() const { return value_; }
  bool isSpinning() const { return !value_.has_value(); }
  QSize sizeHint() const override { return QSize(44, 44); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  std::optional<double> value_;
  QTimer spin_;
  int angle_ = 0;
};

class ProgressScreen : public QWidget {
  Q_OBJECT

 public:
  explicit ProgressScreen(CompareModel* model, QWidget* parent = nullptr);

 private:
  void refresh();

  CompareModel* model_;
  CircularProgress* indicator_;
  QLabel* stage_;
  QLabel* found_;
};

class FailureScreen : public QWidget {
  Q_OBJECT

 public:
  // "Comparison failed", the message, and Back, which returns the model to its picker.
  FailureScreen(CompareModel* model, const QString& message, QWidget* parent = nullptr);
  // The same screen with another title; Back calls `back`.
  FailureScreen(const QString& title, const QString& message, std::function<void()> back, QWidget* parent = nullptr);
};

}  // namespace drevalon
