// The version text of the Settings window: "<version> (<build>)", an em dash standing for a part
// that the build does not know.
//
//   versionString("1.4", "27");            // "1.4 (27)"
//   versionString(std::nullopt, "27");     // "— (27)"
//   versionString();                       // this build's version and build number
#pragma once

#include <optional>

#include <QString>

namespace drevalon {

QString versionString(const std::optional<QString>& shortVersion, const std::optional<QString>& build);
QString versionString();

}  // namespace drevalon
