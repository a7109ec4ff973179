#include "preview/preview_loader.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QFileInfo>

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
  const QString path = QFileInfo(previewLibraryPath()).canonicalFilePath();
  if (path.isEmpty()) {
    if (problem) *problem = previewLibraryPath() + QStringLiteral(": not found");
    return nullptr;
  }
  // Kept loaded: the controller's code must outlive every object it made.
  void* library = ::dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    if (problem) *problem = QString::fromLocal8Bit(::dlerror());
    return nullptr;
  }
  auto create = reinterpret_cast<CreatePreviewController>(::dlsym(library, kPreviewFactorySymbol));
  if (create == nullptr) {
    if (problem) *problem = path + QStringLiteral(": no ") + QLatin1String(kPreviewFactorySymbol);
    return nullptr;
  }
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
      return hostText(hostResource("preview.error.tooLarge",
                                   "The report %@ is too large to preview (the limit is %lld MiB).",
                                   {file, std::int64_t{kMaximumReportBytes / (1024 * 1024)}}));
    case PreviewError::Kind::notAReport:
      return hostText(hostResource("preview.error.notAReport", "%@ is not a Drevalon report: %@",
                                   {file, error.detail.toStdString()}));
  }
  return {};
}

}  // namespace drevalon::preview
