#include "ui/root_view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include <QVBoxLayout>

#include "core/decoding_error.h"
#include "core/localization.h"
#include "ui/app_language.h"
#include "ui/app_notifications.h"
#include "platform/logger.h"
#include "platform/unicode.h"
#include "ui/compare_picker_view.h"
#include "ui/comparison_screen.h"
#include "ui/error_message.h"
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

// A report file's bytes, or why they could not be had.
struct ReportFile {
  enum class Status { read, folder, unreadable, tooLarge };
  Status status = Status::read;
  std::string bytes;
  std::error_code error;
};

ReportFile readReportFile(const std::filesystem::path& path) {
  ReportFile file;
  auto failed = [&file](ReportFile::Status status, int code) {
    file.status = status;
    file.error = std::error_code(code, std::generic_category());
    return file;
  };
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return failed(ReportFile::Status::unreadable, errno);
  if (S_ISDIR(info.st_mode)) return failed(ReportFile::Status::folder, EISDIR);
  // Not blocking: a pipe named like a report must not hold the window.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return failed(ReportFile::Status::unreadable, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::fstat(fd, &info) != 0) return failed(ReportFile::Status::unreadable, errno);
  if (!S_ISREG(info.st_mode)) return failed(ReportFile::Status::unreadable, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  constexpr auto limit = static_cast<std::uintmax_t>(RootView::maximumReportSize);
  if (static_cast<std::uintmax_t>(info.st_size) > limit) return failed(ReportFile::Status::tooLarge, EFBIG);
  // Read to the limit and one byte more: a file that grew since is refused as well.
  file.bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == file.bytes.size()) {
      if (used > limit) return failed(ReportFile::Status::tooLarge, EFBIG);
      file.bytes.resize(std::min<std::size_t>(used * 2 + 4096, static_cast<std::size_t>(limit) + 1));
    }
    const ssize_t got = ::read(fd, file.bytes.data() + used, file.bytes.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return failed(ReportFile::Status::unreadable, errno);
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  if (used > limit) return failed(ReportFile::Status::tooLarge, EFBIG);
  file.bytes.resize(used);
  return file;
}

// The path as a sentence shows it: isolated, so a right-to-left translation keeps its order.
std::string shownPath(const std::filesystem::path& path) { return isolated(unicode::sanitizeUTF8(path.string())); }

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

bool isReportPath(const std::string& path) { return pathExtension(path) == std::optional<std::string>("drevalon"); }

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
  if (reportFailure_) {
    auto* failure = new FailureScreen(uiText(localizedResource("ui.report.failedTitle", "This report cannot be opened")),
                                      *reportFailure_, [this] { closeReport(); });
    failure->setObjectName(QStringLiteral("reportFailureScreen"));
    return failure;
  }
  if (openedReport_) return new ReportViewer(*openedReport_, [this] { closeReport(); });
  const CompareModel::Phase& phase = model_->phase();
  switch (phase.kind()) {
    case CompareModel::Phase::Kind::idle:
      return new ComparePickerView(model_, [this](const std::filesystem::path& path) { return openReport(path); });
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
  if (!openedReport_ && !reportFailure_) return;
  openedReport_.reset();
  reportFailure_.reset();
  scheduleRebuild();
}

bool RootView::openReport(const std::filesystem::path& path) {
  ReportFile file = readReportFile(path);
  std::optional<QString> failure;
  switch (file.status) {
    case ReportFile::Status::folder:
      return false;
    case ReportFile::Status::unreadable:
      failure = uiText(localizedResource("ui.error.file", "“%@” could not be read: %@.",
                                         {shownPath(path), systemReason(file.error).toStdString()}));
      break;
    case ReportFile::Status::tooLarge:
      failure = uiText(localizedResource("ui.report.tooLarge",
                                         "“%@” is too large to open as a report (the limit is %lld MiB).",
                                         {shownPath(path), std::int64_t{maximumReportSize / (1024 * 1024)}}));
      break;
    case ReportFile::Status::read:
      try {
        openedReport_ = VerdictReport::decode(file.bytes);
      } catch (const std::exception& error) {
        // The decoder's words are for developers: they go to the log, the person reads what it means.
        reportLog().error("not opened (" + std::string(error.what()) + "): " + path.string());
        failure = uiText(localizedResource("ui.report.notAReport", "“%@” is not a Drevalon report, or it is damaged.",
                                           {shownPath(path)}));
      }
      break;
  }
  if (failure) {
    if (file.status != ReportFile::Status::read) reportLog().error("not opened (" + file.error.message() + "): " + path.string());
    openedReport_.reset();
    reportFailure_ = std::move(failure);
  } else {
    reportFailure_.reset();
  }
  scheduleRebuild();
  return true;
}

void RootView::handleOpenedURLs(const QList<QUrl>& urls) {
  if (urls.isEmpty()) return;
  if (urls.size() == 1) {
    std::filesystem::path path = pathOf(urls.first());
    if (isReportPath(path.string()) && openReport(path)) return;
  }
  if (openedReport_ || reportFailure_) {
    openedReport_.reset();
    reportFailure_.reset();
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
