// The cleaning of an SVG before librsvg draws it (svg_cleaning.h).
//
// librsvg draws the result from memory with no base address, so a reference to another file or to
// a network address cannot be resolved anyway; the cleaning makes sure of it by keeping no such
// reference at all. Every href is read here, by its namespace, and only what names nothing outside
// is written back: a "#name" outside <image>, or an inline picture of pixels.
//
// librsvg keeps the decoded pixels of every inline picture while it draws, so a small file of many
// flat pictures would cost gigabytes. Their pixels are counted here, before any is drawn, and a
// drawing whose pictures together pass the pixel limit of one picture is refused. A picture in a
// format that is measured here and that librsvg's image loader reads as that format is named by
// that type, so the loader never guesses; any other picture an <image> or <feImage> holds is
// handed on as its address declares it, for librsvg to draw as it would (an SVG, TGA, PPM, XPM or
// ICNS picture, through gdk-pixbuf's loaders), within the worker's memory bound: a picture its
// loader does not give back whole is told by the worker, never left out without a word.
#include "image/backend/svg_cleaning.h"

#include "image/internal/svg_worker_protocol.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include <QBuffer>
#include <QHash>
#include <QIODevice>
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

// Whether Qt's reader of this format (as it names it) reads pixels alone: the only readers that
// measure a picture here.
bool isRaster(const QByteArray& format) {
  static constexpr std::string_view kRaster[] = {"png", "jpeg", "gif", "bmp", "tiff", "ppm", "pgm", "pbm", "xpm", "xbm",
                                                 "ico", "cur", "icns", "tga", "webp", "wbmp"};
  const std::string_view name(format.constData(), static_cast<std::size_t>(format.size()));
  return std::find(std::begin(kRaster), std::end(kRaster), name) != std::end(kRaster);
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

// ---- Long base64 runs ----------------------------------------------------------------------------
//
// Qt's reader holds the whole value of an attribute or a text as UTF-16 while it is read: twice
// the bytes, more as its buffer grows, so a drawing holding a photo inline would cost three times
// the photo's text over the file itself. A long run of base64 that follows "base64," (in any case),
// the bytes of an inline picture, is handed to the reader as a short marker instead: U+E000, the
// run's number, U+E001. What the reader then gives back is read through the markers wherever it is
// written, each run straight from the file's bytes; an inline picture is decoded from them. A run
// holds only the characters A-Z, a-z, 0-9, + and /, which mean nothing to XML and are the same in
// every part of a document (text, attribute, entity), so the marker stands for it exactly. Runs are
// marked only in a document read as UTF-8 that holds neither marker character itself.
// A character reference (&#xE000;) or an entity still puts the markers' characters into what the
// reader gives back: so a marker also holds a key drawn afresh for each cleaning, which the file
// cannot know, and only U+E000, the key, a run's number and U+E001 stand for a run. Anything else is
// text as it was read, and the markers after it are still read.

constexpr std::size_t kLeastRun = 64 * 1024;
constexpr char16_t kMarkerStart = u'\uE000';
constexpr char16_t kMarkerEnd = u'\uE001';
constexpr qsizetype kKeyLength = 16;  // hexadecimal digits: 64 bits

bool isBase64Letter(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Whether Qt's reader reads these bytes as UTF-8: no byte-order mark but UTF-8's, no zero byte
// among the first two (UTF-16 or UTF-32 without a mark), and an XML declaration, if any, that names
// UTF-8 or no encoding.
bool readAsUTF8(std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (text.size() < 2 || text[0] == '\0' || text[1] == '\0' || static_cast<std::uint8_t>(text[0]) >= 0xFE) return false;
  if (!text.starts_with("<?xml")) return true;
  const std::size_t end = text.substr(0, 4096).find("?>");
  if (end == std::string_view::npos) return false;
  const std::string_view declaration = text.substr(0, end);
  const std::size_t name = declaration.find("encoding");
  if (name == std::string_view::npos) return true;
  std::size_t at = name + 8;
  while (at < declaration.size() && (declaration[at] == ' ' || declaration[at] == '\t' || declaration[at] == '\r' ||
                                     declaration[at] == '\n' || declaration[at] == '=')) {
    ++at;
  }
  if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return false;
  const std::size_t close = declaration.find(declaration[at], at + 1);
  if (close == std::string_view::npos) return false;
  std::string encoding(declaration.substr(at + 1, close - at - 1));
  std::transform(encoding.begin(), encoding.end(), encoding.begin(),
                 [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return encoding == "utf-8" || encoding == "utf8";
}

class Runs {
 public:
  struct Run {
    std::size_t at;
    std::size_t size;
  };

  // The long runs of `bytes` (which must outlive this), none when they cannot be marked.
  static Runs of(std::span<const std::uint8_t> bytes) {
    Runs out;
    out.bytes_ = bytes;
    std::random_device random;
    const std::uint64_t key = (std::uint64_t{random()} << 32) ^ random();
    for (int i = 0; i < kKeyLength; ++i) out.key_ += "0123456789abcdef"[(key >> (4 * i)) & 15];
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The markers' own characters in UTF-8: EE 80 80 and EE 80 81.
    for (std::size_t at = text.find("\xEE\x80"); at != std::string_view::npos; at = text.find("\xEE\x80", at + 1)) {
      if (at + 2 < text.size() && (text[at + 2] == '\x80' || text[at + 2] == '\x81')) return out;
    }
    if (!readAsUTF8(bytes)) return out;
    for (std::size_t comma = text.find(','); comma != std::string_view::npos; comma = text.find(',', comma + 1)) {
      if (comma < 6) continue;
      bool named = true;
      for (std::size_t i = 0; i < 6 && named; ++i) {
        const char c = text[comma - 6 + i];
        named = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) == "base64"[i];
      }
      if (!named) continue;
      std::size_t end = comma + 1;
      while (end < bytes.size() && isBase64Letter(bytes[end])) ++end;
      if (end - (comma + 1) >= kLeastRun) {
        out.runs_.push_back({comma + 1, end - (comma + 1)});
        comma = end - 1;
      }
    }
    return out;
  }

  const std::vector<Run>& list() const { return runs_; }
  std::string_view run(std::size_t index) const {
    return {reinterpret_cast<const char*>(bytes_.data()) + runs_[index].at, runs_[index].size};
  }
  std::string marker(std::size_t index) const { return "\xEE\x80\x80" + key_ + std::to_string(index) + "\xEE\x80\x81"; }
  // Whether `text` may hold a marker (it holds the character one begins with).
  static bool marked(QStringView text) { return text.contains(QChar(kMarkerStart)); }

  // Calls `text` with each part of `s` between markers and `run` with the run each marker stands
  // for, in their order.
  template <class Text, class Run>
  void forEachPart(QStringView s, const Text& text, const Run& run) const {
    qsizetype from = 0;
    for (qsizetype start = s.indexOf(QChar(kMarkerStart)); start >= 0; start = s.indexOf(QChar(kMarkerStart), start + 1)) {
      const std::optional<std::pair<std::size_t, qsizetype>> found = markerAt(s, start);
      if (!found) continue;  // the file's own text
      if (start > from) text(s.sliced(from, start - from));
      run(this->run(found->first));
      from = found->second;
      start = from - 1;
    }
    if (from < s.size()) text(s.sliced(from));
  }

  // `s` with every marker replaced by its run.
  QString restored(QStringView s) const {
    if (!marked(s)) return s.toString();
    QString out;
    forEachPart(s, [&](QStringView part) { out += part; },
                [&](std::string_view run) { out += QLatin1StringView(run.data(), static_cast<qsizetype>(run.size())); });
    return out;
  }

 private:
  // The run of the marker that begins at `start` in `s` and where the text after it begins; none
  // when no marker of this cleaning begins there.
  std::optional<std::pair<std::size_t, qsizetype>> markerAt(QStringView s, qsizetype start) const {
    qsizetype at = start + 1;
    if (s.size() - at < kKeyLength + 2) return std::nullopt;
    for (qsizetype i = 0; i < kKeyLength; ++i) {
      if (s[at + i] != QLatin1Char(key_[static_cast<std::size_t>(i)])) return std::nullopt;
    }
    at += kKeyLength;
    const qsizetype digits = at;
    std::size_t index = 0;
    while (at < s.size() && s[at] >= u'0' && s[at] <= u'9' && at - digits < 19) {
      index = index * 10 + static_cast<std::size_t>(s[at].unicode() - u'0');
      ++at;
    }
    if (at == digits || at >= s.size() || s[at] != QChar(kMarkerEnd) || index >= runs_.size()) return std::nullopt;
    return std::pair{index, at + 1};
  }

  std::span<const std::uint8_t> bytes_;
  std::vector<Run> runs_;
  std::string key_;
};

// The document's bytes as the reader is given them: each run replaced by its marker.
class MarkedDocument : public QIODevice {
 public:
  MarkedDocument(std::span<const std::uint8_t> bytes, const Runs& runs) : bytes_(bytes), runs_(runs) {
    qint64 size = static_cast<qint64>(bytes.size());
    for (std::size_t i = 0; i < runs.list().size(); ++i) {
      size += static_cast<qint64>(runs.marker(i).size()) - static_cast<qint64>(runs.list()[i].size);
    }
    size_ = size;
    open(QIODevice::ReadOnly);
  }
  qint64 size() const override { return size_; }
  // Read from the start to the end only.
  bool seek(qint64 position) override { return position == pos() && QIODevice::seek(position); }

 protected:
  qint64 readData(char* data, qint64 maximum) override {
    qint64 n = 0;
    while (n < maximum) {
      if (pendingAt_ < pending_.size()) {
        const std::size_t part = std::min<std::size_t>(pending_.size() - pendingAt_, static_cast<std::size_t>(maximum - n));
        std::memcpy(data + n, pending_.data() + pendingAt_, part);
        pendingAt_ += part;
        n += static_cast<qint64>(part);
        continue;
      }
      if (at_ >= bytes_.size()) break;
      const std::size_t end = next_ < runs_.list().size() ? runs_.list()[next_].at : bytes_.size();
      if (at_ < end) {
        const std::size_t part = std::min<std::size_t>(end - at_, static_cast<std::size_t>(maximum - n));
        std::memcpy(data + n, bytes_.data() + at_, part);
        at_ += part;
        n += static_cast<qint64>(part);
        continue;
      }
      pending_ = runs_.marker(next_);
      pendingAt_ = 0;
      at_ += runs_.list()[next_].size;
      ++next_;
    }
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  std::span<const std::uint8_t> bytes_;
  const Runs& runs_;
  qint64 size_ = 0;
  std::size_t at_ = 0;
  std::size_t next_ = 0;
  std::string pending_;
  std::size_t pendingAt_ = 0;
};

// The media type ("type/subtype") an inline address's header (what comes between "data:" and its
// comma) declares, when it is made of the characters a type's name may hold; else empty.
QString declaredType(QStringView header) {
  const qsizetype end = header.indexOf(u';');
  const QStringView type = (end < 0 ? header : header.first(end)).trimmed();
  const auto nameCharacter = [](QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           QStringView(u"!#$&^_.+-").contains(c);
  };
  const qsizetype slash = type.indexOf(u'/');
  if (slash <= 0 || slash == type.size() - 1 || type.size() > 127) return {};
  for (qsizetype i = 0; i < type.size(); ++i) {
    if (i != slash && !nameCharacter(type[i])) return {};
  }
  return type.toString();
}

// The inline pictures of one drawing: each decoded from its address once, measured, and written
// back as an address of its own type and bytes, the picture that was measured.
class InlinePictures {
 public:
  InlinePictures(std::int64_t maximumPixels, const Runs& runs) : maximumPixels_(maximumPixels), runs_(runs) {}

  // The type an inline address ("data:", in any case; base64 when the part before the first comma
  // ends with ";base64", else percent-encoded) is handed on with, whose bytes are kept until
  // appendAddress writes them anew: the type of a picture of pixels measured here that librsvg's
  // loader reads as that type; else, on an element that draws a picture (`asDeclared`), the type
  // the address declares (empty when it declares none, or one that is not a plain type), under
  // which librsvg reads it as it would have, the worker telling a picture its loader did not give
  // back whole. None when the address holds no bytes, or any other picture on another element.
  std::optional<QString> add(QStringView address, bool asDeclared) {
    bytes_ = QByteArray();
    if (!address.startsWith(u"data:", Qt::CaseInsensitive)) return std::nullopt;
    const qsizetype comma = address.indexOf(u',');
    if (comma < 0) return std::nullopt;
    const QStringView payload = address.sliced(comma + 1);
    if (address.first(comma).endsWith(u";base64", Qt::CaseInsensitive)) appendBase64(payload);
    else bytes_.append(QByteArray::fromPercentEncoding(runs_.restored(payload).toUtf8()));
    if (bytes_.isEmpty()) return std::nullopt;  // no picture at all
    const QByteArray format = formatOf();
    // Only pictures of pixels are measured: Qt's reader of a drawing would read what it names. A
    // picture whose size is not measured here is bounded by the worker's memory alone.
    const std::optional<std::int64_t> measured = isRaster(format) ? decodedPixels(format) : std::nullopt;
    if (measured) {
      const std::int64_t pixels = *measured;
      pixels_ = pixels > std::numeric_limits<std::int64_t>::max() - pixels_ ? std::numeric_limits<std::int64_t>::max()
                                                                             : pixels_ + pixels;
      if (pixels_ > maximumPixels_) return std::nullopt;
    }
    if (const std::optional<QStringView> type = loaderType(format); type && measured) return type->toString();
    if (!asDeclared) return std::nullopt;
    return declaredType(address.first(comma).sliced(5));
  }

  // Appends the address of the picture last added, of `type`: "data:<type>;base64," and its bytes,
  // which it then lets go of.
  void appendAddress(QStringView type, std::string& out) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out += "data:";
    out += type.toString().toStdString();
    out += ";base64,";
    const auto* in = reinterpret_cast<const std::uint8_t*>(bytes_.constData());
    const std::size_t size = static_cast<std::size_t>(bytes_.size());
    const std::size_t at = out.size();
    out.resize(at + (size + 2) / 3 * 4);
    char* put = out.data() + at;
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
      const std::uint32_t group = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
      *put++ = kAlphabet[group >> 18];
      *put++ = kAlphabet[(group >> 12) & 63];
      *put++ = kAlphabet[(group >> 6) & 63];
      *put++ = kAlphabet[group & 63];
    }
    if (i < size) {
      const std::uint32_t group = (std::uint32_t{in[i]} << 16) | (i + 1 < size ? std::uint32_t{in[i + 1]} << 8 : 0);
      *put++ = kAlphabet[group >> 18];
      *put++ = kAlphabet[(group >> 12) & 63];
      *put++ = i + 1 < size ? kAlphabet[(group >> 6) & 63] : '=';
      *put++ = '=';
    }
    bytes_ = QByteArray();
  }

  // The pixels of the pictures added so far, together (saturating).
  std::int64_t pixels() const { return pixels_; }

 private:
  // Decodes base64 text, marked runs among it, skipping every other character (as Qt's own
  // decoding does).
  void appendBase64(QStringView text) {
    qsizetype letters = 0;
    runs_.forEachPart(text, [&](QStringView part) { letters += part.size(); },
                      [&](std::string_view run) { letters += static_cast<qsizetype>(run.size()); });
    const qsizetype at = bytes_.size();
    // Reserved first: resize alone would round the block up to a power of two, up to twice the picture.
    bytes_.reserve(at + letters / 4 * 3 + 3);
    bytes_.resize(at + letters / 4 * 3 + 3);
    char* out = bytes_.data() + at;
    qsizetype written = 0;
    std::uint32_t buffer = 0;
    int bits = 0;
    const auto take = [&](char16_t c) {
      const int value = sextet(c);
      if (value < 0) return;
      buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out[written++] = static_cast<char>(buffer >> bits);
        buffer &= (1u << bits) - 1;
      }
    };
    runs_.forEachPart(
        text, [&](QStringView part) { for (const QChar c : part) take(c.unicode()); },
        [&](std::string_view run) { for (const char c : run) take(static_cast<char16_t>(static_cast<unsigned char>(c))); });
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
  const Runs& runs_;
  std::int64_t pixels_ = 0;
};

// What an href becomes in the drawing handed to librsvg: an inline picture of pixels, written anew
// (its type is returned, its bytes kept by `pictures`); a fragment ("#id") on any element but
// <image>, which names one of the drawing's own elements; nothing for everything else.
struct KeptReference {
  std::optional<QString> pictureType;
  std::optional<QString> fragment;
};

KeptReference keptReference(QStringView element, QStringView href, InlinePictures& pictures, const Runs& runs) {
  const QStringView value = href.trimmed();
  // <image> and <feImage> draw what their address holds as a picture.
  const bool picture = element.compare(u"image", Qt::CaseInsensitive) == 0 || element == u"feImage";
  if (std::optional<QString> type = pictures.add(value, picture)) return {std::move(type), std::nullopt};
  if (value.startsWith(u'#') && element.compare(u"image", Qt::CaseInsensitive) != 0) return {std::nullopt, runs.restored(value)};
  return {};
}

// A device that appends what is written to a string: the cleaned document, written by Qt's writer
// and, for an inline picture, straight from its bytes.
class StringSink : public QIODevice {
 public:
  explicit StringSink(std::string& out) : out_(out) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    out_.append(data, static_cast<std::size_t>(size));
    return size;
  }

 private:
  std::string& out_;
};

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

// ---- Entities ------------------------------------------------------------------------------------
//
// Qt's reader expands each reference to an entity the document type declares where it stands, and
// holds a text or an attribute whole: a file of 300 KB whose one entity of 4 000 characters is used
// 100 000 times in one text would be held as 800 MB of UTF-16, and copied several times. The
// characters the references expand to are counted first, from the declarations as Qt reads them and
// the references in the file's own bytes (outside comments, sections of character data and
// processing instructions, where nothing is expanded), and a file whose references would expand past
// what a file of its size may add is not read.

bool endsAName(char32_t c) {
  return c == u';' || c == u'&' || c == u'<' || c == u'>' || c == u'"' || c == u'\'' || c == u'=' || c == u' ' ||
         c == u'\t' || c == u'\r' || c == u'\n';
}

// The names of the entities `text` refers to (&name;), each as often as it does.
std::vector<QString> referencesIn(QStringView text) {
  std::vector<QString> out;
  for (qsizetype amp = text.indexOf(u'&'); amp >= 0; amp = text.indexOf(u'&', amp + 1)) {
    qsizetype end = amp + 1;
    while (end < text.size() && !endsAName(text[end].unicode())) ++end;
    if (end < text.size() && text[end] == u';' && end > amp + 1 && text[amp + 1] != u'#') {
      out.push_back(text.sliced(amp + 1, end - amp - 1).toString());
    }
  }
  return out;
}

std::uint64_t saturated(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The characters the references to declared entities in `bytes` would expand to, all together;
// counting stops past `bound`.
std::uint64_t entityExpansion(std::span<const std::uint8_t> bytes, std::uint64_t bound) {
  // Only a document type declares entities; reading up to its root tells.
  static constexpr std::string_view kEntity = "ENTITY";
  const auto* begin = reinterpret_cast<const char*>(bytes.data());
  if (readAsUTF8(bytes) && std::search(begin, begin + bytes.size(), kEntity.begin(), kEntity.end()) == begin + bytes.size()) {
    return 0;
  }
  QByteArray raw = QByteArray::fromRawData(begin, static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&raw);
  if (!buffer.open(QIODevice::ReadOnly)) return 0;
  QXmlStreamReader reader(&buffer);
  QXmlStreamEntityDeclarations declarations;
  while (!reader.atEnd() && declarations.isEmpty()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::DTD) declarations = reader.entityDeclarations();
    if (token == QXmlStreamReader::StartElement) break;
  }
  if (declarations.isEmpty()) return 0;
  // What each entity expands to: its value's own characters and what the entities it names expand
  // to, worked out without recursion (a chain of entities may be long); one that names itself, which
  // Qt refuses, counts its own characters only.
  struct Entity {
    qsizetype own = 0;
    std::vector<QString> names;
    std::uint64_t length = 0;
    int state = 0;  // 0 not yet, 1 under way, 2 known
  };
  QHash<QString, Entity> entities;
  for (const QXmlStreamEntityDeclaration& declaration : declarations) {
    if (!declaration.systemId().isEmpty() || !declaration.notationName().isEmpty()) continue;  // never expanded
    Entity entity;
    entity.names = referencesIn(declaration.value());
    entity.own = declaration.value().size();
    for (const QString& name : entity.names) entity.own -= name.size() + 2;
    entities.insert(declaration.name().toString(), std::move(entity));
  }
  const auto lengthOf = [&](const QString& name) -> std::uint64_t {
    auto found = entities.find(name);
    if (found == entities.end()) return 0;
    std::vector<std::pair<QString, std::size_t>> stack{{name, 0}};
    found->state = found->state == 2 ? 2 : 1;
    while (!stack.empty() && entities[name].state != 2) {
      auto& [current, next] = stack.back();
      Entity& entity = entities[current];
      if (next < entity.names.size()) {
        const QString& child = entity.names[next++];
        auto c = entities.find(child);
        if (c != entities.end() && c->state == 0) {
          c->state = 1;
          stack.emplace_back(child, 0);
        }
        continue;
      }
      std::uint64_t length = static_cast<std::uint64_t>(std::max<qsizetype>(entity.own, 0));
      for (const QString& child : entity.names) {
        auto c = entities.find(child);
        if (c != entities.end() && c->state == 2) length = saturated(length, c->length);
      }
      entity.length = length;
      entity.state = 2;
      stack.pop_back();
    }
    return entities[name].length;
  };
  // The syntax is ASCII, which every encoding the engine reads an SVG in (UTF-8, Latin-1) writes as
  // bytes of their own.
  const std::string_view text(begin, bytes.size());
  const bool utf8 = readAsUTF8(bytes);
  const auto past = [&](std::size_t from, std::string_view close) {
    const std::size_t found = text.find(close, from);
    return found == std::string_view::npos ? text.size() : found + close.size();
  };
  std::uint64_t total = 0;
  for (std::size_t i = text.find_first_of("<&"); i < text.size() && total <= bound; i = text.find_first_of("<&", i)) {
    if (text[i] == '<') {
      if (text.substr(i, 4) == "<!--") i = past(i + 4, "-->");
      else if (text.substr(i, 9) == "<![CDATA[") i = past(i + 9, "]]>");
      else if (text.substr(i, 2) == "<?") i = past(i + 2, "?>");
      else ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < text.size() && end - i < 1024 && !endsAName(static_cast<unsigned char>(text[end]))) ++end;
    if (end < text.size() && text[end] == ';' && end > i + 1 && text[i + 1] != '#') {
      const std::string_view name = text.substr(i + 1, end - i - 1);
      const auto size = static_cast<qsizetype>(name.size());
      total = saturated(total, lengthOf(utf8 ? QString::fromUtf8(name.data(), size) : QString::fromLatin1(name.data(), size)));
    }
    i = end;
  }
  return total;
}

}  // namespace

// The processing instructions (a style sheet's among them) and the document type go too (its
// entities are expanded by the reader first), and so does xml:base, which could give a relative
// address something to resolve against. What else names an address (url(...) in a style, an
// @import) is left to librsvg, which resolves nothing but inline data without a base address.
std::optional<SelfContainedSVG> selfContainedSVG(std::span<const std::uint8_t> bytes, std::int64_t maximumPicturePixels) {
  const std::uint64_t mostAdded = image_internal::svg_worker::entityExpansionBound(bytes.size());
  if (entityExpansion(bytes, mostAdded) > mostAdded) {
    // Nothing to draw, and the bound it passed, for the module to say so.
    SelfContainedSVG refused;
    refused.document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><?" +
                       std::string(image_internal::svg_worker::kFileBytesInstruction) + " " + std::to_string(bytes.size()) +
                       "?><?" + std::string(image_internal::svg_worker::kEntitiesPastInstruction) + " " +
                       std::to_string(mostAdded) + "?>";
    return refused;
  }
  // Read through a device, a block at a time: given the whole array, the reader would first
  // decode all of it to UTF-16, twice the file at once. Long base64 runs reach it as markers.
  const Runs runs = Runs::of(bytes);
  MarkedDocument device(bytes, runs);
  QXmlStreamReader reader(&device);
  SelfContainedSVG out;
  // The document is about as long as the file: no growth past that copies it.
  out.document.reserve(bytes.size() + bytes.size() / 16 + 4096);
  InlinePictures pictures(maximumPicturePixels, runs);
  const bool squareCaps = mayHaveSquareCaps(bytes);
  StringSink sink(out.document);
  QXmlStreamWriter writer(&sink);
  bool first = true;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartDocument:
        writer.writeStartDocument();
        writer.writeProcessingInstruction(QString::fromLatin1(image_internal::svg_worker::kFileBytesInstruction),
                                          QString::number(static_cast<qulonglong>(bytes.size())));
        break;
      case QXmlStreamReader::EndDocument: writer.writeEndDocument(); break;
      case QXmlStreamReader::StartElement: {
        writer.writeStartElement(runs.restored(reader.namespaceUri()), reader.name().toString());
        // The prefix "xlink" is the one the kept references are written with: it is declared once,
        // on the root, for the xlink namespace, whatever the document binds it to.
        for (const QXmlStreamNamespaceDeclaration& ns : reader.namespaceDeclarations()) {
          if (ns.prefix() != u"xlink") writer.writeNamespace(runs.restored(ns.namespaceUri()), ns.prefix().toString());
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
          if (Runs::marked(attribute.value()) || Runs::marked(attribute.namespaceUri())) {
            // As the writer writes an attribute, with its runs.
            if (attribute.namespaceUri().isEmpty()) {
              writer.writeAttribute(attribute.qualifiedName().toString(), runs.restored(attribute.value()));
            } else {
              writer.writeAttribute(runs.restored(attribute.namespaceUri()), attribute.name().toString(),
                                    runs.restored(attribute.value()));
            }
            continue;
          }
          writer.writeAttribute(attribute);
        }
        if (const std::optional<QStringView> href = referenceOf(attributes)) {
          const KeptReference kept = keptReference(reader.name(), *href, pictures, runs);
          if (kept.fragment) writer.writeAttribute(QStringLiteral("xlink:href"), *kept.fragment);
          if (kept.pictureType) {
            // A picture's address can be many megabytes: Qt's writer would copy it several times
            // (as text, escaped, encoded). It is appended here instead, into the start tag the writer
            // holds open: the writer writes each attribute as it is given (this is the last of
            // the element's), and the tag's end only with what comes next. Nothing in it needs escaping.
            out.document += " xlink:href=\"";
            pictures.appendAddress(*kept.pictureType, out.document);
            out.document += '"';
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
        if (Runs::marked(reader.text())) {
          // Each run is appended as it stands, after the writer has closed the start tag (by
          // characters of none): it needs no escaping, in a section of character data or out of one.
          const bool section = reader.isCDATA();
          runs.forEachPart(
              reader.text(),
              [&](QStringView part) {
                if (section) writer.writeCDATA(part.toString());
                else writer.writeCharacters(part.toString());
              },
              [&](std::string_view run) {
                writer.writeCharacters(QString());
                out.document += run;
              });
        } else if (reader.isCDATA()) {
          writer.writeCDATA(reader.text().toString());
        } else {
          writer.writeCharacters(reader.text().toString());
        }
        break;
      default: break;  // comments, processing instructions, the document type, unresolved entities
    }
  }
  if (reader.hasError()) return std::nullopt;
  out.picturePixels = pictures.pixels();
  return out;
}

}  // namespace drevalon::image_codecs
