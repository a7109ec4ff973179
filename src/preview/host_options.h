// The options every preview host answers before it touches a display: `--help` (or `-h`) prints
// the usage and what the program does, `--version` the program's version; both end the program
// with status 0. A file named like an option is reached after "--".
//
//   if (std::optional<std::string> text = hostInformation(arguments, HostProgram::preview)) { print; return 0; }
//   QStringList files = hostOperands(arguments);    // "--" dropped
#pragma once

#include <optional>
#include <string>

#include <QStringList>

namespace drevalon::preview {

enum class HostProgram { preview, thumbnailer };

// The help or version text asked for by `arguments` (the program's arguments, without its name);
// none when they ask for neither. Help wins over version, as it says more.
std::optional<std::string> hostInformation(const QStringList& arguments, HostProgram program);

// The arguments with the first "--" removed: what the host reads as its operands.
QStringList hostOperands(const QStringList& arguments);

// "<version> (<build>)" of this build.
std::string hostVersion();

}  // namespace drevalon::preview
