/*
 * Answers the --help and --version options of the preview and thumbnailer hosts, and drops the
 * "--" separator from their operands. hostInformation scans arguments only up to the first "--".
 * The help text is built from hostResource lookups with English defaults, passed through hostText.
 * Otherwise it returns the version line, which hostVersion builds from build-time macros.
 */
#include "preview/host_options.h"

#include "preview/preview_loader.h"

namespace drevalon::preview {

namespace {

// Only the preview value has its own name; any other value gives drevalon-thumbnailer.
const char* programName(HostProgram program) {
  return program == HostProgram::preview ? "drevalon-preview" : "drevalon-thumbnailer";
}

}  // namespace

std::string hostVersion() {
#if defined(DREVALON_VERSION) && defined(DREVALON_BUILD_NUMBER)
  const std::string version = DREVALON_VERSION;
  const std::string build = DREVALON_BUILD_NUMBER;
#else
  const std::string version;
  const std::string build;
#endif
  // A part the build does not know stands as an em dash, as in the application's own version.
  const std::string missing = "\u2014";
  return (version.empty() ? missing : version) + " (" + (build.empty() ? missing : build) + ")";
}

QStringList hostOperands(const QStringList& arguments) {
  QStringList operands = arguments;
  // Only the first "--" is removed, so [--, --, a] gives [--, a] and the second one stays an
  // operand.
  const qsizetype end = operands.indexOf(QStringLiteral("--"));
  if (end >= 0) operands.removeAt(end);
  return operands;
}

std::optional<std::string> hostInformation(const QStringList& arguments, HostProgram program) {
  bool help = false;
  bool version = false;
  for (const QString& argument : arguments) {
    // Anything after "--" is an operand, so a file named --help is not taken as the help option.
    if (argument == QLatin1String("--")) break;
    if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) help = true;
    if (argument == QLatin1String("--version")) version = true;
  }
  if (help) {
    std::string text;
    if (program == HostProgram::preview) {
      text += hostText(hostResource("preview.usage.host", "Usage: drevalon-preview FILE")) + "\n\n";
      text += hostText(hostResource("preview.help.host",
                                    "Shows a saved Drevalon report (a .drevalon file) in a read-only window.")) +
              "\n\n";
    } else {
      text += hostText(hostResource("preview.usage.thumbnailer", "Usage: drevalon-thumbnailer -s SIZE INPUT OUTPUT")) +
              "\n\n";
      text += hostText(hostResource("preview.help.thumbnailer",
                                    "Draws the thumbnail of a saved Drevalon report INPUT into the PNG image "
                                    "OUTPUT, at most SIZE pixels (1 to 1024) a side.")) +
              "\n\n";
    }
    text += "  -h, --help     " + hostText(hostResource("preview.help.help", "show this help and exit")) + "\n";
    text += "      --version  " + hostText(hostResource("preview.help.version", "show the version and exit")) + "\n";
    return text;
  }
  if (version) return std::string(programName(program)) + " " + hostVersion() + "\n";
  return std::nullopt;
}

}  // namespace drevalon::preview
