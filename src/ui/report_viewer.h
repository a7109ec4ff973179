// ReportViewer: the screen of a saved report opened from a file — its headline, the two item
// names, the reasons and every change's summary, as the file stores them (not translated again
// when the interface language changes), and a "Close Report" button. Stored texts are plain text.
//
//   auto* viewer = new ReportViewer(VerdictReport::decode(bytes), [root] { root->closeReport(); });
#pragma once

#include <functional>

#include <QWidget>

#include "engine/report/verdict_report.h"

class QLabel;

namespace drevalon {

class ReportViewer : public QWidget {
  Q_OBJECT

 public:
  ReportViewer(VerdictReport report, std::function<void()> onClose, QWidget* parent = nullptr);

  const VerdictReport& report() const { return report_; }

 private:
  VerdictReport report_;
  std::function<void()> onClose_;
};

}  // namespace drevalon
