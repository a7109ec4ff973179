#include "image/internal/visible_move.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace drevalon::image_internal {

namespace {

struct Lab {
  double l, a, b;
};

// CIE L*a*b* (D65) of an sRGB colour given as bytes.
Lab labOfBytes(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  static const std::array<double, 256> linear = [] {
    std::array<double, 256> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
      const double c = static_cast<double>(i) / 255.0;
      table[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return table;
  }();
  const double lr = linear[r], lg = linear[g], lb = linear[b];
  auto f = [](double t) {
    constexpr double delta = 6.0 / 29.0;
    return t > delta * delta * delta ? std::cbrt(t) : t / (3 * delta * delta) + 4.0 / 29.0;
  };
  const double fx = f((0.4124564 * lr + 0.3575761 * lg + 0.1804375 * lb) / 0.95047);
  const double fy = f(0.2126729 * lr + 0.7151522 * lg + 0.0721750 * lb);
  const double fz = f((0.0193339 * lr + 0.1191920 * lg + 0.9503041 * lb) / 1.08883);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// The colours met last, by a hash of their bytes: an edited area is mostly of a few colours, so
// most conversions are looked up.
class LabCache {
 public:
  // Bytes past 255 (a colour past its alpha, over white) are taken as 255: the colour held within
  // its alpha, as a premultiplied colour is.
  Lab operator()(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    r = std::min(r, 255u);
    g = std::min(g, 255u);
    b = std::min(b, 255u);
    const std::uint32_t key = (r << 16) | (g << 8) | b;
    Entry& e = entries_[((key + 1) * 2654435761u) >> (32 - kBits)];
    if (e.key != key + 1) e = {key + 1, labOfBytes(r, g, b)};
    return e.lab;
  }

 private:
  static constexpr int kBits = 12;
  struct Entry {
    std::uint32_t key = 0;  // the colour plus one; 0 for an empty entry
    Lab lab{};
  };
  std::vector<Entry> entries_ = std::vector<Entry>(std::size_t{1} << kBits);
};

// How far one pixel moved: the larger of its colour distance over black and over white (CIE76),
// and its opacity's move (a byte value). Premultiplied bytes are the colour over black; over
// white, the background adds 255 - A to each.
struct PixelMove {
  double colour;
  int opacity;
};

PixelMove pixelMove(const std::uint8_t* p, const std::uint8_t* q, LabCache& lab) {
  auto distance = [&](std::uint32_t add, std::uint32_t addQ) {
    const Lab x = lab(p[0] + add, p[1] + add, p[2] + add);
    const Lab y = lab(q[0] + addQ, q[1] + addQ, q[2] + addQ);
    return std::hypot(x.l - y.l, x.a - y.a, x.b - y.b);
  };
  double colour = distance(0, 0);
  if (p[3] != 255 || q[3] != 255) colour = std::max(colour, distance(255u - p[3], 255u - q[3]));
  return {colour, std::abs(int{p[3]} - int{q[3]})};
}

}  // namespace

struct VisibleMove::Conversions : LabCache {
  static constexpr int kWithinBits = 14;
  std::vector<WithinEntry> within = std::vector<WithinEntry>(std::size_t{1} << kWithinBits);
};

VisibleMove::VisibleMove(double colourDifference, int opacityDifference)
    : colourDifference_(colourDifference), opacityDifference_(opacityDifference), lab_(std::make_unique<Conversions>()) {}

VisibleMove::~VisibleMove() = default;

namespace {
// What the eye makes of the area around a pixel: lightness (L*) and the two opponent colours (a*,
// red-green, and b*, yellow-blue) are each spread over the neighbouring pixels, the colours wider
// than the lightness, as the eye resolves fine detail in lightness better than in colour. Weights
// along one axis, from two pixels before to two after; a kernel is the product of two of them.
constexpr double kLightnessSpread[5] = {1.0 / 16, 4.0 / 16, 6.0 / 16, 4.0 / 16, 1.0 / 16};
constexpr double kColourSpread[5] = {1.0 / 8, 2.0 / 8, 2.0 / 8, 2.0 / 8, 1.0 / 8};
// An edge or a shape that moved is seen when its spread move passes this many times the limits: the
// contrast of the edge itself hides some of a move along it, more than a flat area hides a
// recolour. A line icon's round caps moved by half a pixel come to 2, a disc blurred over 4 pixels
// moved by one to 1.5, a shape moved by a pixel or a stroke made wider to 4 or more; the tips of a
// star rounded by a twentieth of a pixel come to 1.1, an edge moved by a tenth to 0.6.
constexpr double kEdgeMoveSeen = 1.25;
// A feature (a line, a dot, an edge, a line's end) is seen to move when its position moved by half a
// pixel, where it stands out from its ground by more than four times the limits, or by a whole
// pixel, where it stands out by less. Measured a little short of each, as rounding to bytes moves
// the centre of a line drawn anti-aliased by a few hundredths; a sixth of a pixel is never seen,
// nor a faint hairline of a flag redrawn a third of its width off.
constexpr double kHalfPixelSeen = 0.45;
// The widest run a feature's move is measured over: a line or a dot one or two pixels across, with
// the pixels anti-aliasing blends on either side of it.
constexpr int kWidestRun = 4;
constexpr double kWholePixelSeen = 0.9;

// Whether `point` lies within the limits of a blend of `from` with one or two of `colours` (R, G,
// B, A premultiplied), as anti-aliasing mixes an edge pixel's colour from those on either side of
// the edge, or of the edges that meet in it.
template <typename Beyond>
bool blendOf(const std::uint8_t* from, const std::uint8_t* const* colours, int count, const std::uint8_t* point, LabCache& lab,
             Beyond beyond) {
  auto near = [&](const double* at) {
    std::uint8_t nearest[4];
    for (int k = 0; k < 4; ++k) nearest[k] = static_cast<std::uint8_t>(std::lround(std::clamp(at[k], 0.0, 255.0)));
    // Kept a premultiplied colour: no byte above its opacity.
    for (int k = 0; k < 3; ++k) nearest[k] = std::min(nearest[k], nearest[3]);
    return std::memcmp(nearest, point, 4) == 0 || !beyond(pixelMove(point, nearest, lab), 1);
  };
  // The nearest point of the segment from `a` to `b`.
  auto segment = [&](const std::uint8_t* a, const std::uint8_t* b) {
    double length = 0, dot = 0;
    for (int k = 0; k < 4; ++k) {
      length += (b[k] - a[k]) * double(b[k] - a[k]);
      dot += (b[k] - a[k]) * double(point[k] - a[k]);
    }
    if (length == 0) return false;
    const double t = std::clamp(dot / length, 0.0, 1.0);
    double at[4];
    for (int k = 0; k < 4; ++k) at[k] = a[k] + t * (b[k] - a[k]);
    return near(at);
  };
  for (int i = 0; i < count; ++i) {
    if (segment(from, colours[i])) return true;
  }
  for (int i = 0; i < count; ++i) {
    for (int j = i + 1; j < count; ++j) {
      // The nearest point of the plane through `from`, colours i and j, when it lies inside their
      // triangle; otherwise the nearest point is on a side, of which the two from `from` were tried.
      double u[4], v[4], w[4];
      for (int k = 0; k < 4; ++k) {
        u[k] = colours[i][k] - from[k];
        v[k] = colours[j][k] - from[k];
        w[k] = point[k] - from[k];
      }
      double uu = 0, uv = 0, vv = 0, uw = 0, vw = 0;
      for (int k = 0; k < 4; ++k) {
        uu += u[k] * u[k];
        uv += u[k] * v[k];
        vv += v[k] * v[k];
        uw += u[k] * w[k];
        vw += v[k] * w[k];
      }
      const double det = uu * vv - uv * uv;
      if (det > 1e-6 * uu * vv) {
        const double s = (vv * uw - uv * vw) / det, t = (uu * vw - uv * uw) / det;
        if (s >= 0 && t >= 0 && s + t <= 1) {
          double at[4];
          for (int k = 0; k < 4; ++k) at[k] = from[k] + s * u[k] + t * v[k];
          if (near(at)) return true;
          continue;
        }
      }
      if (segment(colours[i], colours[j])) return true;
    }
  }
  return false;
}

// Which of the five rows given are the picture's own: a row that stands for a missing one past the
// border (the same pointer as the row nearer the middle) is no row.
std::array<bool, 5> realRows(const std::uint8_t* const before[5]) {
  return {before[0] != before[1] && before[1] != before[2], before[1] != before[2], true, before[3] != before[2],
          before[4] != before[3] && before[3] != before[2]};
}

}  // namespace

double VisibleMove::operator()(const std::uint8_t* const before[5], const std::uint8_t* const after[5], std::int64_t width,
                               std::int64_t x) {
  const std::uint8_t* p = before[2] + 4 * x;
  const std::uint8_t* q = after[2] + 4 * x;
  if (std::memcmp(p, q, 4) == 0) return 0;
  auto beyond = [&](const PixelMove& m, double times) {
    return m.colour > times * colourDifference_ || m.opacity > times * opacityDifference_;
  };
  const bool samePair = haveLast_ && std::memcmp(p, lastBefore_, 4) == 0 && std::memcmp(q, lastAfter_, 4) == 0;
  if (!samePair) {
    const PixelMove measured = pixelMove(p, q, *lab_);
    std::memcpy(lastBefore_, p, 4);
    std::memcpy(lastAfter_, q, 4);
    lastColour_ = measured.colour;
    lastOpacity_ = measured.opacity;
    haveLast_ = true;
  }
  const PixelMove m{lastColour_, lastOpacity_};
  if (!beyond(m, 1)) return 0;
  const double moved = std::max(m.colour / 100.0, m.opacity / 255.0);
  const std::int64_t columns[3] = {std::max<std::int64_t>(0, x - 1), x, std::min(width - 1, x + 1)};
  // The neighbours of the pixel, not the pixel itself where the border clamps a row or column onto
  // it.
  auto neighbour = [&](int r, std::int64_t c) { return !(c == x && (r == 2 || before[r] == before[2])); };

  // An area of one colour on each side, recoloured: seen at once, and by far the most common
  // pixel of a large edit, so it is told first. Along a row, a pixel whose left neighbour was such
  // an area, of the same pair of colours and in the same rows, only has its right column to show.
  const bool sameRows = std::equal(before + 1, before + 4, flatRows_) && std::equal(after + 1, after + 4, flatRows_ + 3);
  const bool followsFlat = samePair && flatX_ == x - 1 && sameRows;
  auto alike = [&](int r, std::int64_t c) {
    return std::memcmp(before[r] + 4 * c, p, 4) == 0 && std::memcmp(after[r] + 4 * c, q, 4) == 0;
  };
  bool flat = true;
  if (followsFlat) {
    flat = alike(1, columns[2]) && alike(2, columns[2]) && alike(3, columns[2]);
  } else {
    for (int r = 1; r <= 3 && flat; ++r) {
      for (const std::int64_t c : columns) flat = flat && alike(r, c);
    }
  }
  if (flat) {
    flatX_ = x;
    if (!sameRows) {
      std::copy(before + 1, before + 4, flatRows_);
      std::copy(after + 1, after + 4, flatRows_ + 3);
    }
    return moved;
  }

  // The move as the eye sees it, in multiples of the limits.
  const AreaMove area = areaMove(before, after, width, x);
  const double seen = std::max(area.colour / colourDifference_, area.opacity / opacityDifference_);
  const bool slight = !beyond(m, 2);
  // A slight move (at most twice the limits) of a pixel, or of a few together, is seen only when
  // enough of it is left once spread: a lone pixel's is not, a line's is.
  if (slight && seen <= 1.0 / 3) return -moved;

  // A move spread beyond what hides a moved edge is seen, whatever made it.
  if (seen > kEdgeMoveSeen) return moved;

  // Below that, what moved beyond twice the limits is first asked how far the feature that holds it
  // moved (a line, a dot, an edge, a line's end): where a move explains the change, how far it went
  // decides, though the two sides of a line that moved, one toward the ground and one away from it,
  // all but cancel once spread. A change no move explains is a recolour, a new colour or something
  // new or gone.
  const bool far = !slight;
  const std::optional<double> feature = far ? featureMove(before, after, width, x) : std::nullopt;
  if (feature) return *feature >= 1 ? moved : -moved;

  // A slight move, or any move amid re-encoding's noise, is seen only with enough company beyond
  // the limits: the moves around it within the limits are what re-encoding does and say nothing of
  // what a person sees, though they add to the spread. A lone pixel re-exported a little lighter
  // amid such noise, or a thin feature's core that moved a little, is no edit; a line or a dot of
  // such moves is, and so is a pixel that moved beyond twice the limits where nothing else moved (an
  // edit of a picture stored without loss).
  if ((slight || area.noise) &&
      std::max(area.visibleColour / colourDifference_, area.visibleOpacity / opacityDifference_) <= 1.0 / 3) {
    return -moved;
  }

  // A line or a dot one or two pixels across that was recoloured is no moved edge, though its
  // pixels are blends of its colours and those around it: nothing moved over it, its sides stayed.
  if (thinFeature(before, after, width, x, !area.noise, far)) return moved;

  // An edge or a shape that moved: each side's pixel is of the colours around it (within twice the
  // limits of the range of each byte over the neighbours on both sides and the other side's
  // pixel: a thin line's pixel may be lighter or darker than all around it), and the After's pixel
  // is a blend of the Before's and one or two colours around it, or the other way. Such a move is
  // seen as far as its spread says; a recoloured pixel or line, or a new colour, is not a moved edge.
  std::array<int, 4> low{255, 255, 255, 255}, high{0, 0, 0, 0};
  for (int r = 1; r <= 3; ++r) {
    for (const std::int64_t c : columns) {
      if (!neighbour(r, c)) continue;
      for (const std::uint8_t* u : {before[r] + 4 * c, after[r] + 4 * c}) {
        for (int k = 0; k < 4; ++k) {
          low[k] = std::min<int>(low[k], u[k]);
          high[k] = std::max<int>(high[k], u[k]);
        }
      }
    }
  }
  // Where the pixels around let the background through, the background is one of the colours
  // around: two shapes that meet in a pixel, each covering part of it, leave some of it uncovered.
  static constexpr std::uint8_t kTransparent[4] = {0, 0, 0, 0};
  const bool seeThrough = low[3] < 255;
  if (seeThrough) low = {0, 0, 0, 0};
  // Whether `pixel` is within twice the limits of the nearest colour of the range [low, high]
  // widened to hold `other`.
  auto withinRange = [&](const std::uint8_t* pixel, const std::uint8_t* other) {
    std::uint8_t nearest[4];
    auto nearestByte = [&](int k) { return std::clamp<int>(pixel[k], std::min<int>(low[k], other[k]), std::max<int>(high[k], other[k])); };
    nearest[3] = static_cast<std::uint8_t>(nearestByte(3));
    bool same = nearest[3] == pixel[3];
    for (int k = 0; k < 3; ++k) {
      // Kept a premultiplied colour: no byte above its opacity.
      nearest[k] = static_cast<std::uint8_t>(std::min<int>(nearestByte(k), nearest[3]));
      same = same && nearest[k] == pixel[k];
    }
    return same || !beyond(pixelMove(pixel, nearest, *lab_), 2);
  };
  bool moves = withinRange(p, q) && withinRange(q, p);
  if (moves) {
    // The colours that may explain each side's pixel: those around it on the other side (what came
    // over it was there), and those around it on its own side but for those within the limits of
    // it, which would explain it by itself; each once.
    const std::uint8_t* aroundQ[17];
    const std::uint8_t* aroundP[17];
    int countQ = 0, countP = 0;
    auto add = [&](const std::uint8_t** around, int& count, const std::uint8_t* colour, const std::uint8_t* pixel, bool own) {
      for (int i = 0; i < count; ++i) {
        if (std::memcmp(around[i], colour, 4) == 0) return;
      }
      if (own && withinLimits(colour, pixel)) return;
      around[count++] = colour;
    };
    for (int r = 1; r <= 3; ++r) {
      for (const std::int64_t c : columns) {
        if (!neighbour(r, c)) continue;
        add(aroundQ, countQ, before[r] + 4 * c, q, false);
        add(aroundQ, countQ, after[r] + 4 * c, q, true);
        add(aroundP, countP, after[r] + 4 * c, p, false);
        add(aroundP, countP, before[r] + 4 * c, p, true);
      }
    }
    if (seeThrough) {
      add(aroundQ, countQ, kTransparent, q, false);
      add(aroundP, countP, kTransparent, p, false);
    }
    moves = blendOf(p, aroundQ, countQ, q, *lab_, beyond) || blendOf(q, aroundP, countP, p, *lab_, beyond);
  }
  return moves ? -moved : moved;
}

bool VisibleMove::withinLimits(const std::uint8_t* u, const std::uint8_t* v) {
  if (std::memcmp(u, v, 4) == 0) return true;
  // The pairs met last, by a hash of their bytes: the rule asks of the same pairs around each
  // pixel of an edit again and again. A pair of equal pixels never reaches here, so the key 0 (two
  // transparent pixels) marks an empty entry.
  std::uint32_t from = 0, to = 0;
  std::memcpy(&from, u, 4);
  std::memcpy(&to, v, 4);
  const std::uint64_t key = (std::uint64_t{from} << 32) | to;
  WithinEntry& entry = lab_->within[(key * 0x9E3779B97F4A7C15ull) >> (64 - Conversions::kWithinBits)];
  if (entry.key != key) {
    const PixelMove m = pixelMove(u, v, *lab_);
    entry = {key, m.colour <= colourDifference_ && m.opacity <= opacityDifference_};
  }
  return entry.within;
}

bool VisibleMove::thinFeature(const std::uint8_t* const before[5], const std::uint8_t* const after[5], std::int64_t width,
                              std::int64_t x, bool quiet, bool far) {
  auto within = [this](const std::uint8_t* u, const std::uint8_t* v) { return withinLimits(u, v); };
  auto beyondTwice = [this](const std::uint8_t* u, const std::uint8_t* v) {
    const PixelMove m = pixelMove(u, v, *lab_);
    return m.colour > 2 * colourDifference_ || m.opacity > 2 * opacityDifference_;
  };
  const std::uint8_t* p = before[2] + 4 * x;
  const std::uint8_t* q = after[2] + 4 * x;
  // Whether the pixel u -> v moved beyond the limits the same way as the pixel: the two moves in
  // L*a*b* (and opacity) point the same way, as a recoloured line's pixels do and a shifted one's,
  // one darker and the next lighter, do not.
  const Lab pl = (*lab_)(p[0], p[1], p[2]), ql = (*lab_)(q[0], q[1], q[2]);
  auto sameWay = [&](const std::uint8_t* u, const std::uint8_t* v) {
    if (within(u, v)) return false;
    const Lab ul = (*lab_)(u[0], u[1], u[2]), vl = (*lab_)(v[0], v[1], v[2]);
    const double dot = (ql.l - pl.l) * (vl.l - ul.l) + (ql.a - pl.a) * (vl.a - ul.a) + (ql.b - pl.b) * (vl.b - ul.b) +
                       (double(q[3]) - p[3]) * (double(v[3]) - u[3]);
    return dot > 0;
  };
  using Pair = std::pair<const std::uint8_t*, const std::uint8_t*>;
  auto inRow = [&](int k) -> Pair {
    const std::int64_t c = x + k;
    if (c < 0 || c >= width) return {nullptr, nullptr};
    return {before[2] + 4 * c, after[2] + 4 * c};
  };
  const std::array<bool, 5> real = realRows(before);
  auto inColumn = [&](int k) -> Pair {
    const int r = 2 + k;
    if (!real[r]) return {nullptr, nullptr};
    return {before[r] + 4 * x, after[r] + 4 * x};
  };
  // Along a diagonal line, a neighbour of the line lies on a diagonal: one that moved as the pixel
  // did counts as one along a row or a column, for a pixel that moved beyond twice the limits (the
  // blends along a re-exported edge, a little redder or bluer pixel by pixel, shift by less).
  auto diagonalCompany = [&] {
    for (const int r : {1, 3}) {
      if (!real[r]) continue;
      for (const std::int64_t c : {x - 1, x + 1}) {
        if (c < 0 || c >= width) continue;
        const std::uint8_t* u = before[r] + 4 * c;
        const std::uint8_t* v = after[r] + 4 * c;
        if (sameWay(u, v) && within(u, p) && within(v, q)) return true;
      }
    }
    return false;
  };
  // Across one axis: the pixel, and at most one pixel beside it that moved the same way, between
  // two ends that stayed within the limits, alike on each side, and unlike the pixel on one side
  // at least. Along the other axis each neighbour is of the same line (moved the same way) or of
  // what lies around it (stayed, like the ends): a lone pixel, a line or its end, never the tip of
  // a shape whose other pixels stayed. Amid re-encoding's noise a dot alone is not enough: a
  // neighbour along it (on a row or a column; on a diagonal for a move beyond twice the limits) must
  // have moved as the pixel did (within the limits of its Before and its After), as a recoloured
  // line's do and a redrawn emblem's short strokes, whose pixels shift their blend each its own way,
  // do not.
  // A pixel that moved beyond twice the limits is told from an edge moved by a fraction in two
  // more places: past the picture's border nothing bounds a line, so one end is enough (where the
  // pixel is opaque on both sides and stands apart from the row inside it); and on a smooth ramp
  // (each end within twice the limits of the ramp's middle) a lone pixel that left the ramp, or came
  // back to it, is no blend of the ends, which alike ends would ask for.
  auto across = [&](auto at, auto along) {
    for (int lead = 0; lead <= 1; ++lead) {
      for (int trail = 0; trail + lead <= 1; ++trail) {
        auto [e1, f1] = at(-1 - lead);
        auto [e2, f2] = at(1 + trail);
        if (e1 == nullptr && e2 == nullptr) continue;
        const bool border = e1 == nullptr || e2 == nullptr;
        if (border) {
          // A pixel on the border that lets the background through on either side is where a
          // drawing's edge meets the border, more or less covered: an edge, judged as one.
          if (!far || p[3] != 255 || q[3] != 255) continue;
          if (e1 == nullptr) {
            e1 = e2, f1 = f2;
          } else {
            e2 = e1, f2 = f1;
          }
          // A line along the border stands apart from the row inside it (before, or after by more
          // than four times the limits) and goes on along the border (a neighbour along it of its
          // colours, below). A shape cut by the border, drawn again a fraction off, only lets a
          // little of what lay past the border into its last row, and a line that meets the border
          // at a slant crosses it: no line along it.
          const PixelMove apart = pixelMove(q, f1, *lab_);
          if (within(p, e1) && apart.colour <= 4 * colourDifference_ && apart.opacity <= 4 * opacityDifference_) continue;
        }
        if (lead == 1 && (at(-1).first == nullptr || !std::apply(sameWay, at(-1)))) continue;
        if (trail == 1 && (at(1).first == nullptr || !std::apply(sameWay, at(1)))) continue;
        if (!within(e1, f1) || !within(e2, f2)) continue;
        const bool ramp = !within(e1, e2) || !within(f1, f2);
        std::uint8_t groundBefore[4], groundAfter[4];
        if (ramp) {
          if (!far || lead + trail > 0) continue;
          for (int k = 0; k < 4; ++k) {
            groundBefore[k] = static_cast<std::uint8_t>((e1[k] + e2[k] + 1) / 2);
            groundAfter[k] = static_cast<std::uint8_t>((f1[k] + f2[k] + 1) / 2);
          }
          // Smooth: each neighbour within twice the limits of the ramp where the pixel lies.
          if (beyondTwice(e1, groundBefore) || beyondTwice(e2, groundBefore) || beyondTwice(f1, groundAfter) ||
              beyondTwice(f2, groundAfter)) {
            continue;
          }
          if (within(p, groundBefore) == within(q, groundAfter)) continue;
        } else {
          std::memcpy(groundBefore, e1, 4);
          std::memcpy(groundAfter, f1, 4);
        }
        if (within(p, e1) && within(q, f1)) continue;
        bool lineOrAround = true;
        int ofTheLine = 0;
        for (const int k : {-1, 1}) {
          const auto [u, v] = along(k);
          if (u == nullptr) continue;
          const bool same = sameWay(u, v);
          ofTheLine += same && within(u, p) && within(v, q) ? 1 : 0;
          lineOrAround = lineOrAround && (same || (within(u, v) && within(u, groundBefore) && within(v, groundAfter)));
        }
        if (lineOrAround && (ofTheLine > 0 || (!border && (quiet || (far && diagonalCompany()))))) return true;
      }
    }
    return false;
  };
  return across(inRow, inColumn) || across(inColumn, inRow);
}

std::optional<double> VisibleMove::featureMove(const std::uint8_t* const before[5], const std::uint8_t* const after[5],
                                               std::int64_t width, std::int64_t x) {
  auto within = [this](const std::uint8_t* u, const std::uint8_t* v) { return withinLimits(u, v); };
  const std::array<bool, 5> real = realRows(before);
  // Colours as vectors of their bytes (R, G, B, A premultiplied), in which anti-aliasing blends.
  auto difference = [](const std::uint8_t* u, const std::uint8_t* v, double* d) {
    for (int k = 0; k < 4; ++k) d[k] = double(v[k]) - u[k];
  };
  // How much of `to` (from `from`) the pixel holds, and whether it is such a blend at all: what is
  // left of it off the line from `from` to `to` is within a tenth of that step and a few levels.
  auto coverage = [&](const std::uint8_t* from, const double* step, double stepLength2, const std::uint8_t* pixel,
                      double& share) {
    double d[4];
    difference(from, pixel, d);
    double along = 0;
    for (int k = 0; k < 4; ++k) along += d[k] * step[k];
    share = along / stepLength2;
    double off = 0;
    for (int k = 0; k < 4; ++k) off += (d[k] - share * step[k]) * (d[k] - share * step[k]);
    return off <= 0.01 * stepLength2 + 64;
  };
  // A feature moved a whole pixel is seen whenever it stands out by more than the limits; by half
  // a pixel when it stands out by more than four times them (every line a person notices on its
  // ground).
  auto seenAt = [&](const std::uint8_t* ground, const double* step) {
    std::uint8_t full[4];
    for (int k = 0; k < 4; ++k) full[k] = static_cast<std::uint8_t>(std::clamp(std::lround(ground[k] + step[k]), 0L, 255L));
    const PixelMove contrast = pixelMove(ground, full, *lab_);
    return contrast.colour > 4 * colourDifference_ || contrast.opacity > 4 * opacityDifference_ ? kHalfPixelSeen
                                                                                               : kWholePixelSeen;
  };
  // The move measured along each axis is the feature's move over the cosine between the axis and
  // the feature's normal, so the least of them (each a share of the move that is seen) is the move.
  double seen = -1;
  double least = std::numeric_limits<double>::infinity();  // the least move measured, in pixels
  // Along a row, a column or a diagonal through the pixel: `dr` rows and `dc` columns a step.
  for (const auto& [dr, dc] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{1, 1}, std::pair{1, -1}}) {
    const int reach = dr == 0 ? 4 : 2;
    const double stepLength = dr != 0 && dc != 0 ? std::sqrt(2.0) : 1.0;
    const std::uint8_t* b[9] = {};
    const std::uint8_t* a[9] = {};
    // Whether the pixel k along the axis stayed within the limits, asked only when needed.
    std::int8_t stayedState[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    auto stayedAt = [&](int k) {
      std::int8_t& state = stayedState[k + 4];
      if (state < 0) state = b[k + 4] != nullptr && k != 0 && within(b[k + 4], a[k + 4]) ? 1 : 0;
      return state == 1;
    };
    for (int k = -reach; k <= reach; ++k) {
      const std::int64_t c = x + k * dc;
      const int r = 2 + k * dr;
      const bool inside = r >= 0 && r <= 4 && real[r] && c >= 0 && c < width;
      b[k + 4] = inside ? before[r] + 4 * c : nullptr;
      a[k + 4] = inside ? after[r] + 4 * c : nullptr;
    }
    // The feature lies in a run of pixels between two ends that stayed. Runs are tried from the
    // narrowest out, and the first that a move explains is measured: between ends that are alike
    // (the ground), a line or a dot, whose position across is the centre of its contrast, each
    // pixel weighted by how much of the feature's colour it holds over the ground, and whose
    // colour is that of the pixel of the run, on either side, that stands out most; between the
    // nearest ends, where they differ and each is the first of a ground two pixels deep (or meets
    // the border), an edge, which moved by the area of its change over the step between them. A
    // pixel within the run may have stayed: the side of a line that moved by less than the limits.
    // Across rows, the rule holds five: an end one past them is not asked for where the other end
    // is the first of a ground two pixels deep, and is taken to be that ground (but past the
    // picture's border there is none).
    auto groundDeep = [&](int end, int outward) {
      const int beyond = end + outward;
      return beyond < -reach || beyond > reach || b[beyond + 4] == nullptr ||
             (stayedAt(beyond) && within(b[beyond + 4], b[end + 4]));
    };
    auto deepGround = [&](int end, int outward) {
      const int beyond = end + outward;
      return beyond >= -reach && beyond <= reach && stayedAt(end) && stayedAt(beyond) &&
             within(b[beyond + 4], b[end + 4]) && within(a[beyond + 4], a[end + 4]);
    };
    const int unasked = dr == 0 ? reach : reach + 1;
    std::optional<double> measured;
    double threshold = 0;
    for (int runWidth = 1; runWidth <= kWidestRun && !measured; ++runWidth) {
      for (int left = -1; left >= -unasked && !measured; --left) {
        const int right = left + runWidth + 1;
        if (right < 1 || right > unasked || (left < -reach && right > reach)) continue;
        int leftEnd = left, rightEnd = right;
        if (left < -reach) {
          if (b[-reach + 4] == nullptr || !deepGround(right, 1)) continue;
          leftEnd = right;
        } else if (right > reach) {
          if (b[reach + 4] == nullptr || !deepGround(left, -1)) continue;
          rightEnd = left;
        } else if (!stayedAt(left) || !stayedAt(right)) {
          continue;
        }
        const std::uint8_t* endB1 = b[leftEnd + 4];
        const std::uint8_t* endA1 = a[leftEnd + 4];
        const std::uint8_t* endB2 = b[rightEnd + 4];
        const std::uint8_t* endA2 = a[rightEnd + 4];
        if (within(endB1, endB2) && within(endA1, endA2)) {
          // An end may still hold a little of the feature, within the limits: where the ground goes
          // on past it, the run takes it in.
          int first = left, last = right;
          if (first > -reach && last <= reach && stayedAt(first - 1) && within(b[first + 3], endB1) &&
              within(a[first + 3], endA1)) {
            --first;
          }
          if (last < reach && first >= -reach && stayedAt(last + 1) && within(b[last + 5], endB2) &&
              within(a[last + 5], endA2)) {
            ++last;
          }
          if (first >= -reach) endB1 = b[first + 4], endA1 = a[first + 4];
          const std::uint8_t* most = nullptr;
          const std::uint8_t* mostGround = nullptr;
          double mostLength2 = 0;
          for (int k = first + 1; k < last; ++k) {
            for (const auto& [pixel, ground] : {std::pair{b[k + 4], endB1}, std::pair{a[k + 4], endA1}}) {
              double d[4];
              difference(ground, pixel, d);
              const double length2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + d[3] * d[3];
              if (length2 > mostLength2) most = pixel, mostGround = ground, mostLength2 = length2;
            }
          }
          if (most == nullptr || within(most, mostGround)) continue;
          double step[4];
          difference(mostGround, most, step);
          double massB = 0, massA = 0, centreB = 0, centreA = 0;
          bool blends = true, gained = false, lost = false;
          for (int k = first + 1; k < last && blends; ++k) {
            double shareB = 0, shareA = 0;
            blends = coverage(endB1, step, mostLength2, b[k + 4], shareB) &&
                     coverage(endA1, step, mostLength2, a[k + 4], shareA);
            massB += shareB, massA += shareA;
            centreB += k * shareB, centreA += k * shareA;
            if (!stayedAt(k)) {
              gained = gained || shareA > shareB;
              lost = lost || shareA < shareB;
            }
          }
          // Moved, not recoloured, grown or gone: as much of the feature on both sides. Where one
          // pixel of it gained beyond the limits and another lost, it moved, though its core, where
          // the drawing saturated, may not keep its whole share; where all went one way, a little
          // more or less of it is a recolour.
          const double kept = gained && lost ? 0.25 * std::max(massB, massA) : 0.08 * std::max(massB, massA) + 0.03;
          if (!blends || massB < 0.25 || massA < 0.25 || std::abs(massB - massA) > kept) continue;
          measured = std::abs(centreA / massA - centreB / massB) * stepLength;
          threshold = seenAt(mostGround, step);
        } else {
          bool nearest = leftEnd == left && rightEnd == right;
          for (int k = left + 1; k < right; ++k) nearest = nearest && !stayedAt(k);
          if (!nearest || runWidth > 3 || !groundDeep(left, -1) || !groundDeep(right, 1)) continue;
          double step[4];
          difference(endB1, endB2, step);
          const double length2 = step[0] * step[0] + step[1] * step[1] + step[2] * step[2] + step[3] * step[3];
          double change = 0;
          bool blends = true;
          for (int k = left + 1; k < right && blends; ++k) {
            double shareB = 0, shareA = 0;
            blends = coverage(endB1, step, length2, b[k + 4], shareB) && coverage(endB1, step, length2, a[k + 4], shareA) &&
                     shareB > -0.2 && shareB < 1.2 && shareA > -0.2 && shareA < 1.2;
            change += shareA - shareB;
          }
          if (!blends) continue;
          measured = std::abs(change) * stepLength;
          threshold = seenAt(endB1, step);
        }
      }
    }
    if (!measured) continue;
    least = std::min(least, *measured);
    *measured /= threshold;
    // The least decides; below 1 no other axis can make it seen. Two axes are 45 degrees apart at
    // most, so one measure passes another by at most the square root of 2: past that, every axis
    // would see the move too.
    if (*measured < 1) return measured;
    seen = seen < 0 ? *measured : std::min(seen, *measured);
    if (*measured >= std::sqrt(2.0)) break;
  }
  if (seen < 0) return std::nullopt;
  // Less than a whole pixel is seen only of a line or a dot that goes on beside the pixel: a
  // neighbour of the same colours before and after, as a line's pixels along it are; the tip of a
  // hairline or of a shape redrawn a fraction off, each pixel shifting its blend its own way, has
  // none.
  if (least < kWholePixelSeen) {
    const std::uint8_t* p = before[2] + 4 * x;
    const std::uint8_t* q = after[2] + 4 * x;
    bool company = false;
    for (int r = 1; r <= 3 && !company; ++r) {
      if (!real[r]) continue;
      for (std::int64_t c = std::max<std::int64_t>(0, x - 1); c <= std::min(width - 1, x + 1) && !company; ++c) {
        if (r == 2 && c == x) continue;
        company = within(before[r] + 4 * c, p) && within(after[r] + 4 * c, q);
      }
    }
    if (!company) return least / kWholePixelSeen;
  }
  return seen;
}

VisibleMove::AreaMove VisibleMove::areaMove(const std::uint8_t* const before[5], const std::uint8_t* const after[5],
                                            std::int64_t width, std::int64_t x) {
  // The moves of the area's pixels in L*a*b* (each with its sign), over black and over white, and
  // of their opacity, each spread by its kernel. Past the picture's border nothing moved (what
  // lies beyond is the same on both sides), so a pixel on the border is seen as one inside. The
  // same sums are kept apart for the pixels that moved beyond the limits.
  struct Sums {
    double black[3] = {0, 0, 0}, white[3] = {0, 0, 0};
    double opacity = 0;
  };
  Sums all, visible;
  bool transparent = false;
  bool noise = false;
  for (int r = 0; r < 5; ++r) {
    // A row that stands for a missing one is the row nearer the middle again.
    if ((r < 2 && before[r] == before[r + 1]) || (r > 2 && before[r] == before[r - 1])) continue;
    Sums row, visibleRow;
    for (std::int64_t c = std::max<std::int64_t>(0, x - 2); c <= std::min(width - 1, x + 2); ++c) {
      const std::uint8_t* u = before[r] + 4 * c;
      const std::uint8_t* v = after[r] + 4 * c;
      if (std::memcmp(u, v, 4) == 0) continue;
      const std::size_t i = static_cast<std::size_t>(c - x + 2);
      const Lab a = (*lab_)(u[0], u[1], u[2]);
      const Lab b = (*lab_)(v[0], v[1], v[2]);
      const double d[3] = {kLightnessSpread[i] * (b.l - a.l), kColourSpread[i] * (b.a - a.a), kColourSpread[i] * (b.b - a.b)};
      double dw[3] = {d[0], d[1], d[2]};  // over white: the same where both sides are opaque
      const int opacityMove = int{v[3]} - int{u[3]};
      // The pixel's own move, as pixelMove measures it.
      double own = std::hypot(b.l - a.l, b.a - a.a, b.b - a.b);
      if (u[3] != 255 || v[3] != 255) {
        transparent = true;
        const std::uint32_t addA = 255u - u[3], addB = 255u - v[3];
        const Lab aw = (*lab_)(u[0] + addA, u[1] + addA, u[2] + addA);
        const Lab bw = (*lab_)(v[0] + addB, v[1] + addB, v[2] + addB);
        dw[0] = kLightnessSpread[i] * (bw.l - aw.l);
        dw[1] = kColourSpread[i] * (bw.a - aw.a);
        dw[2] = kColourSpread[i] * (bw.b - aw.b);
        own = std::max(own, std::hypot(bw.l - aw.l, bw.a - aw.a, bw.b - aw.b));
      }
      const bool beyondLimits = own > colourDifference_ || std::abs(opacityMove) > opacityDifference_;
      noise = noise || !beyondLimits;
      auto add = [&](Sums& sums) {
        for (int k = 0; k < 3; ++k) {
          sums.black[k] += d[k];
          sums.white[k] += dw[k];
        }
        sums.opacity += kLightnessSpread[i] * opacityMove;
      };
      add(row);
      if (beyondLimits) add(visibleRow);
    }
    const double spread[3] = {kLightnessSpread[r], kColourSpread[r], kColourSpread[r]};
    auto fold = [&](Sums& total, const Sums& part) {
      for (int k = 0; k < 3; ++k) {
        total.black[k] += spread[k] * part.black[k];
        total.white[k] += spread[k] * part.white[k];
      }
      total.opacity += kLightnessSpread[r] * part.opacity;
    };
    fold(all, row);
    fold(visible, visibleRow);
  }
  auto colourOf = [&](const Sums& sums) {
    const double overBlack = std::hypot(sums.black[0], sums.black[1], sums.black[2]);
    return transparent ? std::max(overBlack, std::hypot(sums.white[0], sums.white[1], sums.white[2])) : overBlack;
  };
  return {colourOf(all), std::abs(all.opacity), colourOf(visible), std::abs(visible.opacity), noise};
}

}  // namespace drevalon::image_internal
