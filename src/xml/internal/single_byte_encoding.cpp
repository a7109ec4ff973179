#include "xml/internal/single_byte_encoding.h"

#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <memory>
#include <string>
#include <string_view>

namespace drevalon::xml_internal {

namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// The name comes from the document: only plain charset names that ICU's built-in alias table
// knows are opened, so no name can make ICU look for converter files on disk.
bool isKnownCharsetName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == ':';
    if (!plain) return false;
  }
  UErrorCode status = U_ZERO_ERROR;
  const std::string copy(name);
  return ucnv_countAliases(copy.c_str(), &status) > 0 && U_SUCCESS(status);
}

}  // namespace

int XMLCALL singleByteEncodingHandler(void*, const XML_Char* name, XML_Encoding* info) {
  if (!name || !info || !isKnownCharsetName(name)) return XML_STATUS_ERROR;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(name, &status));
  if (U_FAILURE(status) || !converter) return XML_STATUS_ERROR;
  if (ucnv_getMinCharSize(converter.get()) != 1 || ucnv_getMaxCharSize(converter.get()) != 1) return XML_STATUS_ERROR;
  // Undefined bytes stop the conversion instead of turning into substitutes.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return XML_STATUS_ERROR;

  for (int byte = 0; byte < 256; ++byte) {
    const char in = static_cast<char>(byte);
    UChar out[4];
    status = U_ZERO_ERROR;
    ucnv_reset(converter.get());
    const int32_t length = ucnv_toUChars(converter.get(), out, 4, &in, 1, &status);
    int scalar = -1;
    if (U_SUCCESS(status) && length == 1 && !U16_IS_SURROGATE(out[0])) {
      scalar = out[0];
    } else if (U_SUCCESS(status) && length == 2 && U16_IS_LEAD(out[0]) && U16_IS_TRAIL(out[1])) {
      scalar = static_cast<int>(U16_GET_SUPPLEMENTARY(out[0], out[1]));
    }
    // expat requires the ASCII bytes of markup to stand for themselves; it checks the map and
    // refuses the encoding otherwise.
    info->map[byte] = scalar;
  }
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  return XML_STATUS_OK;
}

}  // namespace drevalon::xml_internal
