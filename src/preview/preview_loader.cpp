/*
 * Loads the report preview plug-in from its libexec folder and builds what the hosts show around
 * it: localized texts, the wording of errors, the icon and the fallback window.
 * loadPreviewController resolves the library's path, opens it and calls its exported factory; each
 * failing step sets a reason in `problem` and returns null. The error wording and the fallback
 * window's labels go through hostResource and hostText, so their words come from the module's
 * bundle, with an English default. makeFallbackWindow returns an owned dialog whose Close button
 * rejects it, and drevalon-preview ends the program when that dialog finishes.
 */
#include "preview/preview_loader.h"

#include <dlfcn.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "core/localization.h"

namespace drevalon::preview {
namespace bundle {
DREVALON_MODULE_BUNDLE(DrevalonPreview)
}  // namespace bundle

QString previewLibraryPath() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/../libexec/drevalon/") +
         QLatin1String(kPreviewLibraryName);
}

std::unique_ptr<PreviewingController> loadPreviewController(QString* problem) {
  // canonicalFilePath resolves the ".." and any links, and is empty when no such file exists,
  // which is reported as not found.
  const QString path = QFileInfo(previewLibraryPath()).canonicalFilePath();
  if (path.isEmpty()) {
    if (problem) *problem = previewLibraryPath() + QStringLiteral(": not found");
    return nullptr;
  }
  // Kept loaded: the controller's code must outlive every object it made.
  void* library = ::dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
  // RTLD_NOW binds every symbol while the library is opened, so an unresolved dependency fails
  // here with dlerror's message instead of during a later call.
  if (library == nullptr) {
    if (problem) *problem = QString::fromLocal8Bit(::dlerror());
    return nullptr;
  }
  auto create = reinterpret_cast<CreatePreviewController>(::dlsym(library, kPreviewFactorySymbol));
  if (create == nullptr) {
    if (problem) *problem = path + QStringLiteral(": no ") + QLatin1String(kPreviewFactorySymbol);
    return nullptr;
  }
  // The caller owns the factory's result from here on; the library handle is never closed, so the
  // controller's code is still mapped when it is destroyed.
  return std::unique_ptr<PreviewingController>(create());
}

LocalizedStringResource hostResource(std::string key, std::string defaultValue,
                                     std::vector<LocalizedArgument> arguments) {
  return bundle::resource(std::move(key), std::move(defaultValue), std::move(arguments));
}

std::string hostText(const LocalizedStringResource& resource) { return drevalonLocalized(resource); }

std::string describePreviewError(const QString& path, const PreviewError& error) {
  const std::string file = path.toStdString();
  switch (error.kind) {
    case PreviewError::Kind::unreadable:
      return hostText(hostResource("preview.error.unreadable", "Cannot read the report %@: %@.",
                                   {file, error.detail.toStdString()}));
    case PreviewError::Kind::tooLarge:
      // The limit is given in whole MiB: 64 × 1024 × 1024 bytes divided by 1024 × 1024 gives 64.
      return hostText(hostResource("preview.error.tooLarge",
                                   "The report %@ is too large to preview (the limit is %lld MiB).",
                                   {file, std::int64_t{kMaximumReportBytes / (1024 * 1024)}}));
    case PreviewError::Kind::notAReport:
      return hostText(hostResource("preview.error.notAReport", "%@ is not a Drevalon report: %@",
                                   {file, error.detail.toStdString()}));
  }
  // Reached only for a kind value outside the enumeration; the host then gets an empty message.
  return {};
}

QIcon applicationIcon() {
  QIcon bundled;
  // The built-in copies, at six sizes, are used only when the icon theme has no icon of this name.
  for (int size : {16, 32, 48, 64, 128, 256}) {
    bundled.addFile(QStringLiteral(":/drevalon/icons/%1x%1/apps/com.drevalon.Drevalon.png").arg(size));
  }
  return QIcon::fromTheme(QStringLiteral("com.drevalon.Drevalon"), bundled);
}

std::unique_ptr<QDialog> makeFallbackWindow(const QString& path, const std::string& reason) {
  auto window = std::make_unique<QDialog>();
  window->setObjectName(QStringLiteral("previewFallback"));
  window->setWindowTitle(QFileInfo(path).fileName());
  // The dialog belongs to the returned unique_ptr, so closing it must not also delete it.
  window->setAttribute(Qt::WA_DeleteOnClose, false);

  auto* icon = new QLabel;
  icon->setObjectName(QStringLiteral("fallbackIcon"));
  const int iconSize = 48;
  icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(iconSize, iconSize));
  icon->setAlignment(Qt::AlignTop);

  auto* title = new QLabel(QString::fromStdString(
      hostText(hostResource("preview.fallback.title", "This report cannot be shown"))));
  title->setObjectName(QStringLiteral("fallbackTitle"));
  QFont bold = title->font();
  bold.setPixelSize(15);
  bold.setWeight(QFont::DemiBold);
  title->setFont(bold);
  // Plain text, so any characters in the localized title that look like markup are shown as they
  // are.
  title->setTextFormat(Qt::PlainText);
  title->setWordWrap(true);

  // The reason names the file and what the system or the decoder said: data, so plain text.
  auto* detail = new QLabel(QString::fromStdString(reason));
  detail->setObjectName(QStringLiteral("fallbackReason"));
  detail->setTextFormat(Qt::PlainText);
  detail->setWordWrap(true);
  detail->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* close = new QPushButton(QString::fromStdString(hostText(hostResource("preview.fallback.close", "Close"))));
  close->setObjectName(QStringLiteral("fallbackClose"));
  close->setDefault(true);
  // Rejecting emits finished, on which drevalon-preview exits with status 1; as the default
  // button, Enter presses it.
  QObject::connect(close, &QPushButton::clicked, window.get(), &QDialog::reject);

  auto* text = new QVBoxLayout;
  text->setSpacing(8);
  text->addWidget(title);
  text->addWidget(detail);
  text->addStretch(1);
  auto* top = new QHBoxLayout;
  top->setSpacing(16);
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addLayout(text, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(close);
  // Installing the outer layout on the window makes every label and button in the nested layouts a
  // child of the window, which deletes them along with itself.
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(20, 20, 20, 16);
  layout->setSpacing(16);
  layout->addLayout(top, 1);
  layout->addLayout(buttons);
  window->resize(440, 170);
  window->setMinimumWidth(320);
  return window;
}

}  // namespace drevalon::preview
