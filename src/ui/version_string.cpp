/*
 * Formats the version and build number, given or compiled in, as "<version> (<build>)", using an
 * em dash for an unknown part.
 */
#include "ui/version_string.h"

namespace drevalon {

QString versionString(const std::optional<QString>& shortVersion, const std::optional<QString>& build) {
  const QString missing = QStringLiteral("\u2014");
  // For example, a shortVersion of "1.4" with no build gives "1.4 (—)".
  return shortVersion.value_or(missing) + QStringLiteral(" (") + build.value_or(missing) + QLatin1Char(')');
}

QString versionString() {
  std::optional<QString> shortVersion;
  std::optional<QString> build;
#ifdef DREVALON_VERSION
  shortVersion = QStringLiteral(DREVALON_VERSION);
#endif
#ifdef DREVALON_BUILD_NUMBER
  build = QStringLiteral(DREVALON_BUILD_NUMBER);
#endif
  // A version or build defined as an empty text is treated as unknown, so it shows as the em dash.
  if (shortVersion && shortVersion->isEmpty()) shortVersion.reset();
  if (build && build->isEmpty()) build.reset();
  return versionString(shortVersion, build);
}

}  // namespace drevalon
