// Compiled as C++17 (see pdf_qpdf_structure.h); keep C++20 out of this file.
#include "pdf/internal/pdf_qpdf_structure.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <set>
#include <stdexcept>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/internal/pdf_capped_flate.h"
#include "pdf/internal/pdf_page_work.h"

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
      if (std::optional<std::string> date = renderedInfoDate(s)) return *date;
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

// How many page-tree nodes one document may have; past it the tree is taken for a broken one.
constexpr std::size_t kMaximumTreeNodes = 4'000'000;

struct Cancelled {};

// The page objects in document order, walked from the catalog's /Pages the way qpdf's own page
// list is built (a node with /Kids is an inner node, any other dictionary a page; other kids are
// skipped), but with the walk interruptible: qpdf's list is built in one call that cannot be
// stopped, which on a large document could hold a cancelled comparison for a second or more.
// Throws Cancelled when the task is stopped, std::runtime_error on a tree that loops or has no
// root, as qpdf would.
std::vector<QPDFObjectHandle> pageObjects(QPDF& pdf) {
  QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
  if (!root.isDictionary()) throw std::runtime_error("no page tree");
  std::vector<QPDFObjectHandle> pages;
  std::set<QPDFObjGen> visited;
  struct Frame {
    QPDFObjectHandle kids;
    int next;
    int count;
  };
  std::vector<Frame> stack;
  auto enter = [&](QPDFObjectHandle node) {
    const QPDFObjGen id = node.getObjGen();
    if (id.isIndirect() && !visited.insert(id).second) throw std::runtime_error("page tree loops");
    QPDFObjectHandle kids = node.getKey("/Kids");
    stack.push_back(Frame{kids, 0, kids.isArray() ? kids.getArrayNItems() : 0});
  };
  enter(root);
  std::size_t nodes = 1;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next >= frame.count) {
      stack.pop_back();
      continue;
    }
    QPDFObjectHandle kid = frame.kids.getArrayItem(frame.next++);
    if (++nodes > kMaximumTreeNodes) throw std::runtime_error("page tree too large");
    if ((nodes & 15) == 0 && structureReadCancelled()) throw Cancelled{};
    if (!kid.isDictionary()) continue;
    if (kid.hasKey("/Kids")) {
      enter(kid);  // may reallocate the stack: `frame` is not used after this
    } else {
      pages.push_back(kid);
    }
  }
  return pages;
}

}  // namespace

namespace {

// Cancellation is polled through the hook rather than thrown through here, so that the
// catch-all for damaged input below cannot swallow it.
template <class Open>
bool readWith(Open open, DocumentStructure& out) {
  out = DocumentStructure{};
  installCappedFlateDecode();
  // Opening cannot be interrupted (for a file of many objects it takes a second or more): it is
  // not begun for a read that has already been stopped.
  if (structureReadCancelled()) return false;
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    open(pdf);
    if (structureReadCancelled()) return false;
    try {
      out.attributes = attributes(pdf);
    } catch (const std::exception&) {
      out.attributes.clear();
    }
    std::vector<QPDFObjectHandle> pages;
    try {
      pages = pageObjects(pdf);
    } catch (const Cancelled&) {
      out = DocumentStructure{};
      return false;
    }
    DocumentWalkBudget walkBudget;
    for (QPDFObjectHandle page : pages) {
      if (structureReadCancelled()) {
        out = DocumentStructure{};
        return false;
      }
      // A damaged piece of one page leaves that page's structure empty, not the document's.
      PageStructure p;
      try {
        double area = 612.0 * 792.0;  // poppler's page when the media box is unusable: US Letter
        if (std::optional<Box> box = rectangle(inherited(page, "/MediaBox"))) {
          p.width = box->width;
          p.height = box->height;
          if (box->width > 0 && box->height > 0) area = box->width * box->height;
        }
        p.annotations = annotations(page);
        p.imageCount = imageCount(page);
        p.work = pageWork(page, area, walkBudget);
      } catch (const std::exception&) {
        p = PageStructure{};
      }
      out.pages.push_back(std::move(p));
    }
    out.available = true;
  } catch (const std::exception&) {
    // A file qpdf cannot follow keeps what the page renderer can see of it.
    out = DocumentStructure{};
  }
  return true;
}

}  // namespace

bool readQpdfStructure(const std::uint8_t* data, std::size_t size, DocumentStructure& out) {
  return readWith([&](QPDF& pdf) { pdf.processMemoryFile("document", reinterpret_cast<const char*>(data), size); },
                  out);
}

bool readQpdfStructureFile(const char* path, DocumentStructure& out) {
  return readWith(
      [&](QPDF& pdf) {
        // Read where it lies, the file is a large one; rebuilding a broken cross-reference table
        // would read it through in small pieces, for minutes.
        pdf.setAttemptRecovery(false);
        pdf.processFile(path);
      },
      out);
}

}  // namespace drevalon::pdf_internal
