// What a content type is called in a text for a person: the type's description ("PNG image"), or
// for a type known only by its file name extension, "<EXTENSION> file" ("BIN file"), translated
// under the comparison locale. Never a type identifier such as "dyn.bin".
//
//   typeDescription(UTType::fromFilenameExtension("bin").value());   // "BIN file"
#pragma once

#include <string>

#include "platform/ut_type.h"

namespace drevalon {

std::string typeDescription(const UTType& type);

}  // namespace drevalon
