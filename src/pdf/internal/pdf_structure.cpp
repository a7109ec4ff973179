#include "pdf/internal/pdf_structure.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>

// clang needs qpdf's JSON complete before the headers that hold vectors of it.
#include <qpdf/JSON.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/internal/pdf_capped_flate.h"
#include "platform/cancellation.h"
#include "platform/formatters.h"

namespace drevalon::pdf_internal {

namespace {

// How many dictionaries a walk up the page tree looks at: the page's own and its ancestors.
constexpr int kMaximumTreeWalk = 32;
// How deep an Info value made of nested arrays is rendered before the rest is written as "…".
constexpr int kMaximumValueDepth = 16;

std::optional<double> number(QPDFObjectHandle object) {
  if (!object.isNumber()) return std::nullopt;
  return object.getNumericValue();
}

// The first dictionary on the way up from `page` (the page's own first) that has `key`.
QPDFObjectHandle inherited(QPDFObjectHandle page, const std::string& key) {
  QPDFObjectHandle node = page;
  for (int examined = 0; examined < kMaximumTreeWalk && node.isDictionary(); ++examined) {
    if (node.hasKey(key)) return node.getKey(key);
    node = node.getKey("/Parent");
  }
  return QPDFObjectHandle::newNull();
}

struct Box {
  double x, y, width, height;
};

std::optional<Box> rectangle(QPDFObjectHandle array) {
  if (!array.isArray() || array.getArrayNItems() != 4) return std::nullopt;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    std::optional<double> n = number(array.getArrayItem(i));
    if (!n) return std::nullopt;
    v[i] = *n;
  }
  return Box{std::min(v[0], v[2]), std::min(v[1], v[3]), std::fabs(v[2] - v[0]), std::fabs(v[3] - v[1])};
}

std::string text(QPDFObjectHandle object) {
  if (object.isString()) return object.getUTF8Value();
  return {};
}

std::vector<std::string> annotations(QPDFObjectHandle page) {
  std::vector<std::string> out;
  QPDFObjectHandle annots = page.getKey("/Annots");
  if (!annots.isArray()) return out;
  const int n = annots.getArrayNItems();
  for (int i = 0; i < n; ++i) {
    QPDFObjectHandle annot = annots.getArrayItem(i);
    if (!annot.isDictionary()) continue;
    QPDFObjectHandle subtype = annot.getKey("/Subtype");
    std::string type = "unknown";
    if (subtype.isName() && subtype.getName().size() > 1) type = subtype.getName().substr(1);
    double x = 0, y = 0;
    if (std::optional<Box> r = rectangle(annot.getKey("/Rect"))) {
      x = r->x;
      y = r->y;
    }
    out.push_back(type + "@" + truncatedCoordinate(x) + "," + truncatedCoordinate(y) + ":" +
                  text(annot.getKey("/Contents")));
  }
  return out;
}

std::int64_t imageCount(QPDFObjectHandle page) {
  QPDFObjectHandle resources = inherited(page, "/Resources");
  if (!resources.isDictionary()) return 0;
  QPDFObjectHandle xobjects = resources.getKey("/XObject");
  if (!xobjects.isDictionary()) return 0;
  std::int64_t count = 0;
  for (auto& [name, value] : xobjects.ditems()) {
    if (!value.isStream()) continue;
    QPDFObjectHandle subtype = value.getDict().getKey("/Subtype");
    if (subtype.isName() && subtype.getName() == "/Image") ++count;
  }
  return count;
}

std::string formattedNumber(double value) {
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<long long>(value));
  }
  return QPDFObjectHandle::newReal(value, 6, true).getRealValue();
}

std::string rendered(QPDFObjectHandle value, const std::string& key, int depth) {
  if (value.isString()) {
    const std::string s = value.getUTF8Value();
    if (key == "CreationDate" || key == "ModDate") {
      if (std::optional<std::int64_t> seconds = parsePDFDate(s)) {
        return formatDateAbbreviatedShortTime(std::chrono::sys_seconds(std::chrono::seconds(*seconds)));
      }
    }
    return s;
  }
  if (value.isArray()) {
    if (depth >= kMaximumValueDepth) return "[\u2026]";
    std::string out = "[";
    const int n = value.getArrayNItems();
    for (int i = 0; i < n; ++i) {
      if (i > 0) out += ", ";
      out += rendered(value.getArrayItem(i), key, depth + 1);
    }
    return out + "]";
  }
  if (value.isName()) return value.getName().size() > 1 ? value.getName().substr(1) : std::string();
  if (value.isInteger()) return std::to_string(value.getIntValue());
  if (value.isNumber()) return formattedNumber(value.getNumericValue());
  if (value.isBool()) return value.getBoolValue() ? "true" : "false";
  if (value.isNull()) return "";
  return value.isStream() ? "<stream>" : value.unparse();
}

std::map<std::string, std::string> attributes(QPDF& pdf) {
  std::map<std::string, std::string> out;
  QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
  if (!info.isDictionary()) return out;
  for (auto& [name, value] : info.ditems()) {
    if (value.isNull()) continue;  // a key mapped to null is absent in PDF
    const std::string key = name.size() > 1 ? name.substr(1) : name;
    out[key] = rendered(value, key, 0);
  }
  return out;
}

bool isDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int field(std::string_view s, std::size_t pos, std::size_t len, int fallback) {
  if (s.size() < pos + len) return fallback;
  std::string_view digits = s.substr(pos, len);
  if (!isDigits(digits)) return -1;
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

std::string truncatedCoordinate(double x) {
  if (std::isnan(x)) return "0";
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (x >= kLimit) return std::to_string(std::numeric_limits<std::int64_t>::max());
  if (x <= -kLimit) return std::to_string(std::numeric_limits<std::int64_t>::min());
  return std::to_string(static_cast<std::int64_t>(std::trunc(x)));
}

std::optional<std::int64_t> parsePDFDate(std::string_view s) {
  if (s.starts_with("D:")) s.remove_prefix(2);
  if (s.size() < 4 || !isDigits(s.substr(0, 4))) return std::nullopt;
  const int year = field(s, 0, 4, 0);
  const int month = field(s, 4, 2, 1), day = field(s, 6, 2, 1);
  const int hour = field(s, 8, 2, 0), minute = field(s, 10, 2, 0), second = field(s, 12, 2, 0);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 60) {
    return std::nullopt;
  }
  std::int64_t offset = 0;
  if (s.size() > 14) {
    const char sign = s[14];
    if (sign == '+' || sign == '-') {
      const int oh = field(s, 15, 2, 0);
      // The minutes come after an apostrophe: "+01'30'".
      int om = 0;
      if (s.size() > 17 && s[17] == '\'') om = field(s, 18, 2, 0);
      if (oh < 0 || oh > 23 || om < 0 || om > 59) return std::nullopt;
      offset = (sign == '+' ? 1 : -1) * (std::int64_t{oh} * 3600 + std::int64_t{om} * 60);
    }
  }
  const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                        std::chrono::day(static_cast<unsigned>(day))};
  if (!ymd.ok()) return std::nullopt;
  const std::int64_t days = std::chrono::sys_days(ymd).time_since_epoch().count();
  return days * 86400 + hour * 3600 + minute * 60 + second - offset;
}

DocumentStructure readStructure(std::span<const std::uint8_t> bytes) {
  DocumentStructure out;
  installCappedFlateDecode();
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("document", reinterpret_cast<const char*>(bytes.data()), bytes.size());
    try {
      out.attributes = attributes(pdf);
    } catch (const std::exception&) {
      out.attributes.clear();
    }
    for (QPDFObjectHandle page : pdf.getAllPages()) {
      checkCancellation();
      // A damaged piece of one page leaves that page's structure empty, not the document's.
      PageStructure p;
      try {
        if (std::optional<Box> box = rectangle(inherited(page, "/MediaBox"))) {
          p.width = box->width;
          p.height = box->height;
        }
        p.annotations = annotations(page);
        p.imageCount = imageCount(page);
      } catch (const std::exception&) {
        p = PageStructure{};
      }
      out.pages.push_back(std::move(p));
    }
    out.available = true;
  } catch (const CancellationError&) {
    throw;
  } catch (const std::exception&) {
    // A file qpdf cannot follow keeps what the page renderer can see of it.
    out = DocumentStructure{};
  }
  return out;
}

}  // namespace drevalon::pdf_internal
