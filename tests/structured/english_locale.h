// Puts the comparison locale on English for the life of the object, and back after it.
//
//   EnglishLocale english;   // texts resolve to the English defaults
#pragma once

#include "core/localization.h"

namespace drevalon::test {

struct EnglishLocale {
  EnglishLocale() { DrevalonLocale::setCurrent(Locale("en")); }
  ~EnglishLocale() { DrevalonLocale::resetForTesting(); }
};

}  // namespace drevalon::test
