// RootView: the content of every main window. It owns the window's CompareModel, shows the screen
// of the model's phase (picker, progress, result, failure) or a report opened from a file, takes
// the files opened with the application, and keeps the engine's comparison locale and the window's
// texts in step with the interface language.
//
//   auto* root = new RootView;                       // the assembled engine
//   root->handleOpenedURLs({QUrl::fromLocalFile("/tmp/a.txt"), QUrl::fromLocalFile("/tmp/b.txt")});
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <QList>
#include <QUrl>
#include <QWidget>

#include "engine/report/verdict_report.h"
#include "ui/compare_model.h"

namespace drevalon {

class LanguageResponsiveHost;

// The extension of the last path component: the text after its last dot; none when there is no
// dot or the name is only a leading dot and a word (".drevalon").
std::optional<std::string> pathExtension(const std::string& path);
// Whether the path names a saved report by its extension ("drevalon", exactly so).
bool isReportPath(const std::string& path);

class RootView : public QWidget {
  Q_OBJECT

 public:
  explicit RootView(CompareModel::ServiceFactory factory = CompareModel::engineServiceFactory(),
                    QWidget* parent = nullptr);

  CompareModel* model() const { return model_; }
  const std::optional<VerdictReport>& openedReport() const { return openedReport_; }
  // Why the report last opened could not be shown; the window shows it until Back.
  const std::optional<QString>& reportFailure() const { return reportFailure_; }
  // The screen shown now.
  QWidget* currentScreen() const;

  void handleOpenedURLs(const QList<QUrl>& urls);
  // Shows the saved report at `path` in the report viewer, or, when it cannot be read or is no
  // report, a screen that names the file and the reason. False, with nothing shown, when the path
  // is a folder (a folder named like a report is an item to compare).
  bool openReport(const std::filesystem::path& path);
  // Closes the report viewer or the report's failure screen.
  void closeReport();

  // A saved report larger than this is not opened.
  static constexpr qint64 maximumReportSize = 64 * 1024 * 1024;

 signals:
  // The intro should be shown (at the first appearance while "drevalon.showIntroOnLaunch" holds,
  // and on the application's show-intro message).
  void introRequested();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* makeScreen();
  void scheduleRebuild();
  void languageChanged();

  CompareModel* model_;
  LanguageResponsiveHost* host_;
  std::optional<VerdictReport> openedReport_;
  std::optional<QString> reportFailure_;
  CompareModel::Phase::Kind shownKind_ = CompareModel::Phase::Kind::idle;
  bool rebuildPending_ = false;
  bool appeared_ = false;
};

}  // namespace drevalon
