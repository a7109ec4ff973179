// UTType: the content-type registry that decides which comparator handles a pair of items.
//
// A content type is an identifier ("public.json") placed in a fixed hierarchy with
// transitive conformance, plus the filename extensions that map to it and an English
// description. Our table decides every extension it knows. A file whose name it does not know
// (an unknown extension, or none) is looked up in the desktop's shared MIME database: its name
// patterns first, then its first bytes; the MIME type maps onto our text, ZIP, XML, JSON, image
// and movie types. What neither knows is a dynamic type "dyn.<ext>" that conforms to public.data
// only, or public.data for a name without an extension.
//
//   drevalon::UTType t = drevalon::UTType::forPath("/tmp/notes.md");
//   t.identifier();                                   // "net.daringfireball.markdown"
//   t.conforms(drevalon::UTType::text());             // true (through public.plain-text)
//   drevalon::UTType::fromFilenameExtension("xyz")->identifier();   // "dyn.xyz"
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drevalon {

namespace internal {
struct UTTypeRecord;
}

class UTType {
 public:
  // public.data: the type of bytes whose kind is not known.
  UTType();

  // Well-known types. Each returns a reference to one process-wide value, built on first
  // use (thread-safe).
  static const UTType& item();
  static const UTType& content();
  static const UTType& compositeContent();
  static const UTType& data();
  static const UTType& directory();
  static const UTType& folder();
  static const UTType& package();
  static const UTType& bundle();
  static const UTType& application();
  static const UTType& applicationBundle();

  static const UTType& text();
  static const UTType& plainText();
  static const UTType& utf8PlainText();
  static const UTType& utf16PlainText();
  static const UTType& json();
  static const UTType& xml();
  static const UTType& yaml();
  static const UTType& html();
  static const UTType& markdown();
  static const UTType& rtf();
  static const UTType& sourceCode();
  static const UTType& delimitedText();
  static const UTType& commaSeparatedText();
  static const UTType& tabSeparatedText();
  static const UTType& propertyList();
  static const UTType& xmlPropertyList();
  static const UTType& binaryPropertyList();

  static const UTType& image();
  static const UTType& png();
  static const UTType& jpeg();
  static const UTType& heif();
  static const UTType& heic();
  static const UTType& tiff();
  static const UTType& gif();
  static const UTType& bmp();
  static const UTType& ico();
  static const UTType& webP();
  static const UTType& rawImage();
  static const UTType& svg();
  static const UTType& pdf();

  static const UTType& audiovisualContent();
  static const UTType& movie();
  static const UTType& video();
  static const UTType& audio();
  static const UTType& quickTimeMovie();
  static const UTType& mpeg4Movie();
  static const UTType& mpeg4Audio();
  static const UTType& mp3();
  static const UTType& wav();
  static const UTType& avi();

  static const UTType& archive();
  static const UTType& zip();
  static const UTType& gzip();
  static const UTType& bz2();
  static const UTType& tarArchive();
  static const UTType& diskImage();
  static const UTType& udifDiskImage();
  static const UTType& database();
  static const UTType& sqliteDatabase();
  static const UTType& executable();
  static const UTType& unixExecutable();

  // "org.openxmlformats.wordprocessingml.document" (.docx), a ZIP archive.
  static const UTType& docx();
  // "org.openxmlformats.spreadsheetml.sheet" (.xlsx) and the presentation type (.pptx).
  static const UTType& xlsx();
  static const UTType& pptx();
  // "com.apple.itunes.ipa" (.ipa), a ZIP archive holding Payload/<name>.app.
  static const UTType& ipa();
  // "com.drevalon.report" (.drevalon), the saved report; its files are JSON.
  static const UTType& drevalonReport();

  // The type with this identifier (ASCII case-insensitive): a declared type, or a dynamic
  // "dyn.<tag>" type. Unknown identifiers give nullopt.
  static std::optional<UTType> fromIdentifier(std::string_view identifier);

  // The type for a filename extension (without the dot, case-insensitive) that conforms to
  // `conformingTo`. An extension that no declared type of that kind claims gives the
  // dynamic type "dyn.<ext lower-cased>" when a dynamic type can satisfy `conformingTo`
  // (public.data or public.item), else nullopt. An empty extension gives nullopt.
  static std::optional<UTType> fromFilenameExtension(std::string_view ext,
                                                     const UTType& conformingTo = data());

  // The type of an existing path. Directories, from the name alone: ".app" ->
  // applicationBundle; ".bundle", ".framework", ".plugin" -> bundle; anything else -> folder.
  // Regular files: by an extension our table knows; otherwise by the shared MIME database (name
  // patterns, then up to 4 KiB of content), mapped onto our types; what maps onto none ->
  // "dyn.<ext>", or data without an extension. Other kinds of file (FIFOs, sockets, devices) ->
  // item, so that no format reader opens them.
  // Symbolic links are followed. Throws std::filesystem::filesystem_error when the path
  // does not exist or cannot be examined.
  static UTType forPath(const std::filesystem::path& path);

  const std::string& identifier() const;
  std::optional<std::string> preferredFilenameExtension() const;
  std::vector<std::string> filenameExtensions() const;
  // English description ("PNG image"); none for dynamic types.
  std::optional<std::string> localizedDescription() const;
  // Reflexive and transitive.
  bool conforms(const UTType& other) const;
  // Every type this one conforms to, transitively, without itself; in table order.
  std::vector<UTType> supertypes() const;
  bool isDynamic() const;
  bool isDeclared() const;

  friend bool operator==(const UTType& a, const UTType& b) { return a.identifier() == b.identifier(); }
  friend bool operator!=(const UTType& a, const UTType& b) { return !(a == b); }

 private:
  explicit UTType(std::shared_ptr<const internal::UTTypeRecord> record);
  static UTType declared(std::string_view identifier);
  static UTType dynamicForTag(std::string_view tag);
  static UTType fromSharedMimeDatabase(const std::filesystem::path& path, std::string_view name,
                                       const UTType& fallback);

  std::shared_ptr<const internal::UTTypeRecord> record_;
};

}  // namespace drevalon

template <>
struct std::hash<drevalon::UTType> {
  std::size_t operator()(const drevalon::UTType& t) const noexcept {
    return std::hash<std::string>{}(t.identifier());
  }
};
