// Declared document encodings that expat does not know itself, for the single-byte character
// sets ICU can convert (windows-1252, ISO-8859-15, KOI8-R, ...). Each byte maps to one scalar;
// bytes the character set leaves undefined are invalid. Multi-byte sets (Shift_JIS, GB 18030,
// ...) and sets that move ASCII (EBCDIC) are refused, so their documents fail to read.
//
//   XML_SetUnknownEncodingHandler(parser, &xml_internal::singleByteEncodingHandler, nullptr);
#pragma once

#include <expat.h>

namespace drevalon::xml_internal {

int XMLCALL singleByteEncodingHandler(void* handlerData, const XML_Char* name, XML_Encoding* info);

}  // namespace drevalon::xml_internal
