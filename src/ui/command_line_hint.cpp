/*
 * Finds the command-line tool shipped beside the application, builds a shell command that links it
 * into /usr/local/bin, and shows that command in a small widget. bundledToolPath resolves and
 * checks the tool's path, and installCommand quotes it for a POSIX shell. CommandLineHint shows an
 * example line and a button that copies either its own command function's text or installCommand's
 * text to the clipboard.
 */
#include "ui/command_line_hint.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/app_language.h"
#include "ui/theme.h"

namespace drevalon {

std::optional<QString> bundledToolPath(const QString& applicationDir) {
  // An empty directory would turn the relative path below into one under the filesystem root.
  if (applicationDir.isEmpty()) return std::nullopt;
  QFileInfo tool(applicationDir + QStringLiteral("/../libexec/drevalon/drevalon"));
  if (!tool.exists() || !tool.isFile() || !tool.isExecutable()) return std::nullopt;
  // cleanPath drops the ".." step, so /opt/App/bin/../libexec/drevalon/drevalon becomes
  // /opt/App/libexec/drevalon/drevalon.
  return QDir::cleanPath(tool.absoluteFilePath());
}

std::optional<QString> bundledToolPath() { return bundledToolPath(QCoreApplication::applicationDirPath()); }

QString installCommand(const QString& toolPath) {
  static const QString special = QStringLiteral("\"\\$`!");
  // These are the characters a POSIX shell still interprets inside double quotes. Without them,
  // double quotes are enough and also keep blanks and single quotes literal, e.g. /My Apps/x
  // becomes "/My Apps/x".
  bool plain = true;
  for (QChar c : toolPath) {
    if (special.contains(c)) {
      plain = false;
      break;
    }
  }
  QString word;
  if (plain) {
    word = QLatin1Char('"') + toolPath + QLatin1Char('"');
  } else {
    // Inside single quotes a POSIX shell takes every character literally; a single quote itself
    // closes the quotes, adds an escaped quote and opens them again.
    QString escaped = toolPath;
    // For example, a'$b becomes 'a'\''$b'.
    escaped.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    word = QLatin1Char('\'') + escaped + QLatin1Char('\'');
  }
  return QStringLiteral("sudo ln -s ") + word + QStringLiteral(" /usr/local/bin/drevalon-cli");
}

// With no bundled tool found, the command uses fallbackToolPath, so it always names some path.
QString installCommand() { return installCommand(bundledToolPath().value_or(QString::fromLatin1(fallbackToolPath))); }

CommandLineHint::CommandLineHint(std::function<QString()> command, QWidget* parent)
    : QWidget(parent), command_(std::move(command)) {
  setObjectName(QStringLiteral("commandLineHint"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);

  auto* example = new QLabel(QString::fromLatin1(CommandLineHint::example), this);
  example->setObjectName(QStringLiteral("commandLineExample"));
  example->setTextFormat(Qt::PlainText);
  QFont mono = Theme::font(Theme::TextStyle::callout);
  mono.setFamily(QStringLiteral("monospace"));
  mono.setStyleHint(QFont::Monospace);
  example->setFont(mono);
  example->setContentsMargins(12, 7, 12, 7);
  QColor fill = Theme::color(Theme::Role::tertiary, palette());
  // The colour's alpha is scaled by 0.36, so an opaque tertiary colour is drawn at 36% opacity.
  fill.setAlphaF(fill.alphaF() * 0.6f * 0.6f);
  example->setStyleSheet(QStringLiteral("QLabel#commandLineExample { background: %1; border-radius: 8px; }")
                             .arg(fill.name(QColor::HexArgb)));
  // The example is a command line: it reads left to right in every language.
  example->setLayoutDirection(Qt::LeftToRight);
  layout->addWidget(example, 0, Qt::AlignHCenter);

  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addStretch(1);
  auto* install = new QLabel(uiText(localizedResource("ui.intro.cli.install", "Add it to your PATH once:")), this);
  install->setObjectName(QStringLiteral("commandLineInstall"));
  install->setFont(Theme::font(Theme::TextStyle::caption));
  QPalette secondary = install->palette();
  secondary.setColor(QPalette::WindowText, Theme::color(Theme::Role::secondary, palette()));
  install->setPalette(secondary);
  row->addWidget(install);

  copyButton_ = new QPushButton(uiText(localizedResource("ui.intro.cli.copy", "Copy command")), this);
  copyButton_->setObjectName(QStringLiteral("copyCommandButton"));
  copyButton_->setFlat(true);
  copyButton_->setAutoDefault(false);
  copyButton_->setCursor(Qt::PointingHandCursor);
  QPalette link = copyButton_->palette();
  link.setColor(QPalette::ButtonText, palette().color(QPalette::Link));
  copyButton_->setPalette(link);
  copyButton_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
  connect(copyButton_, &QPushButton::clicked, this, &CommandLineHint::copy);
  row->addWidget(copyButton_);
  row->addStretch(1);
  layout->addLayout(row);
}

void CommandLineHint::copy() {
  QClipboard* clipboard = QApplication::clipboard();
  clipboard->clear();
  // A hint built with an empty command function copies the bundled tool's install command.
  clipboard->setText(command_ ? command_() : installCommand());
  // Nothing here turns the button back to "Copy command" after a copy.
  copied_ = true;
  copyButton_->setText(uiText(localizedResource("ui.intro.cli.copied", "Command copied")));
}

}  // namespace drevalon
