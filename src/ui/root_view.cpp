#include "ui/root_view.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include <QVBoxLayout>

#include "core/decoding_error.h"
#include "core/localization.h"
#include "ui/app_language.h"
#include "ui/app_notifications.h"
#include "platform/logger.h"
#include "ui/compare_picker_view.h"
#include "ui/comparison_screen.h"
#include "ui/language_responsive_host.h"
#include "ui/phase_screens.h"
#include "ui/report_viewer.h"
#include "ui/user_defaults.h"

namespace drevalon {

namespace {

constexpr const char* kShowIntroOnLaunchKey = "drevalon.showIntroOnLaunch";

Logger& reportLog() {
  static Logger logger("com.drevalon.app", "report");
  return logger;
}

std::filesystem::path pathOf(const QUrl& url) {
  QString text = url.isLocalFile() ? url.toLocalFile() : url.toString();
  return std::filesystem::path(text.toStdString());
}

std::optional<std::string> readReportFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > static_cast<std::uintmax_t>(RootView::maximumReportSize)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

}  // namespace

std::optional<std::string> pathExtension(const std::string& path) {
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  std::size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

RootView::RootView(CompareModel::ServiceFactory factory, QWidget* parent)
    : QWidget(parent), model_(new CompareModel(std::move(factory), this)) {
  setObjectName(QStringLiteral("rootView"));
  // The window (menu bar included) is at least 540×480; the screens fit in what it leaves.
  setMinimumWidth(540);
  applyLayoutDirection();
  // Connected before the host exists, so the locale and the verdict are renewed before the
  // screen is rebuilt in the new language.
  connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString& key) {
    if (key == QLatin1String(AppLanguage::overrideKey)) languageChanged();
  });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  host_ = new LanguageResponsiveHost([this] { return makeScreen(); }, this);
  layout->addWidget(host_);

  connect(model_, &CompareModel::phaseChanged, this, [this] {
    CompareModel::Phase::Kind kind = model_->phase().kind();
    // Within one kind the screens follow the model themselves; a renewed verdict is a new result.
    if (kind != shownKind_ || kind == CompareModel::Phase::Kind::finished) scheduleRebuild();
  });
  connect(&AppNotifications::instance(), &AppNotifications::openFiles, this, &RootView::handleOpenedURLs);
  connect(&AppNotifications::instance(), &AppNotifications::showIntro, this, &RootView::introRequested);
}

QWidget* RootView::currentScreen() const { return host_->content(); }

QWidget* RootView::makeScreen() {
  rebuildPending_ = false;
  shownKind_ = model_->phase().kind();
  if (openedReport_) return new ReportViewer(*openedReport_, [this] { closeReport(); });
  const CompareModel::Phase& phase = model_->phase();
  switch (phase.kind()) {
    case CompareModel::Phase::Kind::idle:
      return new ComparePickerView(model_);
    case CompareModel::Phase::Kind::running:
      return new ProgressScreen(model_);
    case CompareModel::Phase::Kind::finished:
      return new ComparisonScreen(model_, phase.finished()->verdict);
    case CompareModel::Phase::Kind::failed:
      return new FailureScreen(model_, phase.failed()->message);
  }
  return new ComparePickerView(model_);
}

void RootView::scheduleRebuild() {
  // Screens are swapped after the current event: the button that caused the change belongs to the
  // screen that goes.
  if (rebuildPending_) return;
  rebuildPending_ = true;
  QMetaObject::invokeMethod(this, [this] {
    if (rebuildPending_) host_->rebuild();
  }, Qt::QueuedConnection);
}

void RootView::languageChanged() {
  DrevalonLocale::setCurrent(AppLanguage::overrideLocale());
  // Before the screen is rebuilt, so it is laid out in the new direction at once.
  applyLayoutDirection();
  model_->relocalize();
}

void RootView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (appeared_) return;
  appeared_ = true;
  DrevalonLocale::setCurrent(AppLanguage::overrideLocale());
  if (UserDefaults::standard().value(QString::fromLatin1(kShowIntroOnLaunchKey), true).toBool()) emit introRequested();
}

void RootView::closeReport() {
  if (!openedReport_) return;
  openedReport_.reset();
  scheduleRebuild();
}

void RootView::handleOpenedURLs(const QList<QUrl>& urls) {
  if (urls.isEmpty()) return;
  if (urls.size() == 1) {
    std::filesystem::path path = pathOf(urls.first());
    if (pathExtension(path.string()) == std::optional<std::string>("drevalon")) {
      std::optional<std::string> bytes = readReportFile(path);
      if (!bytes) {
        reportLog().error("not opened (unreadable, not a regular file or too large): " + path.string());
        return;
      }
      try {
        openedReport_ = VerdictReport::decode(*bytes);
      } catch (const std::exception& error) {
        // Not a saved report: nothing changes.
        reportLog().error("not opened (" + std::string(error.what()) + "): " + path.string());
        return;
      }
      scheduleRebuild();
      return;
    }
  }
  if (openedReport_) {
    openedReport_.reset();
    scheduleRebuild();
  }
  if (urls.size() == 1) {
    model_->addItem(pathOf(urls.first()));
    return;
  }
  model_->reset();
  // Both slots start empty, and the first item that cannot be made stops here with its failure:
  // otherwise an earlier Before item would be compared with the new After file.
  model_->clearItems();
  model_->setItem(pathOf(urls[0]), CompareModel::Slot::a);
  if (!model_->itemA()) return;
  model_->setItem(pathOf(urls[1]), CompareModel::Slot::b);
  if (!model_->itemB()) return;
  model_->start(ComparisonOptions::Depth::quick);
}

}  // namespace drevalon
