/*
 * Builds a fixed table of content types, each with parent identifiers, lower-case extensions and a
 * description, into a registry on first use, and answers lookups by identifier, extension and
 * path. Every record stores the sorted table positions of all its ancestors, so conformance is a
 * binary search. A UTType shares one immutable record. Extensions the table does not know become
 * new dynamic records whose only ancestors are public.data and public.item. forPath reads the
 * file's kind first. For regular files that the table cannot name, it asks the shared MIME
 * database by name and then by the file's first bytes.
 */
#include "platform/ut_type.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "platform/shared_mime_database.h"
#include "platform/unicode.h"

namespace drevalon {
namespace internal {

// One content type, shared by every UTType that refers to it. Declared records live in the
// registry for the whole process; dynamic records are made per call and are not stored.
struct UTTypeRecord {
  std::string identifier;
  std::vector<std::string> extensions;  // lower case; the first is the preferred one
  // Set for every declared type; dynamic records leave it empty.
  std::optional<std::string> description;
  // True only for records made by Registry::makeDynamic.
  bool dynamic = false;
  // Position in the declared table; -1 for dynamic types.
  int index = -1;
  // Table positions of every type this one conforms to, without itself, ascending.
  std::vector<int> ancestors;
};

}  // namespace internal

namespace {

using internal::UTTypeRecord;

// One raw table entry. Parents are named by identifier and resolved to table positions when the
// registry is built.
struct Declaration {
  const char* identifier;
  std::vector<const char*> parents;
  std::vector<const char*> extensions;
  const char* description;
};

// The declared types. A parent must be declared before its children, so that the
// conformance closure can be built in one pass. When two types claim the same
// extension, the earlier one wins.
const std::vector<Declaration>& declarations() {
  // Function-local static: built once, on the first call.
  static const std::vector<Declaration> table = {
      // Roots and containers.
      {"public.item", {}, {}, "item"},
      {"public.content", {"public.item"}, {}, "content"},
      {"public.composite-content", {"public.content"}, {}, "composite content"},
      {"public.data", {"public.item"}, {}, "data"},
      {"public.directory", {"public.item"}, {}, "directory"},
      {"public.folder", {"public.directory"}, {}, "folder"},
      {"com.apple.package", {"public.directory"}, {}, "package"},
      {"com.apple.bundle", {"public.directory"}, {"bundle", "framework", "plugin"}, "bundle"},
      {"public.executable", {"public.item"}, {}, "executable"},
      {"com.apple.application", {"public.executable"}, {}, "application"},
      {"com.apple.application-bundle",
       {"com.apple.application", "com.apple.bundle", "com.apple.package"},
       {"app"},
       "application"},
      {"public.unix-executable", {"public.data", "public.executable"}, {}, "Unix executable"},

      // Text.
      {"public.text", {"public.data", "public.content"}, {}, "text"},
      {"public.plain-text", {"public.text"}, {"txt", "text"}, "plain text document"},
      {"public.utf8-plain-text", {"public.plain-text"}, {}, "UTF-8 plain text"},
      {"public.utf16-plain-text", {"public.plain-text"}, {}, "UTF-16 plain text"},
      {"public.log", {"public.plain-text"}, {"log"}, "log file"},
      {"net.daringfireball.markdown", {"public.plain-text"}, {"md", "markdown"}, "Markdown document"},
      {"public.source-code", {"public.plain-text"}, {}, "source code"},
      {"public.script", {"public.source-code"}, {}, "script"},
      {"public.shell-script", {"public.script"}, {"sh", "bash"}, "shell script"},
      {"public.python-script", {"public.script"}, {"py"}, "Python script"},
      {"com.netscape.javascript-source", {"public.script"}, {"js", "mjs"}, "JavaScript source"},
      {"public.c-source", {"public.source-code"}, {"c"}, "C source"},
      {"public.c-header", {"public.source-code"}, {"h"}, "C header"},
      {"public.c-plus-plus-source", {"public.source-code"}, {"cpp", "cc", "cxx", "c++"}, "C++ source"},
      {"public.c-plus-plus-header", {"public.source-code"}, {"hpp", "hh", "hxx"}, "C++ header"},
      {"public.swift-source", {"public.source-code"}, {"swift"}, "Swift source"},
      {"public.json", {"public.text"}, {"json"}, "JSON document"},
      {"public.xml", {"public.text"}, {"xml"}, "XML document"},
      {"public.yaml", {"public.text"}, {"yaml", "yml"}, "YAML document"},
      {"public.html", {"public.text"}, {"html", "htm"}, "HTML document"},
      {"public.rtf", {"public.text"}, {"rtf"}, "RTF document"},
      {"public.delimited-values-text", {"public.text"}, {}, "delimited text"},
      {"public.comma-separated-values-text", {"public.delimited-values-text"}, {"csv"}, "CSV document"},
      {"public.tab-separated-values-text", {"public.delimited-values-text"}, {"tsv", "tab"}, "TSV document"},
      {"com.apple.property-list", {"public.data"}, {"plist"}, "property list"},
      {"com.apple.xml-property-list", {"com.apple.property-list", "public.xml"}, {}, "XML property list"},
      {"com.apple.binary-property-list", {"com.apple.property-list"}, {}, "binary property list"},

      // Images.
      {"public.image", {"public.data", "public.content"}, {}, "image"},
      {"public.png", {"public.image"}, {"png"}, "PNG image"},
      {"public.jpeg", {"public.image"}, {"jpeg", "jpg", "jpe"}, "JPEG image"},
      {"public.heif-standard", {"public.image"}, {}, "HEIF-standard image"},
      {"public.heif", {"public.heif-standard"}, {"heif", "hif"}, "HEIF image"},
      {"public.heic", {"public.heif-standard"}, {"heic"}, "HEIC image"},
      {"public.tiff", {"public.image"}, {"tiff", "tif"}, "TIFF image"},
      {"com.compuserve.gif", {"public.image"}, {"gif"}, "GIF image"},
      {"com.microsoft.bmp", {"public.image"}, {"bmp", "dib"}, "Windows bitmap image"},
      {"com.microsoft.ico", {"public.image"}, {"ico"}, "Windows icon image"},
      {"org.webmproject.webp", {"public.image"}, {"webp"}, "WebP image"},
      {"public.camera-raw-image", {"public.image"}, {}, "raw image"},
      {"com.adobe.raw-image", {"public.camera-raw-image"}, {"dng"}, "DNG raw image"},
      {"com.canon.cr2-raw-image", {"public.camera-raw-image"}, {"cr2"}, "Canon raw image"},
      {"com.nikon.raw-image", {"public.camera-raw-image"}, {"nef"}, "Nikon raw image"},
      {"com.sony.arw-raw-image", {"public.camera-raw-image"}, {"arw"}, "Sony raw image"},
      {"public.svg-image", {"public.image"}, {"svg"}, "SVG image"},
      {"com.adobe.pdf", {"public.data", "public.composite-content"}, {"pdf"}, "PDF document"},

      // Audio and video.
      {"public.audiovisual-content", {"public.data", "public.content"}, {}, "audiovisual content"},
      {"public.movie", {"public.audiovisual-content"}, {}, "movie"},
      {"public.video", {"public.movie"}, {}, "video"},
      {"public.audio", {"public.audiovisual-content"}, {}, "audio"},
      {"com.apple.quicktime-movie", {"public.movie"}, {"mov", "qt"}, "QuickTime movie"},
      {"public.mpeg-4", {"public.movie"}, {"mp4", "mpeg4"}, "MPEG-4 movie"},
      {"com.apple.m4v-video", {"public.movie"}, {"m4v"}, "MPEG-4 video"},
      {"public.mpeg", {"public.movie"}, {"mpg", "mpeg"}, "MPEG movie"},
      {"public.avi", {"public.video"}, {"avi"}, "AVI movie"},
      {"org.matroska.mkv", {"public.movie"}, {"mkv"}, "Matroska video"},
      {"org.webmproject.webm", {"public.movie"}, {"webm"}, "WebM video"},
      {"public.mpeg-4-audio", {"public.audio"}, {"m4a"}, "MPEG-4 audio"},
      {"public.mp3", {"public.audio"}, {"mp3"}, "MP3 audio"},
      {"com.microsoft.waveform-audio", {"public.audio"}, {"wav", "wave"}, "WAVE audio"},
      {"public.aiff-audio", {"public.audio"}, {"aiff", "aif"}, "AIFF audio"},
      {"org.xiph.flac", {"public.audio"}, {"flac"}, "FLAC audio"},

      // Archives, disk images, databases.
      {"public.archive", {"public.data"}, {}, "archive"},
      {"public.zip-archive", {"public.archive"}, {"zip"}, "ZIP archive"},
      {"org.gnu.gnu-zip-archive", {"public.archive"}, {"gz", "gzip"}, "gzip archive"},
      {"public.bzip2-archive", {"public.archive"}, {"bz2"}, "bzip2 archive"},
      {"public.tar-archive", {"public.archive"}, {"tar"}, "tar archive"},
      {"public.disk-image", {"public.data", "public.archive"}, {}, "disk image"},
      {"com.apple.disk-image-udif", {"public.disk-image"}, {"dmg"}, "disk image (UDIF)"},
      {"public.iso-image", {"public.disk-image"}, {"iso"}, "ISO disk image"},
      {"public.database", {"public.data"}, {}, "database"},
      {"org.sqlite.sqlite3", {"public.database"}, {"sqlite", "sqlite3", "db"}, "SQLite database"},

      // Documents that are ZIP archives inside.
      {"org.openxmlformats.wordprocessingml.document",
       {"public.zip-archive", "public.composite-content"},
       {"docx"},
       "Word document"},
      {"org.openxmlformats.spreadsheetml.sheet",
       {"public.zip-archive", "public.composite-content"},
       {"xlsx"},
       "Excel workbook"},
      {"org.openxmlformats.presentationml.presentation",
       {"public.zip-archive", "public.composite-content"},
       {"pptx"},
       "PowerPoint presentation"},
      {"com.apple.itunes.ipa", {"public.zip-archive"}, {"ipa"}, "iOS app archive"},

      // Our own saved report is exported as a type of its own, not as JSON: two reports are
      // compared as bytes unless a format claims them.
      {"com.drevalon.report", {"public.data"}, {"drevalon"}, "Drevalon report"},
  };
  return table;
}

// Only A..Z change, so bytes of multi-byte UTF-8 sequences pass through untouched.
std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// True for the empty string.
bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Extensions and tags compare without case. Non-ASCII tags are lower-cased with the full
// Unicode mapping of their NFC form, so that the same name always gives the same tag.
std::string foldTag(std::string_view tag) {
  // "JPG" and "Jpg" both give "jpg". Non-ASCII tags are NFC-normalised before lower-casing, so
  // composed and decomposed spellings of one name give the same tag.
  if (isAscii(tag)) return asciiLower(tag);
  return unicode::lowercased(unicode::nfc(tag));
}

// Immutable after construction. A record's position in records_ equals its table position, and
// every stored index refers to that position.
class Registry {
 public:
  Registry() {
    const auto& table = declarations();
    records_.reserve(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
      const Declaration& d = table[i];
      auto record = std::make_shared<UTTypeRecord>();
      record->identifier = d.identifier;
      record->description = std::string(d.description);
      record->index = static_cast<int>(i);
      for (const char* ext : d.extensions) record->extensions.emplace_back(ext);
      std::vector<int> ancestors;
      // A parent's ancestor list is already complete because the parent appears earlier in the
      // table, so the union of each parent and its ancestors is the full closure. For example,
      // public.text (position 12) has ancestors {0,1,3}, so public.plain-text gets {0,1,3,12}.
      for (const char* parent : d.parents) {
        auto it = byIdentifier_.find(parent);
        // A parent that is misspelled, or that is declared later in the table, stops construction
        // here.
        if (it == byIdentifier_.end()) throw std::logic_error("content type declared before its parent");
        const UTTypeRecord& p = *records_[static_cast<std::size_t>(it->second)];
        ancestors.push_back(p.index);
        ancestors.insert(ancestors.end(), p.ancestors.begin(), p.ancestors.end());
      }
      // Diamonds add the same ancestor twice: application-bundle reaches public.directory and
      // public.item through both bundle and package. Sorting and removing duplicates leaves the
      // ascending, unique list that conforms() searches.
      std::sort(ancestors.begin(), ancestors.end());
      ancestors.erase(std::unique(ancestors.begin(), ancestors.end()), ancestors.end());
      record->ancestors = std::move(ancestors);
      // emplace keeps the first mapping if an identifier were declared twice.
      byIdentifier_.emplace(record->identifier, record->index);
      // Claimants are appended in table order, so the earliest declaration is tried first by
      // fromFilenameExtension.
      for (const std::string& ext : record->extensions) byExtension_[ext].push_back(record->index);
      records_.push_back(std::move(record));
    }
    // Dynamic types conform to public.data and its ancestors, here {0,3} (item and data). at()
    // throws if public.data is missing from the table.
    const UTTypeRecord& data = *records_[static_cast<std::size_t>(byIdentifier_.at("public.data"))];
    dynamicAncestors_ = data.ancestors;
    dynamicAncestors_.push_back(data.index);
    std::sort(dynamicAncestors_.begin(), dynamicAncestors_.end());
  }

  // Exact, case-sensitive match. Returns null for an unknown identifier.
  std::shared_ptr<const UTTypeRecord> find(std::string_view identifier) const {
    auto it = byIdentifier_.find(std::string(identifier));
    if (it == byIdentifier_.end()) return nullptr;
    return records_[static_cast<std::size_t>(it->second)];
  }

  // The index must be a table position; only indices stored by the constructor are passed here.
  std::shared_ptr<const UTTypeRecord> at(int index) const { return records_[static_cast<std::size_t>(index)]; }

  // The returned pointer stays valid for the process because the registry never changes after
  // construction.
  const std::vector<int>* typesForExtension(const std::string& folded) const {
    auto it = byExtension_.find(folded);
    return it == byExtension_.end() ? nullptr : &it->second;
  }

  // A dynamic type for an already folded, non-empty tag.
  std::shared_ptr<const UTTypeRecord> makeDynamic(std::string tag) const {
    // A fresh record each call: tag "xyz" gives "dyn.xyz" with extensions {"xyz"}. Its index stays
    // -1, so no type can list it as an ancestor.
    auto record = std::make_shared<UTTypeRecord>();
    record->identifier = "dyn." + tag;
    record->extensions.push_back(std::move(tag));
    record->dynamic = true;
    record->ancestors = dynamicAncestors_;
    return record;
  }

 private:
  // Indexed by table position.
  std::vector<std::shared_ptr<const UTTypeRecord>> records_;
  std::unordered_map<std::string, int> byIdentifier_;
  std::unordered_map<std::string, std::vector<int>> byExtension_;
  // Sorted ancestor list copied into every dynamic record.
  std::vector<int> dynamicAncestors_;
};

// Constructed on first use. A throw from the constructor propagates to the caller.
const Registry& registry() {
  static const Registry instance;
  return instance;
}

// The name's extension as the platform sees it: the text after the last dot, where a dot
// that starts the name (a hidden file) does not count.
std::string_view extensionOf(std::string_view name) {
  // "a.tar.gz" gives "gz"; ".bashrc" and "README" give nothing; "a." gives an empty extension.
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// Trailing slashes are stripped first, so "/a/b/" gives "b". A path of only "/" gives an empty
// name.
std::string_view lastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The first bytes of a regular file, for the content rules of the shared MIME database; none when
// the file cannot be opened or read (the format readers say why later). The open does not block
// and the file must still be a regular file once open, so a file swapped for a FIFO or a device
// after it was examined is never read.
std::optional<std::vector<std::uint8_t>> readHead(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO writer, and O_NOCTTY keeps a terminal from
  // becoming the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::vector<std::uint8_t>> head;
  // fstat checks the object actually opened, not whatever the path names now.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::vector<std::uint8_t> bytes(shared_mime::kContentSniffLength);
    std::size_t filled = 0;
    bool failed = false;
    // Reads until the buffer is full or end of file. Short reads continue, and EINTR retries.
    while (filled < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
      if (n < 0 && errno == EINTR) continue;
      // A read error leaves head empty. End of file (n == 0) keeps what was read so far.
      if (n < 0) failed = true;
      if (n <= 0) break;
      filled += static_cast<std::size_t>(n);
    }
    if (!failed) {
      // A file shorter than kContentSniffLength gives a shorter head; an empty file gives an empty
      // vector, not nullopt.
      bytes.resize(filled);
      head = std::move(bytes);
    }
  }
  ::close(fd);
  return head;
}

}  // namespace

// A regular file whose name our table does not know: the shared MIME database's patterns decide
// the name, and where none decides it, the file's first bytes do. The MIME type's parent chain
// is mapped onto our types; what maps onto none keeps `fallback` ("dyn.<ext>" or public.data).
UTType UTType::fromSharedMimeDatabase(const std::filesystem::path& path, std::string_view name,
                                      const UTType& fallback) {
  // Without the database the file is not opened at all.
  if (!shared_mime::available()) return fallback;
  // Name patterns are consulted before content, so a file is read only when its name decides
  // nothing.
  std::optional<std::string> mime = shared_mime::typeForName(name);
  if (!mime) {
    const std::optional<std::vector<std::uint8_t>> head = readHead(path);
    if (!head) return fallback;
    mime = shared_mime::typeForContent(*head);
    if (!mime) return fallback;
  }
  // Only these families map onto declared types. Any other MIME type keeps the fallback.
  switch (shared_mime::familyOf(*mime)) {
    case shared_mime::Family::zip:
      return zip();
    case shared_mime::Family::json:
      return json();
    case shared_mime::Family::xml:
      return xml();
    case shared_mime::Family::image:
      return image();
    case shared_mime::Family::movie:
      return movie();
    case shared_mime::Family::plainText:
      return plainText();
    case shared_mime::Family::other:
      break;
  }
  return fallback;
}

// A default UTType is public.data.
UTType::UTType() : UTType(data()) {}

UTType::UTType(std::shared_ptr<const internal::UTTypeRecord> record) : record_(std::move(record)) {}

// Throws when the identifier is missing from the table; the well-known accessors below rely on
// every identifier they name being declared.
UTType UTType::declared(std::string_view identifier) {
  auto record = registry().find(identifier);
  if (!record) throw std::logic_error("undeclared well-known content type");
  return UTType(std::move(record));
}

// The tag is folded first, so "JPG" gives "dyn.jpg".
UTType UTType::dynamicForTag(std::string_view tag) { return UTType(registry().makeDynamic(foldTag(tag))); }

// Each accessor looks its type up once and keeps it in a function-local static, so the returned
// reference stays valid.
#define DREVALON_WELL_KNOWN(name, identifier)  \
  const UTType& UTType::name() {               \
    static const UTType t = declared(identifier); \
    return t;                                  \
  }

DREVALON_WELL_KNOWN(item, "public.item")
DREVALON_WELL_KNOWN(content, "public.content")
DREVALON_WELL_KNOWN(compositeContent, "public.composite-content")
DREVALON_WELL_KNOWN(data, "public.data")
DREVALON_WELL_KNOWN(directory, "public.directory")
DREVALON_WELL_KNOWN(folder, "public.folder")
DREVALON_WELL_KNOWN(package, "com.apple.package")
DREVALON_WELL_KNOWN(bundle, "com.apple.bundle")
DREVALON_WELL_KNOWN(application, "com.apple.application")
DREVALON_WELL_KNOWN(applicationBundle, "com.apple.application-bundle")
DREVALON_WELL_KNOWN(text, "public.text")
DREVALON_WELL_KNOWN(plainText, "public.plain-text")
DREVALON_WELL_KNOWN(utf8PlainText, "public.utf8-plain-text")
DREVALON_WELL_KNOWN(utf16PlainText, "public.utf16-plain-text")
DREVALON_WELL_KNOWN(json, "public.json")
DREVALON_WELL_KNOWN(xml, "public.xml")
DREVALON_WELL_KNOWN(yaml, "public.yaml")
DREVALON_WELL_KNOWN(html, "public.html")
DREVALON_WELL_KNOWN(markdown, "net.daringfireball.markdown")
DREVALON_WELL_KNOWN(rtf, "public.rtf")
DREVALON_WELL_KNOWN(sourceCode, "public.source-code")
DREVALON_WELL_KNOWN(delimitedText, "public.delimited-values-text")
DREVALON_WELL_KNOWN(commaSeparatedText, "public.comma-separated-values-text")
DREVALON_WELL_KNOWN(tabSeparatedText, "public.tab-separated-values-text")
DREVALON_WELL_KNOWN(propertyList, "com.apple.property-list")
DREVALON_WELL_KNOWN(xmlPropertyList, "com.apple.xml-property-list")
DREVALON_WELL_KNOWN(binaryPropertyList, "com.apple.binary-property-list")
DREVALON_WELL_KNOWN(image, "public.image")
DREVALON_WELL_KNOWN(png, "public.png")
DREVALON_WELL_KNOWN(jpeg, "public.jpeg")
DREVALON_WELL_KNOWN(heif, "public.heif")
DREVALON_WELL_KNOWN(heic, "public.heic")
DREVALON_WELL_KNOWN(tiff, "public.tiff")
DREVALON_WELL_KNOWN(gif, "com.compuserve.gif")
DREVALON_WELL_KNOWN(bmp, "com.microsoft.bmp")
DREVALON_WELL_KNOWN(ico, "com.microsoft.ico")
DREVALON_WELL_KNOWN(webP, "org.webmproject.webp")
DREVALON_WELL_KNOWN(rawImage, "public.camera-raw-image")
DREVALON_WELL_KNOWN(svg, "public.svg-image")
DREVALON_WELL_KNOWN(pdf, "com.adobe.pdf")
DREVALON_WELL_KNOWN(audiovisualContent, "public.audiovisual-content")
DREVALON_WELL_KNOWN(movie, "public.movie")
DREVALON_WELL_KNOWN(video, "public.video")
DREVALON_WELL_KNOWN(audio, "public.audio")
DREVALON_WELL_KNOWN(quickTimeMovie, "com.apple.quicktime-movie")
DREVALON_WELL_KNOWN(mpeg4Movie, "public.mpeg-4")
DREVALON_WELL_KNOWN(mpeg4Audio, "public.mpeg-4-audio")
DREVALON_WELL_KNOWN(mp3, "public.mp3")
DREVALON_WELL_KNOWN(wav, "com.microsoft.waveform-audio")
DREVALON_WELL_KNOWN(avi, "public.avi")
DREVALON_WELL_KNOWN(archive, "public.archive")
DREVALON_WELL_KNOWN(zip, "public.zip-archive")
DREVALON_WELL_KNOWN(gzip, "org.gnu.gnu-zip-archive")
DREVALON_WELL_KNOWN(bz2, "public.bzip2-archive")
DREVALON_WELL_KNOWN(tarArchive, "public.tar-archive")
DREVALON_WELL_KNOWN(diskImage, "public.disk-image")
DREVALON_WELL_KNOWN(udifDiskImage, "com.apple.disk-image-udif")
DREVALON_WELL_KNOWN(database, "public.database")
DREVALON_WELL_KNOWN(sqliteDatabase, "org.sqlite.sqlite3")
DREVALON_WELL_KNOWN(executable, "public.executable")
DREVALON_WELL_KNOWN(unixExecutable, "public.unix-executable")
DREVALON_WELL_KNOWN(docx, "org.openxmlformats.wordprocessingml.document")
DREVALON_WELL_KNOWN(xlsx, "org.openxmlformats.spreadsheetml.sheet")
DREVALON_WELL_KNOWN(pptx, "org.openxmlformats.presentationml.presentation")
DREVALON_WELL_KNOWN(ipa, "com.apple.itunes.ipa")
DREVALON_WELL_KNOWN(drevalonReport, "com.drevalon.report")

#undef DREVALON_WELL_KNOWN

std::optional<UTType> UTType::fromIdentifier(std::string_view identifier) {
  // The prefix matches without case, and the identifier must be longer than it, so a bare "dyn."
  // is not dynamic. A dynamic identifier never resolves to a declared type: "dyn.jpg" stays
  // dynamic rather than becoming public.jpeg.
  constexpr std::string_view kDynamicPrefix = "dyn.";
  if (identifier.size() > kDynamicPrefix.size() &&
      asciiLower(identifier.substr(0, kDynamicPrefix.size())) == kDynamicPrefix) {
    return dynamicForTag(identifier.substr(kDynamicPrefix.size()));
  }
  // Non-ASCII identifiers never match, since every table identifier is ASCII.
  if (!isAscii(identifier)) return std::nullopt;
  // Every table identifier is lower case, so "Public.JPEG" finds public.jpeg.
  auto record = registry().find(asciiLower(identifier));
  if (!record) return std::nullopt;
  return UTType(std::move(record));
}

// Returns the earliest claimant in table order that conforms to conformingTo. If none does, it
// returns a dynamic type. Example: "bundle" with public.data skips com.apple.bundle, which
// conforms to public.directory but not to data, and returns dyn.bundle.
std::optional<UTType> UTType::fromFilenameExtension(std::string_view ext, const UTType& conformingTo) {
  if (ext.empty()) return std::nullopt;
  const Registry& reg = registry();
  std::string folded = foldTag(ext);
  if (const std::vector<int>* candidates = reg.typesForExtension(folded)) {
    for (int index : *candidates) {
      UTType candidate(reg.at(index));
      if (candidate.conforms(conformingTo)) return candidate;
    }
  }
  // A dynamic type conforms only to itself, public.data and public.item, so with public.directory
  // this returns nullopt.
  UTType dynamicType(reg.makeDynamic(std::move(folded)));
  if (!dynamicType.conforms(conformingTo)) return std::nullopt;
  return dynamicType;
}

// fs::status follows symlinks. An error, a missing target or an undetermined type throws
// filesystem_error instead of guessing.
UTType UTType::forPath(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (ec || status.type() == fs::file_type::not_found || status.type() == fs::file_type::none) {
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    throw fs::filesystem_error("cannot determine the content type", path, ec);
  }
  const std::string_view name = lastComponent(path.native());
  std::string_view ext = extensionOf(name);
  switch (status.type()) {
    // A directory becomes a package type only when a table type that conforms to public.directory
    // claims its extension ("X.app" gives application-bundle). Otherwise, including for dynamic
    // results, it is a folder.
    case fs::file_type::directory: {
      if (ext.empty()) return folder();
      std::optional<UTType> package = fromFilenameExtension(ext, directory());
      return package ? *package : folder();
    }
    case fs::file_type::regular: {
      if (ext.empty()) return fromSharedMimeDatabase(path, name, data());
      // Always has a value: ext is non-empty, and a dynamic type conforms to public.data.
      UTType byTable = *fromFilenameExtension(ext, data());
      // A table hit wins without reading the file. An unknown extension asks the MIME database,
      // with the dynamic type kept as the fallback.
      if (!byTable.isDynamic()) return byTable;
      return fromSharedMimeDatabase(path, name, byTable);
    }
    default:
      // FIFOs, sockets and devices: no format reader may open them.
      return item();
  }
}

const std::string& UTType::identifier() const { return record_->identifier; }

std::optional<std::string> UTType::preferredFilenameExtension() const {
  // The first table extension is the preferred one. A dynamic type returns its folded tag.
  if (record_->extensions.empty()) return std::nullopt;
  return record_->extensions.front();
}

// Returns a copy of the record's list.
std::vector<std::string> UTType::filenameExtensions() const { return record_->extensions; }

// Empty for dynamic types.
std::optional<std::string> UTType::localizedDescription() const { return record_->description; }

// Two dynamic records for the same tag are distinct objects, so identifiers are compared as well.
// A different dynamic type is never an ancestor, because dynamic records have index -1. Otherwise
// a binary search runs on the sorted ancestors: public.png finds public.data's position 3.
bool UTType::conforms(const UTType& other) const {
  if (record_ == other.record_ || record_->identifier == other.record_->identifier) return true;
  if (other.record_->dynamic) return false;
  return std::binary_search(record_->ancestors.begin(), record_->ancestors.end(), other.record_->index);
}

// Ancestors in table order, without the type itself; a dynamic type gives item and data.
std::vector<UTType> UTType::supertypes() const {
  std::vector<UTType> out;
  out.reserve(record_->ancestors.size());
  for (int index : record_->ancestors) out.push_back(UTType(registry().at(index)));
  return out;
}

// Set only by makeDynamic, through fromIdentifier, dynamicForTag, fromFilenameExtension or
// forPath.
bool UTType::isDynamic() const { return record_->dynamic; }

// Declared means the type comes from the table; it is the exact opposite of isDynamic.
bool UTType::isDeclared() const { return !record_->dynamic; }

}  // namespace drevalon
