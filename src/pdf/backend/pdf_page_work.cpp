// Compiled as C++17 with the other files that include qpdf (see pdf_qpdf_structure.h).
#include "pdf/internal/pdf_page_work.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjGen.hh>

#include "pdf/internal/pdf_qpdf_structure.h"

namespace drevalon::pdf_internal {

namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max() / 4;
// More distinct forms, pictures or patterns named by one stream than this is no real page.
constexpr std::size_t kMaximumNamesPerStream = 65536;
// What one pattern tile costs beyond its cell's operators, in operators: poppler draws each tile
// and composites it, which takes about as long as 30 simple operators.
constexpr std::uint64_t kTileOperators = 30;
// What drawing a form costs beyond its operators: saving and restoring the state, its clip.
constexpr std::uint64_t kFormOperators = 20;

std::uint64_t plus(std::uint64_t a, std::uint64_t b) { return std::min(kSaturated, a + std::min(kSaturated, b)); }
std::uint64_t times(std::uint64_t a, std::uint64_t b) {
  if (a == 0 || b == 0) return 0;
  if (a > kSaturated / b) return kSaturated;
  return a * b;
}

// Fills with one pattern: how many, over how much area in all.
struct PatternArea {
  std::uint64_t uses = 0;
  double area = 0;
  void add(std::uint64_t moreUses, double moreArea) {
    uses = plus(uses, moreUses);
    if (std::isfinite(moreArea) && moreArea > 0) area = std::min(1e300, area + moreArea);
  }
};

// What running a piece of content costs, forms and patterns included. Poppler reads a page's text
// by running its content too, but then skips pattern fills and decodes no picture XObject; so the
// work of those is kept apart, as work of drawing only.
struct Totals {
  // Run to read the page's text and to draw it.
  std::uint64_t operators = 0;
  std::uint64_t bytes = 0;
  std::uint64_t pixels = 0;  // of inline images, whose data the content holds
  std::uint64_t shading = 0;  // work of smooth shadings (see shadingWork)
  int depth = 0;             // deepest saved-state stack, counted from where the piece starts
  bool over = false;
  // Run only to draw it.
  std::uint64_t drawOperators = 0;
  std::uint64_t drawBytes = 0;
  std::uint64_t imagePixels = 0;
  std::uint64_t tiles = 0;
  bool drawOver = false;

  bool paints = false;
  bool text = false;

  // What a form fills and strokes with the colour its caller left set, in the form's own space:
  // a pattern of the caller's, if one is set there. Resolved by the caller (see Walker::run); add()
  // leaves it out.
  PatternArea inheritedFill, inheritedStroke;

  void add(const Totals& o, std::uint64_t count, int depthBefore) {
    if (count == 0) return;
    operators = plus(operators, times(o.operators, count));
    bytes = plus(bytes, times(o.bytes, count));
    pixels = plus(pixels, times(o.pixels, count));
    shading = plus(shading, times(o.shading, count));
    depth = std::max(depth, depthBefore + o.depth);
    over = over || o.over;
    drawOperators = plus(drawOperators, times(o.drawOperators, count));
    drawBytes = plus(drawBytes, times(o.drawBytes, count));
    imagePixels = plus(imagePixels, times(o.imagePixels, count));
    tiles = plus(tiles, times(o.tiles, count));
    drawOver = drawOver || o.drawOver;
    paints = paints || o.paints;
    text = text || o.text;
  }
  // All of `o`, `count` times, as work of drawing only (what a pattern cell runs); its text is
  // never read. Its tiles and shadings still count against the page whether it is drawn or not.
  void addDrawingOnly(const Totals& o, std::uint64_t count) {
    if (count == 0) return;
    drawOperators = plus(drawOperators, times(plus(o.operators, o.drawOperators), count));
    drawBytes = plus(drawBytes, times(plus(o.bytes, o.drawBytes), count));
    imagePixels = plus(imagePixels, times(plus(o.pixels, o.imagePixels), count));
    tiles = plus(tiles, times(o.tiles, count));
    shading = plus(shading, times(o.shading, count));
    // A cell past the limits (one that paints itself among them) makes the fill endless.
    if (o.over || o.drawOver) tiles = kSaturated;
    drawOver = drawOver || o.over || o.drawOver;
    paints = paints || o.paints;
  }
  // Tiles and shadings are limits of reading too: poppler fills a tiling pattern or a mesh in one
  // go, without looking at its abort callback, so no time limit can stop it, and a page past them
  // is not given to poppler at all, whatever it is given for.
  bool pastReadingLimits() const {
    return over || operators > kMaximumPageOperators || bytes > kMaximumPageContentBytes ||
           pixels > kMaximumPageImagePixels || depth > kMaximumSavedStates || tiles > kMaximumPageTiles ||
           shading > kMaximumPageShadingWork;
  }
  bool pastDrawingLimits() const {
    return pastReadingLimits() || drawOver || plus(operators, drawOperators) > kMaximumPageOperators ||
           plus(bytes, drawBytes) > kMaximumPageContentBytes || plus(pixels, imagePixels) > kMaximumPageImagePixels ||
           tiles > kMaximumPageTiles;
  }
};

// What one content stream asks for, gathered while its bytes go by; the forms, pictures and
// patterns it names are looked up after the stream has been read (qpdf reads one stream at a time).
struct StreamScan {
  std::uint64_t operators = 0;
  std::uint64_t bytes = 0;
  std::uint64_t inlinePixels = 0;
  int depth = 0;
  int maxDepth = 0;
  bool paints = false;
  bool text = false;
  bool over = false;
  // Name -> (times used, deepest saved-state stack at a use).
  std::map<std::string, std::pair<std::uint64_t, int>> shadings;  // painted by "sh"
  // Forms and pictures drawn, by name and the fill and stroke patterns in effect at "Do" (a form
  // fills with them until it sets colours of its own).
  struct XObjectUse {
    std::uint64_t uses = 0;
    int depth = 0;
    double scale = 1;  // the largest area scale of the transformation at a use
  };
  std::map<std::tuple<std::string, std::string, std::string>, XObjectUse> xobjects;
  PatternArea inheritedFill, inheritedStroke;
  struct PatternUse {
    std::uint64_t uses = 0;
    double area = 0;  // filled, in the page's units
    int depth = 0;
  };
  std::map<std::string, PatternUse> patternFills;
};

struct Stop {};

bool isWhite(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool isDelimiter(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}

// A streaming lexer of PDF content: operators and the operands that matter here (names and
// numbers), strings and comments skipped, inline-image data skipped up to its "EI".
class ContentScanner final : public Pipeline {
 public:
  // `inherits`: the content is a form's, whose fill and stroke start as its caller left them.
  ContentScanner(StreamScan& scan, DocumentWalkBudget& budget, double pageArea, bool inherits)
      : Pipeline("content scan", nullptr), scan_(scan), budget_(budget), pageArea_(pageArea) {
    if (inherits) fill_.fill = kInheritedFill, fill_.stroke = kInheritedStroke;
  }
  // Markers of the caller's fill and stroke colours in fill_.
  static constexpr const char* kInheritedFill = "\x02";
  static constexpr const char* kInheritedStroke = "\x03";

  void write(unsigned char const* data, size_t len) override {
    scan_.bytes += len;
    if (scan_.bytes > kMaximumPageContentBytes || len > budget_.bytesLeft) stop();
    budget_.bytesLeft -= len;
    for (size_t i = 0; i < len; ++i) byte(data[i]);
  }
  void finish() override { endToken(); }

 private:
  enum class State { normal, comment, string, hex, imageData };
  enum class Kind { number, name, other };
  struct Operand {
    Kind kind;
    std::string text;
    double number;
  };

  [[noreturn]] void stop() {
    scan_.over = true;
    throw Stop{};
  }

  void byte(unsigned char c) {
    switch (state_) {
      case State::comment:
        if (c == 10 || c == 13) state_ = State::normal;
        return;
      case State::string:
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '(') {
          ++parens_;
        } else if (c == ')' && --parens_ == 0) {
          state_ = State::normal;
          pushOperand(Kind::other, {});
        }
        return;
      case State::hex:
        if (hexFresh_ && c == '<') {
          state_ = State::normal;  // "<<" opens a dictionary, not a hex string
          hexFresh_ = false;
          return;
        }
        hexFresh_ = false;
        if (c == '>') {
          state_ = State::normal;
          pushOperand(Kind::other, {});
        }
        return;
      case State::imageData:
        // The data ends at white space, "EI", then white space (or the end of the stream).
        if (imageTail_ == 3 && (isWhite(c) || isDelimiter(c))) {
          state_ = State::normal;
          imageTail_ = 0;
          countOperator();
          break;
        }
        imageTail_ = isWhite(c) ? 1 : (imageTail_ == 1 && c == 'E') ? 2 : (imageTail_ == 2 && c == 'I') ? 3 : 0;
        return;
      case State::normal:
        break;
    }
    if (state_ != State::normal) return;
    if (isWhite(c)) {
      endToken();
      return;
    }
    if (isDelimiter(c)) {
      endToken();
      if (c == '%') {
        state_ = State::comment;
      } else if (c == '(') {
        state_ = State::string;
        parens_ = 1;
      } else if (c == '<') {
        state_ = State::hex;
        hexFresh_ = true;
      } else if (c == '/') {
        token_ = "/";
      }
      // Brackets and braces delimit arrays and dictionaries, operands of no interest here.
      return;
    }
    if (token_.size() < 64) token_ += static_cast<char>(c);
  }

  void endToken() {
    if (token_.empty()) return;
    std::string t;
    t.swap(token_);
    if (t[0] == '/') {
      pushOperand(Kind::name, t.substr(1));
      return;
    }
    char* end = nullptr;
    const double n = std::strtod(t.c_str(), &end);
    if (end != nullptr && *end == '\0' && (std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '-' ||
                                           t[0] == '+' || t[0] == '.')) {
      operands_.push_back(Operand{Kind::number, {}, n});
      trimOperands();
      return;
    }
    if (t == "true" || t == "false" || t == "null") {
      pushOperand(Kind::other, {});
      return;
    }
    op(t);
  }

  void pushOperand(Kind kind, std::string text) {
    operands_.push_back(Operand{kind, std::move(text), 0});
    trimOperands();
  }
  void trimOperands() {
    // An inline image's dictionary is read whole; elsewhere only the last few operands matter.
    const std::size_t keep = inImageDictionary_ ? 64 : 8;
    if (operands_.size() > keep) operands_.erase(operands_.begin(), operands_.end() - static_cast<long>(keep));
  }

  void countOperator() {
    if (++scan_.operators > kMaximumPageOperators) stop();
  }

  std::string lastName() const {
    for (auto it = operands_.rbegin(); it != operands_.rend(); ++it) {
      if (it->kind == Kind::name) return it->text;
    }
    return {};
  }
  bool lastIsName() const { return !operands_.empty() && operands_.back().kind == Kind::name; }

  void use(std::map<std::string, std::pair<std::uint64_t, int>>& uses, const std::string& name) {
    auto [it, inserted] = uses.try_emplace(name, 0, 0);
    if (inserted && uses.size() > kMaximumNamesPerStream) stop();
    it->second.first = plus(it->second.first, 1);
    it->second.second = std::max(it->second.second, scan_.depth);
  }

  void op(const std::string& o) {
    if (inImageDictionary_) {
      if (o == "ID") {
        inImageDictionary_ = false;
        inlineImage();
        state_ = State::imageData;
        imageTail_ = 0;
        operands_.clear();
      }
      return;
    }
    countOperator();
    if (isPathOperator(o)) {
      extendPath(o);
    } else if (o == "cm") {
      if (operands_.size() >= 6 && std::all_of(operands_.end() - 6, operands_.end(),
                                               [](const Operand& x) { return x.kind == Kind::number; })) {
        const auto m = operands_.end() - 6;
        const double det = std::fabs(m[0].number * m[3].number - m[1].number * m[2].number);
        if (std::isfinite(det)) fill_.scale = std::min(1e12, fill_.scale * det);
      }
    } else if (o == "n" || o == "W" || o == "W*") {
      if (o == "n") path_ = Path{};
    } else if (o == "q") {
      states_.push_back(fill_);
      if (++scan_.depth > kMaximumSavedStates) stop();
      scan_.maxDepth = std::max(scan_.maxDepth, scan_.depth);
    } else if (o == "Q") {
      if (!states_.empty()) {
        fill_ = states_.back();
        states_.pop_back();
      }
      if (scan_.depth > 0) --scan_.depth;
    } else if (o == "Do") {
      const std::string name = lastName();
      if (!name.empty()) {
        auto [it, inserted] = scan_.xobjects.try_emplace({name, fill_.fill, fill_.stroke});
        if (inserted && scan_.xobjects.size() > kMaximumNamesPerStream) stop();
        it->second.uses = plus(it->second.uses, 1);
        it->second.depth = std::max(it->second.depth, scan_.depth);
        it->second.scale = std::max(it->second.scale, fill_.scale);
      }
    } else if (o == "BI") {
      inImageDictionary_ = true;
      scan_.paints = true;
    } else if (o == "Tj" || o == "TJ" || o == "'" || o == "\"") {
      scan_.text = true;
      scan_.paints = true;
    } else if (o == "sh") {
      scan_.paints = true;
      const std::string name = lastName();
      if (!name.empty()) use(scan_.shadings, name);
    } else if (o == "cs") {
      fill_.fill = patternSpace() ? "\x01" : std::string();
    } else if (o == "CS") {
      fill_.stroke = patternSpace() ? "\x01" : std::string();
    } else if (o == "scn") {
      if (!fill_.fill.empty()) fill_.fill = lastIsName() ? lastName() : std::string("\x01");
    } else if (o == "SCN") {
      if (!fill_.stroke.empty()) fill_.stroke = lastIsName() ? lastName() : std::string("\x01");
    } else if (o == "g" || o == "rg" || o == "k") {
      fill_.fill.clear();
    } else if (o == "G" || o == "RG" || o == "K") {
      fill_.stroke.clear();
    } else if (o == "f" || o == "F" || o == "f*") {
      paint(true, false);
    } else if (o == "S" || o == "s") {
      paint(false, true);
    } else if (o == "B" || o == "B*" || o == "b" || o == "b*") {
      paint(true, true);
    }
    operands_.clear();
  }

  // Whether the colour space just chosen is a pattern space: /Pattern itself, or a named space
  // (resolved later, so counted as one when its name says nothing else).
  bool patternSpace() const {
    const std::string name = lastName();
    return name == "Pattern" || (!name.empty() && name.rfind("Device", 0) != 0 && name != "CalRGB" &&
                                 name != "CalGray" && name != "Lab" && name != "ICCBased" && name != "Indexed");
  }

  static bool isPathOperator(const std::string& o) {
    return o == "m" || o == "l" || o == "c" || o == "v" || o == "y" || o == "re" || o == "h";
  }

  // The bounds of the path being built, in the units of the content's own space.
  void extendPath(const std::string& o) {
    std::vector<double> n;
    for (const Operand& x : operands_) {
      if (x.kind == Kind::number) n.push_back(x.number);
    }
    auto point = [&](double x, double y) {
      if (!std::isfinite(x) || !std::isfinite(y)) return;
      if (!path_.any) {
        path_ = Path{true, x, y, x, y};
        return;
      }
      path_.minX = std::min(path_.minX, x), path_.maxX = std::max(path_.maxX, x);
      path_.minY = std::min(path_.minY, y), path_.maxY = std::max(path_.maxY, y);
    };
    if (o == "re" && n.size() >= 4) {
      const double* r = n.data() + n.size() - 4;
      point(r[0], r[1]);
      point(r[0] + r[2], r[1] + r[3]);
    } else if (o != "h" && o != "re") {
      for (std::size_t i = n.size() % 2; i + 1 < n.size(); i += 2) point(n[i], n[i + 1]);
    }
  }

  // The area a paint operator covers, in the page's units: the path's bounds scaled by the
  // current transformation, never more than the page.
  double paintedArea() const {
    if (!path_.any) return pageArea_;
    const double area = (path_.maxX - path_.minX) * (path_.maxY - path_.minY) * fill_.scale;
    return std::isfinite(area) ? std::min(area, pageArea_) : pageArea_;
  }

  void usePattern(const std::string& name, double area) {
    auto [it, inserted] = scan_.patternFills.try_emplace(name);
    if (inserted && scan_.patternFills.size() > kMaximumNamesPerStream) stop();
    it->second.uses = plus(it->second.uses, 1);
    it->second.area += area;
    it->second.depth = std::max(it->second.depth, scan_.depth);
  }

  void paint(bool fill, bool strokePath) {
    scan_.paints = true;
    const double area = paintedArea();
    if (fill && fill_.fill.size() > 1) usePattern(fill_.fill, area);
    if (strokePath && fill_.stroke.size() > 1) usePattern(fill_.stroke, area);
    if (fill && fill_.fill == kInheritedFill) scan_.inheritedFill.add(1, area);
    if (strokePath && fill_.stroke == kInheritedStroke) scan_.inheritedStroke.add(1, area);
    path_ = Path{};
  }

  void inlineImage() {
    double width = 0, height = 0;
    for (std::size_t i = 0; i + 1 < operands_.size(); ++i) {
      if (operands_[i].kind != Kind::name || operands_[i + 1].kind != Kind::number) continue;
      const std::string& key = operands_[i].text;
      if (key == "W" || key == "Width") width = operands_[i + 1].number;
      if (key == "H" || key == "Height") height = operands_[i + 1].number;
    }
    const double pixels = std::max(0.0, width) * std::max(0.0, height);
    const std::uint64_t counted = pixels >= 1e18 || !std::isfinite(pixels) ? kSaturated : static_cast<std::uint64_t>(pixels);
    scan_.inlinePixels = plus(scan_.inlinePixels, counted);
    if (scan_.inlinePixels > kMaximumPageImagePixels) stop();
  }

  StreamScan& scan_;
  DocumentWalkBudget& budget_;
  double pageArea_;
  State state_ = State::normal;
  std::string token_;
  std::vector<Operand> operands_;
  int parens_ = 0;
  bool escaped_ = false;
  bool hexFresh_ = false;
  int imageTail_ = 0;
  bool inImageDictionary_ = false;
  // What q saves and Q restores: the fill and stroke patterns in use ("" none, "\x01" a pattern
  // not known by name) and how much the transformation scales areas.
  struct Saved {
    std::string fill, stroke;
    double scale = 1;
  };
  Saved fill_;
  std::vector<Saved> states_;
  struct Path {
    bool any = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
  };
  Path path_;
};

std::optional<double> numberOf(QPDFObjectHandle o) {
  if (!o.isNumber()) return std::nullopt;
  const double v = o.getNumericValue();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::uint64_t declaredPixels(QPDFObjectHandle dict) {
  const std::optional<double> w = numberOf(dict.getKey("/Width"));
  const std::optional<double> h = numberOf(dict.getKey("/Height"));
  if (!w || !h) return 0;
  const double pixels = std::max(0.0, *w) * std::max(0.0, *h);
  return pixels >= 1e18 ? kSaturated : static_cast<std::uint64_t>(pixels);
}

// How many poppler fills a smooth shading takes: poppler cuts each triangle of a mesh in four until
// the colours of its corners differ by less than a step (3/256 of a component, or 1/200 of the
// parameter's range for a shading that maps a parameter through its function), at most six times;
// so a triangle costs 4^k fills, k the halvings its colour spread needs.
constexpr int kMaximumSubdivisions = 6;
constexpr double kColourStep = 3.0 / 256.0;
constexpr double kParameterStep = 0.005;
// Poppler's most colour components.
constexpr int kMaximumComponents = 32;

int colourComponents(QPDFObjectHandle space) {
  if (space.isName()) {
    const std::string n = space.getName();
    if (n == "/DeviceRGB" || n == "/CalRGB" || n == "/RGB" || n == "/Lab") return 3;
    if (n == "/DeviceCMYK" || n == "/CMYK") return 4;
    return 1;
  }
  if (space.isArray() && space.getArrayNItems() > 0 && space.getArrayItem(0).isName()) {
    const std::string family = space.getArrayItem(0).getName();
    if (family == "/ICCBased" && space.getArrayNItems() > 1 && space.getArrayItem(1).isStream()) {
      const std::optional<double> n = numberOf(space.getArrayItem(1).getDict().getKey("/N"));
      if (n && *n >= 1 && *n <= kMaximumComponents) return static_cast<int>(*n);
    }
    if (family == "/DeviceN" && space.getArrayNItems() > 1 && space.getArrayItem(1).isArray()) {
      return std::clamp(space.getArrayItem(1).getArrayNItems(), 1, kMaximumComponents);
    }
    if (family == "/CalRGB" || family == "/Lab") return 3;
  }
  // Fewer components make smaller vertices, so more of them: the count errs on the side of work.
  return 1;
}

// Reads the vertices of a free-form (type 4) or lattice (type 5) triangle mesh as they are decoded,
// or only counts the bytes of a patch mesh (types 6 and 7), and adds up the fills poppler will make.
class MeshScanner final : public Pipeline {
 public:
  struct Layout {
    int type = 4;
    int flagBits = 0, coordinateBits = 0, componentBits = 0, components = 1;
    std::int64_t verticesPerRow = 0;  // type 5
    std::vector<double> stepsPerUnit;  // per component: subdivision steps one unit of its code makes
  };

  MeshScanner(const Layout& layout, DocumentWalkBudget& budget)
      : Pipeline("mesh scan", nullptr), layout_(layout), budget_(budget) {
    const int bits = layout.flagBits + 2 * layout.coordinateBits + layout.components * layout.componentBits;
    vertexBytes_ = static_cast<std::size_t>((bits + 7) / 8);
    if (layout.type == 5 && layout.verticesPerRow >= 2 &&
        layout.verticesPerRow <= std::int64_t{1 << 22} / layout.components) {
      previousRow_.reserve(static_cast<std::size_t>(layout.verticesPerRow * layout.components));
    }
  }

  void write(unsigned char const* data, size_t len) override {
    bytes_ += len;
    if (bytes_ > kMaximumPageContentBytes || len > budget_.bytesLeft) saturate();
    budget_.bytesLeft -= len;
    if (layout_.type >= 6) return;  // patches are counted from the bytes at the end
    for (size_t i = 0; i < len; ++i) {
      vertex_.push_back(data[i]);
      if (vertex_.size() == vertexBytes_) {
        takeVertex();
        vertex_.clear();
      }
    }
  }
  void finish() override {}

  // The fills, with one unit of work per vertex or patch read.
  std::uint64_t work() const {
    if (layout_.type < 6) return plus(fills_, vertices_);
    // Poppler starts a patch mesh of many patches some halvings down: at most 4^(6 - start)
    // fills a patch. The smallest patch (one that shares an edge) bounds their number.
    const int coordinates = layout_.type == 6 ? 16 : 24;
    const std::uint64_t patchBits = static_cast<std::uint64_t>(
        std::max(1, layout_.flagBits + coordinates * layout_.coordinateBits + 2 * layout_.components * layout_.componentBits));
    const std::uint64_t patches = times(bytes_, 8) / patchBits;
    const int start = patches > 128 ? 3 : patches > 64 ? 2 : patches > 16 ? 1 : 0;
    return plus(patches, times(patches, std::uint64_t{1} << (2 * (kMaximumSubdivisions - start))));
  }

 private:
  [[noreturn]] void saturate() {
    fills_ = kSaturated;
    throw Stop{};
  }

  std::uint32_t bits(std::size_t& at, int count) const {
    std::uint64_t v = 0;
    for (int i = 0; i < count; ++i, ++at) v = (v << 1) | ((vertex_[at / 8] >> (7 - at % 8)) & 1u);
    return static_cast<std::uint32_t>(v);
  }

  // The fills of one triangle, from the colour codes of its corners.
  void triangle(const std::uint32_t* a, const std::uint32_t* b, const std::uint32_t* c) {
    double spread = 0;
    for (int i = 0; i < layout_.components; ++i) {
      const std::uint32_t lo = std::min({a[i], b[i], c[i]}), hi = std::max({a[i], b[i], c[i]});
      spread = std::max(spread, static_cast<double>(hi - lo) * layout_.stepsPerUnit[static_cast<std::size_t>(i)]);
    }
    int k = 0;
    while (k < kMaximumSubdivisions && spread > 1) spread /= 2, ++k;
    fills_ = plus(fills_, std::uint64_t{1} << (2 * k));
    if (fills_ > kMaximumPageShadingWork) saturate();
  }

  void takeVertex() {
    std::size_t at = 0;
    const std::uint32_t flag = bits(at, layout_.flagBits);
    at += static_cast<std::size_t>(2 * layout_.coordinateBits);
    std::array<std::uint32_t, kMaximumComponents> colour{};
    for (int i = 0; i < layout_.components; ++i) colour[static_cast<std::size_t>(i)] = bits(at, layout_.componentBits);
    if (++vertices_ > kMaximumPageShadingWork) saturate();
    const int n = layout_.components;
    if (layout_.type == 4) {
      // Three vertices make a fresh triangle; after it, a flag of 1 or 2 adds one vertex to the
      // last triangle's edge bc or ac, and any other flag starts a fresh triangle.
      if (corners_ < 3) {
        last_[static_cast<std::size_t>(corners_)] = colour;
        if (++corners_ == 3) triangle(last_[0].data(), last_[1].data(), last_[2].data());
      } else if (flag == 1 || flag == 2) {
        if (flag == 1) last_[0] = last_[1];
        last_[1] = last_[2];
        last_[2] = colour;
        triangle(last_[0].data(), last_[1].data(), last_[2].data());
      } else {
        last_[0] = colour;
        corners_ = 1;
      }
      return;
    }
    // A lattice: each vertex past the first of a row, below the first row, closes two triangles
    // with its left neighbour and the two above them.
    const std::int64_t row = layout_.verticesPerRow;
    if (row < 2) return;
    if (previousRow_.capacity() == 0) {
      // Rows too wide to keep: every vertex below the first row counts as two triangles of the
      // most fills.
      if (vertices_ > static_cast<std::uint64_t>(row)) {
        fills_ = plus(fills_, std::uint64_t{2} << (2 * kMaximumSubdivisions));
        if (fills_ > kMaximumPageShadingWork) saturate();
      }
      return;
    }
    const std::size_t column = static_cast<std::size_t>(column_);
    if (currentRow_.empty()) currentRow_.reserve(previousRow_.capacity());
    currentRow_.insert(currentRow_.end(), colour.begin(), colour.begin() + n);
    if (!previousRow_.empty() && column > 0) {
      const std::uint32_t* upLeft = &previousRow_[(column - 1) * static_cast<std::size_t>(n)];
      const std::uint32_t* up = &previousRow_[column * static_cast<std::size_t>(n)];
      const std::uint32_t* left = &currentRow_[(column - 1) * static_cast<std::size_t>(n)];
      const std::uint32_t* here = &currentRow_[column * static_cast<std::size_t>(n)];
      triangle(upLeft, up, left);
      triangle(up, left, here);
    }
    if (++column_ == row) {
      column_ = 0;
      previousRow_.swap(currentRow_);
      currentRow_.clear();
    }
  }

  const Layout& layout_;
  DocumentWalkBudget& budget_;
  std::size_t vertexBytes_ = 1;
  std::vector<unsigned char> vertex_;
  std::uint64_t bytes_ = 0;
  std::uint64_t vertices_ = 0;
  std::uint64_t fills_ = 0;
  int corners_ = 0;
  std::array<std::array<std::uint32_t, kMaximumComponents>, 3> last_{};
  std::int64_t column_ = 0;
  std::vector<std::uint32_t> previousRow_, currentRow_;
};

class Walker {
 public:
  Walker(double pageArea, DocumentWalkBudget& budget) : pageArea_(pageArea), budget_(budget) {}

  Totals page(QPDFObjectHandle page) {
    QPDFObjectHandle resources = inheritedResources(page);
    std::vector<QPDFObjectHandle> streams;
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (contents.isStream()) {
      streams.push_back(contents);
    } else if (contents.isArray()) {
      for (int i = 0, n = contents.getArrayNItems(); i < n; ++i) streams.push_back(contents.getArrayItem(i));
    }
    Totals totals = run(streams, resources, 0, false);
    // Poppler draws annotations with the page, and reads their text with it.
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (annots.isArray()) {
      for (int i = 0, n = annots.getArrayNItems(); i < n && !totals.pastReadingLimits(); ++i) {
        QPDFObjectHandle annot = annots.getArrayItem(i);
        if (!annot.isDictionary()) continue;
        QPDFObjectHandle normal = annot.getKey("/AP");
        if (!normal.isDictionary()) continue;
        normal = normal.getKey("/N");
        if (normal.isStream()) {
          totals.add(form(normal, resources, 1), 1, 0);
        } else if (normal.isDictionary()) {
          for (auto& [state, appearance] : normal.ditems()) {
            if (appearance.isStream()) totals.add(form(appearance, resources, 1), 1, 0);
          }
        }
      }
    }
    return totals;
  }

 private:
  static QPDFObjectHandle inheritedResources(QPDFObjectHandle page) {
    QPDFObjectHandle node = page;
    for (int examined = 0; examined < 32 && node.isDictionary(); ++examined) {
      QPDFObjectHandle r = node.getKey("/Resources");
      if (r.isDictionary()) return r;
      node = node.getKey("/Parent");
    }
    return QPDFObjectHandle::newNull();
  }

  static QPDFObjectHandle lookup(QPDFObjectHandle resources, const char* category, const std::string& name) {
    if (!resources.isDictionary()) return QPDFObjectHandle::newNull();
    QPDFObjectHandle group = resources.getKey(category);
    if (!group.isDictionary()) return QPDFObjectHandle::newNull();
    return group.getKey("/" + name);
  }

  // The content streams run one after the other with `resources`, then what they named.
  // The streams are one content to poppler: colours set in one are used in the next.
  Totals run(const std::vector<QPDFObjectHandle>& streams, QPDFObjectHandle resources, int nesting, bool inherits) {
    StreamScan scan;
    ContentScanner scanner(scan, budget_, pageArea_, inherits);
    for (QPDFObjectHandle stream : streams) {
      if (!stream.isStream()) continue;
      bool decoded = false;
      try {
        decoded = stream.pipeStreamData(&scanner, nullptr, 0, qpdf_dl_generalized, true);
        if (decoded) scanner.finish();
      } catch (const Stop&) {
        decoded = true;
      } catch (const std::exception&) {
        decoded = false;
      }
      if (scan.over) break;
      if (!decoded) {
        // Content qpdf cannot decode: poppler may read some of it, so it may draw or show text.
        scan.paints = scan.text = true;
      }
    }
    Totals totals;
    totals.operators = scan.operators;
    totals.bytes = scan.bytes;
    totals.pixels = scan.inlinePixels;
    totals.depth = scan.maxDepth;
    totals.paints = scan.paints;
    totals.text = scan.text;
    totals.over = scan.over;
    totals.inheritedFill = scan.inheritedFill;
    totals.inheritedStroke = scan.inheritedStroke;
    for (const auto& [key, xuse] : scan.xobjects) {
      if (totals.pastReadingLimits()) break;
      const std::string& name = std::get<0>(key);
      const std::pair<std::uint64_t, int> use{xuse.uses, xuse.depth};
      QPDFObjectHandle x = lookup(resources, "/XObject", name);
      if (!x.isStream()) continue;
      QPDFObjectHandle dict = x.getDict();
      QPDFObjectHandle subtype = dict.getKey("/Subtype");
      if (!subtype.isName()) continue;
      if (subtype.getName() == "/Image") {
        Totals image;
        image.paints = true;
        image.imagePixels = declaredPixels(dict);
        for (const char* mask : {"/SMask", "/Mask"}) {
          QPDFObjectHandle m = dict.getKey(mask);
          if (m.isStream()) image.imagePixels = plus(image.imagePixels, declaredPixels(m.getDict()));
        }
        totals.add(image, use.first, use.second);
      } else if (subtype.getName() == "/Form") {
        const Totals drawn = form(x, resources, nesting + 1);
        totals.add(drawn, use.first, use.second);
        // What the form painted with the caller's colours, in the caller's space.
        const double scale = xuse.scale * matrixScale(dict.getKey("/Matrix"));
        inherit(totals, std::get<1>(key), drawn.inheritedFill, scale, use.first, resources, nesting, use.second, true);
        inherit(totals, std::get<2>(key), drawn.inheritedStroke, scale, use.first, resources, nesting, use.second,
                false);
      }
    }
    for (const auto& [name, use] : scan.shadings) {
      if (totals.pastReadingLimits()) break;
      Totals shading;
      shading.paints = true;
      shading.shading = shadingWork(lookup(resources, "/Shading", name));
      totals.add(shading, use.first, use.second);
    }
    for (const auto& [name, use] : scan.patternFills) {
      if (totals.pastReadingLimits()) break;
      totals.add(pattern(name, resources, nesting + 1, use.area, use.uses), 1, use.depth);
    }
    return totals;
  }

  // How much a matrix [a b c d e f] scales areas; 1 when there is none.
  static double matrixScale(QPDFObjectHandle m) {
    if (!m.isArray() || m.getArrayNItems() != 6) return 1;
    const double a = numberOf(m.getArrayItem(0)).value_or(1), b = numberOf(m.getArrayItem(1)).value_or(0);
    const double c = numberOf(m.getArrayItem(2)).value_or(0), d = numberOf(m.getArrayItem(3)).value_or(1);
    const double det = std::fabs(a * d - b * c);
    return std::isfinite(det) ? std::min(1e12, det) : 1e12;
  }

  // A form drawn `uses` times painted `painted` with the colour `colour` of its caller: a pattern
  // of the caller's is filled over that area; the caller's own inherited colour passes it on.
  void inherit(Totals& totals, const std::string& colour, const PatternArea& painted, double scale,
               std::uint64_t uses, QPDFObjectHandle resources, int nesting, int depth, bool fill) {
    if (painted.uses == 0) return;
    const std::uint64_t count = times(painted.uses, uses);
    const double perUse = std::min(painted.area * scale, pageArea_ * static_cast<double>(painted.uses));
    const double area = perUse * static_cast<double>(uses);
    if (colour == (fill ? ContentScanner::kInheritedFill : ContentScanner::kInheritedStroke)) {
      (fill ? totals.inheritedFill : totals.inheritedStroke).add(count, area);
    } else if (colour.size() > 1) {
      totals.add(pattern(colour, resources, nesting + 1, area, count), 1, depth);
    }
  }

  // One drawing of a form (or a tiling pattern's cell): its content with its own resources, or
  // the caller's when it has none, as poppler does.
  Totals form(QPDFObjectHandle stream, QPDFObjectHandle callerResources, int nesting) {
    Totals t;
    if (nesting > kMaximumNesting) {
      t.over = true;
      return t;
    }
    const QPDFObjGen id = stream.getObjGen();
    if (id.isIndirect()) {
      if (auto found = memo_.find(id); found != memo_.end()) return found->second;
      if (!active_.insert(id).second) {
        // A form that draws itself, directly or through others, never ends.
        t.over = true;
        return t;
      }
    }
    QPDFObjectHandle resources = stream.getDict().getKey("/Resources");
    if (!resources.isDictionary()) resources = callerResources;
    t = run({stream}, resources, nesting, true);
    t.operators = plus(t.operators, kFormOperators);
    if (id.isIndirect()) {
      active_.erase(id);
      memo_[id] = t;
    }
    return t;
  }

  // The fills with pattern `name`, `uses` of them over `area` in all.
  Totals pattern(const std::string& name, QPDFObjectHandle resources, int nesting, double area, std::uint64_t uses) {
    Totals t;
    t.paints = true;
    if (name == "\x01") return t;  // no name: a pattern poppler cannot look up either
    QPDFObjectHandle p = lookup(resources, "/Pattern", name);
    if (p.isDictionary()) {
      // A shading pattern: its shading, once per fill.
      if (numberOf(p.getKey("/PatternType")) == 2.0) t.shading = times(shadingWork(p.getKey("/Shading")), uses);
      return t;
    }
    if (!p.isStream()) return t;
    QPDFObjectHandle dict = p.getDict();
    const std::optional<double> type = numberOf(dict.getKey("/PatternType"));
    if (!type || *type != 1) return t;
    // Tiles over the page's area: the cell steps in pattern space, scaled by the pattern matrix.
    const double xStep = std::fabs(numberOf(dict.getKey("/XStep")).value_or(0));
    const double yStep = std::fabs(numberOf(dict.getKey("/YStep")).value_or(0));
    const double scale = matrixScale(dict.getKey("/Matrix"));
    const double cell = xStep * yStep * scale;
    double tiles = static_cast<double>(uses);
    if (cell > 0 && std::isfinite(cell)) tiles += std::ceil(area / cell);
    if (!std::isfinite(tiles) || tiles > 1e15) {
      t.drawOver = true;
      t.tiles = kSaturated;
      return t;
    }
    Totals tile = form(p, resources, nesting);
    tile.operators = plus(tile.operators, kTileOperators);
    tile.tiles = plus(tile.tiles, 1);
    t.addDrawingOnly(tile, static_cast<std::uint64_t>(tiles));
    return t;
  }

  // The work of painting shading `sh` once: the samples of its functions, and for a mesh the
  // fills poppler makes of it (MeshScanner).
  std::uint64_t shadingWork(QPDFObjectHandle sh) {
    const bool isStream = sh.isStream();
    QPDFObjectHandle dict = isStream ? sh.getDict() : sh;
    if (!dict.isDictionary()) return 0;
    const QPDFObjGen id = sh.getObjGen();
    if (id.isIndirect()) {
      if (auto found = shadingMemo_.find(id); found != shadingMemo_.end()) return found->second;
    }
    std::uint64_t work = plus(1, functionWork(dict.getKey("/Function"), 0));
    const std::optional<double> type = numberOf(dict.getKey("/ShadingType"));
    if (isStream && type && *type >= 4 && *type <= 7) work = plus(work, meshWork(sh, dict, static_cast<int>(*type)));
    if (id.isIndirect()) shadingMemo_[id] = work;
    return work;
  }

  std::uint64_t meshWork(QPDFObjectHandle sh, QPDFObjectHandle dict, int type) {
    auto bitsOf = [&](const char* key, int most) {
      const std::optional<double> v = numberOf(dict.getKey(key));
      return v && *v >= 1 && *v <= most ? static_cast<int>(*v) : 0;
    };
    MeshScanner::Layout layout;
    layout.type = type;
    layout.coordinateBits = bitsOf("/BitsPerCoordinate", 32);
    layout.componentBits = bitsOf("/BitsPerComponent", 16);
    layout.flagBits = type == 5 ? 0 : bitsOf("/BitsPerFlag", 8);
    // Poppler draws no mesh whose bit widths are missing or out of range.
    if (layout.coordinateBits == 0 || layout.componentBits == 0 || (type != 5 && layout.flagBits == 0)) return 0;
    const bool parameterised = !dict.getKey("/Function").isNull();
    layout.components = parameterised ? 1 : colourComponents(dict.getKey("/ColorSpace"));
    if (type == 5) {
      const std::optional<double> row = numberOf(dict.getKey("/VerticesPerRow"));
      if (!row || *row < 2) return 0;
      layout.verticesPerRow = *row > 1e12 ? std::int64_t{1'000'000'000'000} : static_cast<std::int64_t>(*row);
    }
    QPDFObjectHandle decode = dict.getKey("/Decode");
    const double largestCode = std::ldexp(1.0, layout.componentBits) - 1;
    for (int i = 0; i < layout.components; ++i) {
      double range = 1;
      if (decode.isArray() && decode.getArrayNItems() >= 6 + 2 * i) {
        const std::optional<double> lo = numberOf(decode.getArrayItem(4 + 2 * i));
        const std::optional<double> hi = numberOf(decode.getArrayItem(5 + 2 * i));
        if (lo && hi) range = std::fabs(*hi - *lo);
      }
      // One unit of a code is range / largestCode of a component; poppler halves a spread down to
      // kColourStep, or to kParameterStep of the parameter's range.
      layout.stepsPerUnit.push_back(parameterised ? 1 / (largestCode * kParameterStep)
                                                  : std::min(1e12, range / largestCode / kColourStep));
    }
    MeshScanner scanner(layout, budget_);
    try {
      sh.pipeStreamData(&scanner, nullptr, 0, qpdf_dl_generalized, true);
    } catch (const Stop&) {
      return kSaturated;
    } catch (const std::exception&) {
      // What qpdf cannot decode further is counted as far as it went.
    }
    return scanner.work();
  }

  // The samples a function holds (sampled functions are read whole), or the bytes of its code.
  std::uint64_t functionWork(QPDFObjectHandle f, int nesting) {
    if (f.isNull()) return 0;
    if (nesting > kMaximumNesting) return kSaturated;
    if (f.isArray()) {
      std::uint64_t work = 0;
      const int n = f.getArrayNItems();
      if (n > kMaximumComponents) return kSaturated;
      for (int i = 0; i < n; ++i) work = plus(work, functionWork(f.getArrayItem(i), nesting + 1));
      return work;
    }
    QPDFObjectHandle dict = f.isStream() ? f.getDict() : f;
    if (!dict.isDictionary()) return 0;
    const QPDFObjGen id = f.getObjGen();
    if (id.isIndirect()) {
      if (auto found = functionMemo_.find(id); found != functionMemo_.end()) return found->second;
      functionMemo_[id] = kSaturated;  // a function that contains itself
    }
    std::uint64_t work = 1;
    const std::optional<double> type = numberOf(dict.getKey("/FunctionType"));
    if (type == 0.0) {
      QPDFObjectHandle size = dict.getKey("/Size");
      QPDFObjectHandle range = dict.getKey("/Range");
      work = std::max<std::uint64_t>(1, range.isArray() ? static_cast<std::uint64_t>(range.getArrayNItems() / 2) : 1);
      const int n = size.isArray() ? size.getArrayNItems() : 0;
      for (int i = 0; i < n && work < kSaturated; ++i) {
        const std::optional<double> v = numberOf(size.getArrayItem(i));
        work = times(work, v && *v >= 1 ? (*v >= 1e15 ? kSaturated : static_cast<std::uint64_t>(*v)) : 1);
      }
    } else if (type == 3.0) {
      QPDFObjectHandle parts = dict.getKey("/Functions");
      work = plus(1, functionWork(parts, nesting + 1));
    } else if (type == 4.0) {
      const std::optional<double> length = numberOf(dict.getKey("/Length"));
      work = length && *length >= 1 ? (*length >= 1e15 ? kSaturated : static_cast<std::uint64_t>(*length)) : 1;
    }
    if (id.isIndirect()) functionMemo_[id] = work;
    return work;
  }

  double pageArea_;
  DocumentWalkBudget& budget_;
  std::map<QPDFObjGen, std::uint64_t> shadingMemo_;
  std::map<QPDFObjGen, std::uint64_t> functionMemo_;
  std::map<QPDFObjGen, Totals> memo_;
  std::set<QPDFObjGen> active_;
};

}  // namespace

PageWork pageWork(QPDFObjectHandle page, double pageArea, DocumentWalkBudget& budget) {
  PageWork work;
  if (budget.bytesLeft == 0) {
    work.overBudget = true;
    return work;
  }
  try {
    const Totals t = Walker(pageArea, budget).page(page);
    work.overBudget = t.pastReadingLimits();
    work.drawingOverBudget = t.pastDrawingLimits();
    work.paints = t.paints;
    work.showsText = t.text;
    work.cost = plus(plus(plus(t.operators, t.drawOperators), plus(t.bytes, t.drawBytes) / 16),
                     plus(t.pixels, t.imagePixels) / 8);
  } catch (const std::exception&) {
    work = PageWork{};
    work.paints = work.showsText = true;
  }
  return work;
}

}  // namespace drevalon::pdf_internal
