// The cleaning of an SVG before librsvg draws it (svg_cleaning.h).
//
// librsvg draws the result from memory with no base address, so a reference to another file or to
// a network address cannot be resolved anyway; the cleaning makes sure of it by keeping no such
// reference at all. Every href is read here, by its namespace, and only what names nothing outside
// is written back: a "#name" outside <image>, or an inline picture of pixels.
//
// librsvg keeps the decoded pixels of every inline picture while it draws, so a small file of many
// flat pictures would cost gigabytes. Their pixels are counted here, before any is drawn, and a
// drawing whose pictures together pass the pixel limit of one picture is refused. A picture is
// handed on only in a format that is measured here and that librsvg's image loader reads as that
// format (it is named by its type, so the loader never guesses); any other is left out, as one that
// cannot be shown.
#include "image/backend/svg_cleaning.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <QBuffer>
#include <QImageReader>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace drevalon::image_codecs {

namespace {

constexpr QStringView kXLinkNamespace = u"http://www.w3.org/1999/xlink";
constexpr QStringView kXMLNamespace = u"http://www.w3.org/XML/1998/namespace";

// The type under which librsvg's image loader reads an inline picture of this format (as Qt's
// readers name it), for the formats of pixels alone that both read alike; none for any other.
std::optional<QStringView> loaderType(const QByteArray& format) {
  static constexpr std::pair<std::string_view, QStringView> kTypes[] = {
      {"png", u"image/png"}, {"jpeg", u"image/jpeg"}, {"gif", u"image/gif"}, {"bmp", u"image/bmp"}, {"tiff", u"image/tiff"}};
  const std::string_view name(format.constData(), static_cast<std::size_t>(format.size()));
  for (const auto& [known, type] : kTypes) {
    if (known == name) return type;
  }
  return std::nullopt;
}

std::int64_t pixelsOf(QSize size) {
  return size.isValid() ? std::int64_t{size.width()} * std::int64_t{size.height()} : 0;
}

// The value of one base64 character, or -1 for any other character, which is skipped (as Qt's
// own decoding does).
int sextet(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c - u'A';
  if (c >= u'a' && c <= u'z') return c - u'a' + 26;
  if (c >= u'0' && c <= u'9') return c - u'0' + 52;
  if (c == u'+') return 62;
  if (c == u'/') return 63;
  return -1;
}

// The inline pictures of one drawing: each decoded from its address once, measured, and written
// back as an address of its own type and bytes, the picture that was measured.
class InlinePictures {
 public:
  explicit InlinePictures(std::int64_t maximumPixels) : maximumPixels_(maximumPixels) {}

  // The address of the picture an inline address holds ("data:", in any case; base64 when the part
  // before the first comma ends with ";base64", else percent-encoded), written anew; none when it
  // holds no picture of pixels that can be handed on.
  std::optional<QString> add(QStringView address) {
    if (!address.startsWith(u"data:", Qt::CaseInsensitive)) return std::nullopt;
    const qsizetype comma = address.indexOf(u',');
    if (comma < 0) return std::nullopt;
    bytes_.clear();
    const QStringView payload = address.sliced(comma + 1);
    if (address.first(comma).endsWith(u";base64", Qt::CaseInsensitive)) appendBase64(payload);
    else bytes_.append(QByteArray::fromPercentEncoding(payload.toUtf8()));
    const QByteArray format = bytes_.isEmpty() ? QByteArray() : formatOf();
    const std::optional<QStringView> type = loaderType(format);
    if (!type) return std::nullopt;
    const std::optional<std::int64_t> measured = decodedPixels(format);
    if (!measured) return std::nullopt;  // a picture that cannot be measured is not drawn
    const std::int64_t pixels = *measured;
    pixels_ = pixels > std::numeric_limits<std::int64_t>::max() - pixels_ ? std::numeric_limits<std::int64_t>::max()
                                                                           : pixels_ + pixels;
    if (pixels_ > maximumPixels_) return std::nullopt;
    return QStringLiteral("data:%1;base64,").arg(*type) + QString::fromLatin1(bytes_.toBase64());
  }

  // The pixels of the pictures added so far, together (saturating).
  std::int64_t pixels() const { return pixels_; }

 private:
  void appendBase64(QStringView text) {
    const qsizetype at = bytes_.size();
    bytes_.resize(at + text.size() / 4 * 3 + 3);
    char* out = bytes_.data() + at;
    qsizetype written = 0;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const QChar c : text) {
      const int value = sextet(c.unicode());
      if (value < 0) continue;
      buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out[written++] = static_cast<char>(buffer >> bits);
        buffer &= (1u << bits) - 1;
      }
    }
    bytes_.truncate(at + written);
  }

  // The reader Qt will pick for these bytes: the detection looks at their first bytes only.
  QByteArray formatOf() const {
    QByteArray view = bytes_;
    QBuffer buffer(&view);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    return QImageReader::imageFormat(&buffer).toLower();
  }

  // The pixels the picture is decoded into: the size its header announces (a GIF's logical screen
  // where that is larger, as every frame is drawn onto it); none when the header says none.
  std::optional<std::int64_t> decodedPixels(const QByteArray& format) const {
    QByteArray view = bytes_;
    QBuffer buffer(&view);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer, format);
    QSize announced = reader.size();
    if (!announced.isValid() || announced.isEmpty()) return std::nullopt;
    if (format == "gif" && view.size() >= 10) {
      const auto* at = reinterpret_cast<const std::uint8_t*>(view.constData());
      announced = announced.expandedTo(QSize(at[6] | (at[7] << 8), at[8] | (at[9] << 8)));
    }
    return pixelsOf(announced);
  }

  QByteArray bytes_;  // the picture being added
  std::int64_t maximumPixels_;
  std::int64_t pixels_ = 0;
};

// What an href becomes in the drawing handed to librsvg: an inline picture of pixels, written anew;
// a fragment ("#id") on any element but <image>, which names one of the drawing's own elements;
// nothing for everything else.
std::optional<QString> keptReference(QStringView element, QStringView href, InlinePictures& pictures) {
  const QStringView value = href.trimmed();
  if (std::optional<QString> picture = pictures.add(value)) return picture;
  if (value.startsWith(u'#') && element.compare(u"image", Qt::CaseInsensitive) != 0) return value.toString();
  return std::nullopt;
}

// The href an element refers by: its xlink:href, else its plain SVG 2 href. An href in any other
// namespace refers to nothing.
std::optional<QStringView> referenceOf(const QXmlStreamAttributes& attributes) {
  std::optional<QStringView> plain;
  for (const QXmlStreamAttribute& attribute : attributes) {
    if (attribute.name() != u"href") continue;
    if (attribute.namespaceUri() == kXLinkNamespace) return attribute.value();
    if (attribute.namespaceUri().isEmpty()) plain = attribute.value();
  }
  return plain;
}

// Path data: its commands and numbers, read as the SVG grammar writes them.
class PathScanner {
 public:
  explicit PathScanner(QStringView data) : data_(data) {}

  qsizetype at() const { return at_; }
  bool atEnd() {
    skipSeparators();
    return at_ >= data_.size();
  }
  // The command letter next, if the next token is one.
  std::optional<char16_t> command() {
    skipSeparators();
    if (at_ >= data_.size()) return std::nullopt;
    const char16_t c = data_[at_].unicode();
    if (std::u16string_view(u"MmLlHhVvCcSsQqTtAaZz").find(c) == std::u16string_view::npos) return std::nullopt;
    ++at_;
    return c;
  }
  bool number(double& value) {
    skipSeparators();
    const qsizetype begin = at_;
    auto digits = [&] {
      const qsizetype from = at_;
      while (at_ < data_.size() && data_[at_] >= u'0' && data_[at_] <= u'9') ++at_;
      return at_ > from;
    };
    if (at_ < data_.size() && (data_[at_] == u'+' || data_[at_] == u'-')) ++at_;
    bool any = digits();
    if (at_ < data_.size() && data_[at_] == u'.') {
      ++at_;
      any = digits() || any;
    }
    if (!any) {
      at_ = begin;
      return false;
    }
    if (at_ < data_.size() && (data_[at_] == u'e' || data_[at_] == u'E')) {
      const qsizetype mark = at_++;
      if (at_ < data_.size() && (data_[at_] == u'+' || data_[at_] == u'-')) ++at_;
      if (!digits()) at_ = mark;
    }
    bool ok = false;
    value = data_.sliced(begin, at_ - begin).toDouble(&ok);
    return ok;
  }
  // An arc's flag: one digit, 0 or 1, which needs no separator after it.
  bool flag(double& value) {
    skipSeparators();
    if (at_ >= data_.size() || (data_[at_] != u'0' && data_[at_] != u'1')) return false;
    value = data_[at_++] == u'1' ? 1 : 0;
    return true;
  }

 private:
  void skipSeparators() {
    while (at_ < data_.size() && (data_[at_].isSpace() || data_[at_] == u',')) ++at_;
  }
  QStringView data_;
  qsizetype at_ = 0;
};

// What SVG draws and librsvg (over cairo) does not: a subpath of zero length (a moveto followed
// only by segments that end where it starts, as in "M9 10h0", or by a closepath) stroked with
// square caps is a square at that point; cairo draws round caps there, but no square ones. Each
// such subpath gets a segment a 64th of a unit long along the x axis, as SVG aligns such a cap,
// followed by a move back to where it was, so that the cap is drawn and the rest of the path stays
// where it was (round caps are drawn as before, butt caps still draw nothing to see). cairo takes a
// segment shorter than a 256th of a pixel for none: a 64th of a unit is drawn at any scale from a
// quarter of a pixel per unit up, as icons are drawn. Returns the new path data, or
// none when there is no such subpath or the data is not well formed.
std::optional<QString> withZeroLengthSubpathsDrawn(QStringView data) {
  PathScanner scan(data);
  std::vector<qsizetype> ends;  // where each zero-length subpath ends in the data
  double x = 0, y = 0, startX = 0, startY = 0;
  bool open = false, zero = false, segment = false;
  auto finish = [&](qsizetype at) {
    if (open && zero && segment) ends.push_back(at);
    open = false;
  };
  std::optional<char16_t> command;
  while (!scan.atEnd()) {
    const qsizetype before = scan.at();
    if (std::optional<char16_t> next = scan.command()) {
      command = next;
    } else if (!command || *command == u'Z' || *command == u'z') {
      return std::nullopt;  // a number where a command must be
    }
    const char16_t c = *command;
    const bool relative = c >= u'a';
    const char16_t kind = relative ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
    if (kind == u'Z') {
      segment = true;
      x = startX;
      y = startY;
      continue;
    }
    // The numbers of one segment: points as (x, y) pairs, except H, V and A.
    const int count = kind == u'M' || kind == u'L' || kind == u'T' ? 2 : kind == u'H' || kind == u'V' ? 1
                      : kind == u'S' || kind == u'Q' ? 4 : kind == u'C' ? 6 : 7;
    double n[7] = {};
    for (int i = 0; i < count; ++i) {
      const bool isFlag = kind == u'A' && (i == 3 || i == 4);
      if (!(isFlag ? scan.flag(n[i]) : scan.number(n[i]))) return std::nullopt;
    }
    if (kind == u'M') {
      finish(before);
      x = relative ? x + n[0] : n[0];
      y = relative ? y + n[1] : n[1];
      startX = x;
      startY = y;
      open = true;
      zero = true;
      segment = false;
      // Further pairs after a moveto are lines.
      command = relative ? u'l' : u'L';
      continue;
    }
    std::vector<std::pair<double, double>> points;
    if (kind == u'H') {
      points.emplace_back(relative ? x + n[0] : n[0], y);
    } else if (kind == u'V') {
      points.emplace_back(x, relative ? y + n[0] : n[0]);
    } else if (kind == u'A') {
      // An arc to where it starts is left out: only its end counts.
      points.emplace_back(relative ? x + n[5] : n[5], relative ? y + n[6] : n[6]);
    } else {
      for (int i = 0; i < count; i += 2) points.emplace_back(relative ? x + n[i] : n[i], relative ? y + n[i + 1] : n[i + 1]);
    }
    for (const auto& [px, py] : points) zero = zero && px == startX && py == startY;
    x = points.back().first;
    y = points.back().second;
    segment = true;
  }
  finish(data.size());
  if (ends.empty()) return std::nullopt;
  QString out;
  out.reserve(data.size() + static_cast<qsizetype>(ends.size()) * 16);
  qsizetype from = 0;
  for (const qsizetype end : ends) {
    out += data.sliced(from, end - from);
    out += u" h.015625m-.015625 0 ";
    from = end;
  }
  out += data.sliced(from);
  return out;
}

// Whether the drawing may stroke with square caps anywhere: only then is its path data read, which
// costs more than the rest of the cleaning on a drawing of many paths.
bool mayHaveSquareCaps(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view kSquare = "square";
  const auto* begin = reinterpret_cast<const char*>(bytes.data());
  return std::search(begin, begin + bytes.size(), kSquare.begin(), kSquare.end()) != begin + bytes.size();
}

}  // namespace

// The processing instructions (a style sheet's among them) and the document type go too (its
// entities are expanded by the reader first), and so does xml:base, which could give a relative
// address something to resolve against. What else names an address (url(...) in a style, an
// @import) is left to librsvg, which resolves nothing but inline data without a base address.
std::optional<SelfContainedSVG> selfContainedSVG(std::span<const std::uint8_t> bytes, std::int64_t maximumPicturePixels) {
  // Read through a device, a block at a time: given the whole array, the reader would first
  // decode all of it to UTF-16, twice the file at once.
  QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  QBuffer device(&input);
  if (!device.open(QIODevice::ReadOnly)) return std::nullopt;
  QXmlStreamReader reader(&device);
  SelfContainedSVG out;
  InlinePictures pictures(maximumPicturePixels);
  const bool squareCaps = mayHaveSquareCaps(bytes);
  QXmlStreamWriter writer(&out.document);
  bool first = true;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartDocument: writer.writeStartDocument(); break;
      case QXmlStreamReader::EndDocument: writer.writeEndDocument(); break;
      case QXmlStreamReader::StartElement: {
        writer.writeStartElement(reader.namespaceUri().toString(), reader.name().toString());
        // The prefix "xlink" is the one the kept references are written with: it is declared once,
        // on the root, for the xlink namespace, whatever the document binds it to.
        for (const QXmlStreamNamespaceDeclaration& ns : reader.namespaceDeclarations()) {
          if (ns.prefix() != u"xlink") writer.writeNamespace(ns.namespaceUri().toString(), ns.prefix().toString());
        }
        if (std::exchange(first, false)) writer.writeNamespace(kXLinkNamespace.toString(), QStringLiteral("xlink"));
        const QXmlStreamAttributes attributes = reader.attributes();
        const bool path = squareCaps && reader.name() == u"path";
        for (const QXmlStreamAttribute& attribute : attributes) {
          if (attribute.name() == u"href") continue;
          if (attribute.name() == u"base" && attribute.namespaceUri() == kXMLNamespace) continue;
          if (path && attribute.name() == u"d" && attribute.namespaceUri().isEmpty()) {
            if (std::optional<QString> drawn = withZeroLengthSubpathsDrawn(attribute.value())) {
              writer.writeAttribute(attribute.qualifiedName().toString(), *drawn);
              continue;
            }
          }
          writer.writeAttribute(attribute);
        }
        if (const std::optional<QStringView> href = referenceOf(attributes)) {
          if (const std::optional<QString> kept = keptReference(reader.name(), *href, pictures)) {
            writer.writeAttribute(QStringLiteral("xlink:href"), *kept);
          }
          if (pictures.pixels() > maximumPicturePixels) {
            SelfContainedSVG refused;
            refused.picturePixels = pictures.pixels();
            return refused;
          }
        }
        break;
      }
      case QXmlStreamReader::EndElement: writer.writeEndElement(); break;
      case QXmlStreamReader::Characters:
        if (reader.isCDATA()) writer.writeCDATA(reader.text().toString());
        else writer.writeCharacters(reader.text().toString());
        break;
      default: break;  // comments, processing instructions, the document type, unresolved entities
    }
  }
  if (reader.hasError()) return std::nullopt;
  out.picturePixels = pictures.pixels();
  return out;
}

}  // namespace drevalon::image_codecs
