#include "app/app_arguments.h"

#include <QDir>

#include "ui/app_language.h"
#include "ui/version_string.h"

namespace drevalon {

QList<QUrl> openedURLs(const QStringList& arguments, const QString& workingDirectory) {
  QList<QUrl> urls;
  const QDir base(workingDirectory);
  bool optionsEnded = false;
  for (const QString& argument : arguments) {
    if (argument.isEmpty()) continue;
    if (!optionsEnded && argument == QLatin1String("--")) {
      optionsEnded = true;
      continue;
    }
    if (argument.startsWith(QLatin1String("file:"))) {
      QUrl url(argument);
      if (url.isValid() && url.isLocalFile()) {
        urls << url;
        continue;
      }
    }
    // Made absolute but not canonical: the name the user typed is the name the window shows.
    urls << QUrl::fromLocalFile(QDir::cleanPath(base.absoluteFilePath(argument)));
  }
  return urls;
}

std::optional<QString> informationText(const QStringList& arguments, const QString& program) {
  bool help = false;
  bool version = false;
  for (const QString& argument : arguments) {
    if (argument == QLatin1String("--")) break;
    if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) help = true;
    if (argument == QLatin1String("--version")) version = true;
  }
  if (help) {
    QStringList lines;
    lines << uiText(localizedResource("ui.cli.usage", "Usage: %@ [BEFORE AFTER]", {program.toStdString()}));
    // A line of its own in every language, label included, so that no translation of the label
    // can leave it out of column or leave its placeholder in English.
    lines << uiText(localizedResource("ui.cli.usageServices", "Usage: %@ --services PATH...", {program.toStdString()}));
    lines << QString();
    lines << uiText(localizedResource("ui.cli.summary",
                                      "Opens the Drevalon window. Given two files or folders, it compares them at once."));
    lines << uiText(localizedResource("ui.cli.services",
                                      "--services compares exactly two files or folders chosen in a file manager."));
    lines << QString();
    lines << QStringLiteral("  -h, --help     ") + uiText(localizedResource("ui.cli.help", "show this help and exit"));
    lines << QStringLiteral("      --version  ") + uiText(localizedResource("ui.cli.version", "show the version and exit"));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
  }
  if (version) return program + QLatin1Char(' ') + versionString() + QLatin1Char('\n');
  return std::nullopt;
}

}  // namespace drevalon
