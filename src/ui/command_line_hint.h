// The command-line tool in the intro: where the application keeps it, the command that links it
// into the PATH, and the hint that copies that command to the clipboard (it is never run).
//
//   bundledToolPath("/opt/drevalon/bin");   // "/opt/drevalon/libexec/drevalon/drevalon" when executable
//   installCommand("/opt/d/tool");          // sudo ln -s "/opt/d/tool" /usr/local/bin/drevalon-cli
//   auto* hint = new CommandLineHint;       // copies installCommand(bundledToolPath()) when pressed
#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QWidget>

class QPushButton;

namespace drevalon {

// The tool that the installed application carries, relative to the directory of the program:
// <applicationDir>/../libexec/drevalon/drevalon, when it is an executable regular file.
std::optional<QString> bundledToolPath(const QString& applicationDir);
// The same for the running program.
std::optional<QString> bundledToolPath();

// The tool path used when the application carries no tool.
inline constexpr const char* fallbackToolPath = "/usr/libexec/drevalon/drevalon";

// `sudo ln -s "<path>" /usr/local/bin/drevalon-cli`, the path reaching a POSIX shell as one literal
// word: a path without ", \, $, ` or ! stands between double quotes unchanged; any other path is
// quoted in single quotes instead (a ' written as '\''). The link has a name of its own:
// /usr/local/bin comes before /usr/bin on the PATH, so a link named `drevalon` would start the tool
// for every menu entry and file-manager action that means to open the window.
QString installCommand(const QString& toolPath);
// The command for the running program's tool, or for the fallback path.
QString installCommand();

class CommandLineHint : public QWidget {
  Q_OBJECT

 public:
  // `command` gives the text to copy; by default the running program's install command.
  explicit CommandLineHint(std::function<QString()> command = {}, QWidget* parent = nullptr);

  bool copied() const { return copied_; }
  QPushButton* copyButton() const { return copyButton_; }

  static constexpr const char* example = "drevalon-cli before.txt after.txt";

 private:
  void copy();

  std::function<QString()> command_;
  QPushButton* copyButton_;
  bool copied_ = false;
};

}  // namespace drevalon
