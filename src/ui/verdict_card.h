// The parts of the comparison screen above and below the change list: the verdict card (status
// symbol, headline, confidence badge and the two item names), the reasons ("Why"), the further
// insights ("Also noticed") and the banner that offers a deep scan of a truncated quick result.
// Every text of the verdict and every item name is shown as plain text.
//
//   auto* card = new VerdictCard(verdict);
//   auto* banner = new DeepScanBanner(model);   // "Deep Scan" runs the pair again in deep mode
#pragma once

#include <vector>

#include <QLabel>
#include <QWidget>

#include "core/explanation.h"

namespace drevalon {

class CompareModel;

// A one-line label that cuts its text in the middle when it does not fit.
class ElidedLabel : public QWidget {
  Q_OBJECT

 public:
  explicit ElidedLabel(QString text, QWidget* parent = nullptr);
  QString text() const { return text_; }
  // The text as painted at the current width.
  QString shownText() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

class VerdictCard : public QWidget {
  Q_OBJECT

 public:
  explicit VerdictCard(const Verdict& verdict, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Shares the line between the two names: a name that fits keeps its width, the other is cut.
  void fitNames();

  ElidedLabel* nameA_ = nullptr;
  ElidedLabel* nameB_ = nullptr;
  QWidget* badge_ = nullptr;
};

// A titled column of rows, each a small symbol and a text: the reasons and the insights.
class LabelledRows : public QWidget {
  Q_OBJECT

 public:
  LabelledRows(const char* objectName, const QString& title, const std::vector<QString>& rows, const QString& symbol,
               int symbolSize, const QColor& symbolColor, const char* tint, QWidget* parent = nullptr);
};

class WhySection : public LabelledRows {
  Q_OBJECT

 public:
  explicit WhySection(const std::vector<LocalizedStringResource>& reasoning, QWidget* parent = nullptr);
};

class InsightsSection : public LabelledRows {
  Q_OBJECT

 public:
  explicit InsightsSection(const std::vector<Explanation>& insights, QWidget* parent = nullptr);
};

class DeepScanBanner : public QWidget {
  Q_OBJECT

 public:
  explicit DeepScanBanner(CompareModel* model, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace drevalon
