// The cleaning of an SVG before Qt's renderer reads it (svg_cleaning.h).
//
// Qt's renderer draws an <image> only from an attribute spelt "xlink:href", and treats anything
// there that does not start with "data" as a file name: a "#name", "Data:", a path, a drawing
// inside the drawing (which its own SVG reader reads as it stands, following what that names). So
// every href is read here, by its namespace, and only what names nothing outside is written back.
//
// An inline picture is not handed to Qt as text: Qt copies an attribute's text several times
// before it decodes it (about seven times the size of the text at once), so a drawing holding a
// large photo would cost many times its file. Its bytes are decoded once, here, checked, and put
// in an in-memory resource bundle that the document names instead; Qt reads exactly those bytes.
//
// Qt keeps the decoded pixels of every inline picture for as long as the drawing lives, so a small
// file of many flat pictures costs gigabytes. Their pixels are counted here, before Qt decodes any,
// and a drawing whose pictures together pass the pixel limit of one picture is refused.
#include "image/backend/svg_cleaning.h"
#include "image/backend/icon_entries.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QLocale>
#include <QResource>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace drevalon::image_codecs {

namespace {

constexpr QStringView kXLinkNamespace = u"http://www.w3.org/1999/xlink";

// Qt draws an inline picture in any format its readers detect in the bytes, whatever the address
// says; these are the formats of pixels alone, which name nothing outside themselves. Qt's SVG
// reader is not among them: a drawing inside a drawing would be read as it stands.
bool isRasterFormat(const QByteArray& format) {
  static constexpr std::string_view kRaster[] = {"bmp", "gif", "icns", "ico", "jpeg", "mng", "pbm", "pgm",
                                                  "png", "ppm", "tga", "tiff", "wbmp", "webp", "xbm", "xpm"};
  return std::find(std::begin(kRaster), std::end(kRaster), std::string_view(format.constData(), format.size())) !=
         std::end(kRaster);
}

// Formats whose readers decode a picture of exactly the size their header announces (QImageReader::
// size()), but for a GIF's logical screen. Any other picture (an icon whose entries may hold a
// larger picture than their records say, an animation of MNG) is decoded to be counted.
bool announcesDecodedSize(const QByteArray& format) {
  static constexpr std::string_view kAnnouncing[] = {"bmp", "gif", "jpeg", "pbm", "pgm", "png", "ppm",
                                                     "tga", "tiff", "wbmp", "webp", "xbm", "xpm"};
  return std::find(std::begin(kAnnouncing), std::end(kAnnouncing),
                   std::string_view(format.constData(), format.size())) != std::end(kAnnouncing);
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

void putBigEndian(char* at, std::uint32_t value, int size) {
  for (int i = size - 1; i >= 0; --i, value >>= 8) at[i] = static_cast<char>(value & 0xFF);
}

void appendBigEndian(QByteArray& out, std::uint32_t value, int size) {
  const qsizetype at = out.size();
  out.resize(at + size);
  putBigEndian(out.data() + at, value, size);
}

// A unique root for each drawing's pictures: drawings may be read on several threads at once.
QString freshRoot() {
  static std::atomic<std::uint64_t> next{0};
  return QStringLiteral("/drevalon-svg-pictures-%1").arg(next.fetch_add(1));
}

// The pictures of one drawing, gathered into the layout of a Qt resource bundle (version 1): a
// 20-byte header, then each picture's size and bytes, then one directory node and a node per
// picture, then the pictures' names. The pictures come first so that each is decoded straight into
// its place while the document is read; the rest is known only at the end.
class PictureBundle {
 public:
  PictureBundle(QString root, qsizetype documentSize, std::int64_t maximumPixels)
      : root_(std::move(root)), documentSize_(documentSize), maximumPixels_(maximumPixels) {}

  // The name of the picture an inline address holds ("data:", in any case; base64 when the part
  // before the first comma ends with ";base64", else percent-encoded), once its bytes are in the
  // bundle; none when the address holds no picture of pixels.
  std::optional<QString> add(QStringView address) {
    if (!address.startsWith(u"data:", Qt::CaseInsensitive)) return std::nullopt;
    const qsizetype comma = address.indexOf(u',');
    if (comma < 0) return std::nullopt;
    // A bundle about as large as the document holds every picture it can contain without being
    // moved while it grows; the pages not written are never touched.
    if (bytes_.isEmpty()) bytes_.reserve(kHeaderSize + documentSize_ + 64);
    if (bytes_.isEmpty()) bytes_.resize(kHeaderSize);
    const qsizetype start = bytes_.size();
    appendBigEndian(bytes_, 0, 4);  // the size, once known
    const QStringView payload = address.sliced(comma + 1);
    if (address.first(comma).endsWith(u";base64", Qt::CaseInsensitive)) appendBase64(payload);
    else bytes_.append(QByteArray::fromPercentEncoding(payload.toUtf8()));
    const qsizetype size = bytes_.size() - start - 4;
    const QByteArray format = size == 0 || size > qsizetype{0xFFFFFFFF} ? QByteArray() : formatAt(start + 4, size);
    if (!isRasterFormat(format)) {
      bytes_.truncate(start);
      return std::nullopt;
    }
    const std::int64_t pixels = decodedPixels(start + 4, size, format, maximumPixels_ - std::min(pixels_, maximumPixels_));
    pixels_ = pixels > std::numeric_limits<std::int64_t>::max() - pixels_ ? std::numeric_limits<std::int64_t>::max()
                                                                           : pixels_ + pixels;
    putBigEndian(bytes_.data() + start, static_cast<std::uint32_t>(size), 4);
    const QString name = QString::number(offsets_.size());
    offsets_.push_back(start - kHeaderSize);
    return QStringLiteral(":%1/%2").arg(root_, name);
  }

  // The pixels of the pictures added so far, together (saturating).
  std::int64_t pixels() const { return pixels_; }

  // The bundle, or an empty array when it holds no picture.
  QByteArray finish() && {
    if (offsets_.empty()) return {};
    struct Entry {
      QString name;
      std::uint32_t hash;
      std::uint32_t dataOffset;
    };
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < offsets_.size(); ++i) {
      const QString name = QString::number(i);
      entries.push_back({name, qt_hash(name), static_cast<std::uint32_t>(offsets_[i])});
    }
    // Qt finds a name by a binary search on the hashes of a directory's children.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
    const qsizetype treeOffset = bytes_.size();
    appendBigEndian(bytes_, 0, 4);  // the root: its name is never read
    appendBigEndian(bytes_, kDirectory, 2);
    appendBigEndian(bytes_, static_cast<std::uint32_t>(entries.size()), 4);
    appendBigEndian(bytes_, 1, 4);  // its children are the nodes that follow
    std::uint32_t nameOffset = 0;
    for (const Entry& entry : entries) {
      appendBigEndian(bytes_, nameOffset, 4);
      appendBigEndian(bytes_, 0, 2);           // a file, stored as it is
      appendBigEndian(bytes_, 0, 2);           // for any territory
      appendBigEndian(bytes_, QLocale::C, 2);  // and the neutral language
      appendBigEndian(bytes_, entry.dataOffset, 4);
      nameOffset += 6 + 2 * static_cast<std::uint32_t>(entry.name.size());
    }
    const qsizetype namesOffset = bytes_.size();
    for (const Entry& entry : entries) {
      appendBigEndian(bytes_, static_cast<std::uint32_t>(entry.name.size()), 2);
      appendBigEndian(bytes_, entry.hash, 4);
      for (QChar c : entry.name) appendBigEndian(bytes_, c.unicode(), 2);
    }
    std::memcpy(bytes_.data(), "qres", 4);
    putBigEndian(bytes_.data() + 4, 1, 4);
    putBigEndian(bytes_.data() + 8, static_cast<std::uint32_t>(treeOffset), 4);
    putBigEndian(bytes_.data() + 12, kHeaderSize, 4);
    putBigEndian(bytes_.data() + 16, static_cast<std::uint32_t>(namesOffset), 4);
    return std::move(bytes_);
  }

 private:
  static constexpr qsizetype kHeaderSize = 20;
  static constexpr std::uint32_t kDirectory = 0x02;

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
  QByteArray formatAt(qsizetype offset, qsizetype size) const {
    QByteArray view = QByteArray::fromRawData(bytes_.constData() + offset, size);
    QBuffer buffer(&view);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    return QImageReader::imageFormat(&buffer).toLower();
  }

  // The pixels Qt's reader makes of the picture at `offset`, found as Qt's renderer finds its reader
  // (from the bytes): the size its header announces where the decoder makes exactly that, a GIF's
  // logical screen where that is larger (every frame is decoded onto it), else the size of the
  // picture decoded here and dropped at once, under Qt's usual allocation limit. Such a picture is
  // charged at least the size its bytes declare (an icon's first image, its own), whether or not
  // it decodes: Qt's renderer decodes it again, and one that fails at its end has cost the whole
  // decode. One declared larger than `remaining` is not decoded here at all.
  std::int64_t decodedPixels(qsizetype offset, qsizetype size, const QByteArray& format, std::int64_t remaining) const {
    QByteArray view = QByteArray::fromRawData(bytes_.constData() + offset, size);
    QBuffer buffer(&view);
    if (!buffer.open(QIODevice::ReadOnly)) return 0;
    QImageReader reader(&buffer);
    if (announcesDecodedSize(format)) {
      QSize announced = reader.size();
      if (announced.isValid() && format == "gif" && size >= 10) {
        const auto* at = reinterpret_cast<const std::uint8_t*>(view.constData());
        announced = announced.expandedTo(QSize(at[6] | (at[7] << 8), at[8] | (at[9] << 8)));
      }
      if (announced.isValid()) return pixelsOf(announced);
    }
    std::int64_t declared = pixelsOf(reader.size());
    if (format == "ico") {
      const auto* at = reinterpret_cast<const std::uint8_t*>(view.constData());
      const std::vector<DeclaredSize> entries = iconEntrySizes(std::span<const std::uint8_t>(at, static_cast<std::size_t>(size)));
      if (!entries.empty()) declared = std::max(declared, entries.front().pixels());
    }
    if (declared > remaining) return declared;
    return std::max(declared, pixelsOf(reader.read().size()));
  }

  QString root_;
  qsizetype documentSize_;
  QByteArray bytes_;
  std::int64_t maximumPixels_;
  std::int64_t pixels_ = 0;
  std::vector<qsizetype> offsets_;  // of each picture's size, from the start of the pictures
};

// What an href becomes in the drawing handed to Qt: the name of an inline picture of pixels; a
// fragment ("#id") on any element but <image>, which Qt looks up among the drawing's own elements;
// nothing for everything else.
std::optional<QString> keptReference(QStringView element, QStringView href, PictureBundle& pictures) {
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

// What SVG draws and Qt's renderer does not: a subpath of zero length (a moveto followed only by
// segments that end where it starts, as in "M9 10h0", or by a closepath) stroked with round or
// square caps is a dot or a square at that point, how line icons draw dots; Qt draws nothing for
// it. Each such subpath gets a segment a thousandth of a unit long along the x axis, as SVG aligns
// such a cap, followed by a move back to where it was, so that the caps are drawn and the rest of
// the path stays where it was (butt caps still draw nothing to see). Returns the new path data, or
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
    out += u" h.001m-.001 0 ";
    from = end;
  }
  out += data.sliced(from);
  return out;
}

}  // namespace

// The processing instructions (a style sheet's among them) and the document type go too (its
// entities are expanded by the reader first). Qt's renderer follows nothing else: url(...) in a
// style or an attribute names an element of the drawing, and @import is not read.
std::optional<SelfContainedSVG> selfContainedSVG(std::span<const std::uint8_t> bytes, std::int64_t maximumPicturePixels) {
  // Read through a device, a block at a time: given the whole array, the reader would first
  // decode all of it to UTF-16, twice the file at once.
  QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  QBuffer device(&input);
  if (!device.open(QIODevice::ReadOnly)) return std::nullopt;
  QXmlStreamReader reader(&device);
  SelfContainedSVG out;
  out.root = freshRoot();
  PictureBundle pictures(out.root, input.size(), maximumPicturePixels);
  QXmlStreamWriter writer(&out.document);
  bool first = true;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartDocument: writer.writeStartDocument(); break;
      case QXmlStreamReader::EndDocument: writer.writeEndDocument(); break;
      case QXmlStreamReader::StartElement: {
        writer.writeStartElement(reader.namespaceUri().toString(), reader.name().toString());
        // The prefix "xlink" is the one Qt reads: it is declared once, on the root, for the xlink
        // namespace, whatever the document binds it to.
        for (const QXmlStreamNamespaceDeclaration& ns : reader.namespaceDeclarations()) {
          if (ns.prefix() != u"xlink") writer.writeNamespace(ns.namespaceUri().toString(), ns.prefix().toString());
        }
        if (std::exchange(first, false)) writer.writeNamespace(kXLinkNamespace.toString(), QStringLiteral("xlink"));
        const QXmlStreamAttributes attributes = reader.attributes();
        const bool path = reader.name() == u"path";
        for (const QXmlStreamAttribute& attribute : attributes) {
          if (attribute.name() == u"href") continue;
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
  out.pictures = std::move(pictures).finish();
  return out;
}

MountedPictures::MountedPictures(const SelfContainedSVG& svg) : svg_(svg) {
  if (svg.pictures.isEmpty()) {
    ok_ = true;
    return;
  }
  mounted_ = QResource::registerResource(reinterpret_cast<const uchar*>(svg.pictures.constData()), svg.root);
  ok_ = mounted_;
}

MountedPictures::~MountedPictures() {
  if (mounted_) QResource::unregisterResource(reinterpret_cast<const uchar*>(svg_.pictures.constData()), svg_.root);
}

}  // namespace drevalon::image_codecs
