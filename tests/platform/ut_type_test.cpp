/*
 * Tests UTType, which gives a file, folder or extension a type identifier and a place in a
 * conformance graph. forPath types regular files first by its own extension table, then by the
 * shared MIME database from name and content, and types folders by name alone; dynamic "dyn."
 * types cover what maps onto nothing declared. The conformance and round-trip checks run over the
 * list of every well-known accessor. The file ends with a small model of the comparator registry
 * (distance and choose) that shows real files reaching the intended comparator. Each test writes
 * its fixtures into a TempDir, which removes its directory when the test ends.
 */
#include "platform/ut_type.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace drevalon {
namespace {

namespace fs = std::filesystem;

// A directory that is unique to one object and lives as long as it; the tests create their files
// and folders inside it.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six trailing X characters in place, so the pattern must be a writable
    // buffer that ends with them; data() on a non-const string gives one.
    std::string pattern = (fs::temp_directory_path() / "drevalon-uttype-XXXXXX").string();
    // A throw here ends construction, so no destructor runs and nothing is removed.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    // The error_code overload keeps the destructor from throwing; a directory that cannot be
    // removed is left behind without a report.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  // The one-byte default matters: an empty file has no content to judge and is typed as
  // public.data or "dyn.<ext>" (see the empty cases below), not by the table.
  fs::path file(const std::string& name, const std::string& bytes = "x") const {
    fs::path p = path_ / name;
    // The unnamed stream is flushed and closed at the end of this statement, so the bytes are on
    // disk before forPath reads them.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  fs::path folder(const std::string& name) const {
    fs::path p = path_ / name;
    fs::create_directories(p);
    return p;
  }

 private:
  fs::path path_;
};

// Every file here holds the single byte "x", so only the name can decide; the upper-case PNG shows
// the lookup ignores case, and "archive.tar.gz" shows only the last extension counts.
TEST(UTTypeTest, ExtensionsOurTableKnowsDecideByThemselves) {
  struct Case {
    const char* name;
    const char* identifier;
  };
  const std::vector<Case> cases = {
      {"a.txt", "public.plain-text"},
      {"a.md", "net.daringfireball.markdown"},
      {"a.json", "public.json"},
      {"a.yaml", "public.yaml"},
      {"a.yml", "public.yaml"},
      {"a.plist", "com.apple.property-list"},
      {"a.xml", "public.xml"},
      {"a.csv", "public.comma-separated-values-text"},
      {"a.tsv", "public.tab-separated-values-text"},
      {"a.png", "public.png"},
      {"a.jpg", "public.jpeg"},
      {"a.jpeg", "public.jpeg"},
      {"a.heic", "public.heic"},
      {"a.pdf", "com.adobe.pdf"},
      {"a.mov", "com.apple.quicktime-movie"},
      {"a.mp4", "public.mpeg-4"},
      {"a.docx", "org.openxmlformats.wordprocessingml.document"},
      {"a.zip", "public.zip-archive"},
      {"a.ipa", "com.apple.itunes.ipa"},
      {"a.sqlite", "org.sqlite.sqlite3"},
      {"a.db", "org.sqlite.sqlite3"},
      {"a.dmg", "com.apple.disk-image-udif"},
      {"a.drevalon", "com.drevalon.report"},
      {"PHOTO.PNG", "public.png"},
      {"archive.tar.gz", "org.gnu.gnu-zip-archive"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // Labels any failure inside the loop with the file name of the case.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UTType::forPath(dir.file(c.name)).identifier(), c.identifier);
  }
  // The content never overrides a name the table knows: a PDF named .txt is text.
  fs::path pdfNamedText = dir.file("really-a-pdf.txt", "%PDF-1.7\n");
  // Compares whole UTType values with operator==, not only their identifiers.
  EXPECT_EQ(UTType::forPath(pdfNamedText), UTType::plainText());
}

// Four signature bytes followed by 26 zero bytes make 30 bytes, the fixed part of a ZIP local file
// header, enough for a content match.
std::string zipBytes() {
  // The start of a ZIP archive: a local file header's signature and fields.
  return std::string("PK\x03\x04", 4) + std::string(26, '\0');
}

// The explicit length keeps the bytes after the embedded zero bytes, which the constructor from a
// plain C string would drop; content like this is meant to match no text rule.
const std::string kBinary("\x01\x02\x00\xFF\xFE\x00\x03", 7);

// Only names the extension table does not know reach the MIME database, so each case pairs a name
// with chosen content and the identifier the database's answer maps onto.
TEST(UTTypeTest, NamesOurTableDoesNotKnowAreLookedUpInTheSharedMimeDatabase) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* identifier;
  };
  const std::string text = "key = \"value\"\n";
  // The explicit length of 16 keeps the embedded zero bytes, for the same reason as kBinary.
  const std::string pngBytes("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
  // The cases show the mapping rules: a MIME type is folded onto the nearest declared type up its
  // parent chain (map.geojson becomes public.json), a name pattern wins over content (binary.toml
  // is text), content decides only without a pattern (snapshot is an image), and anything left
  // becomes "dyn." plus the lower-cased extension, or public.data without one.
  const std::vector<Case> cases = {
      // ZIP-based formats, by their patterns or (a wheel has none) by their content.
      {"app.jar", zipBytes(), "public.zip-archive"},
      {"app.apk", zipBytes(), "public.zip-archive"},
      {"book.epub", zipBytes(), "public.zip-archive"},
      {"notes.odt", zipBytes(), "public.zip-archive"},
      {"pkg-1.0-py3-none-any.whl", zipBytes(), "public.zip-archive"},
      // Source and configuration text.
      {"Cargo.toml", text, "public.plain-text"},
      {"main.rs", text, "public.plain-text"},
      {"index.ts", text, "public.plain-text"},
      {"index.d.ts", text, "public.plain-text"},
      {"app.conf.sample", text, "public.plain-text"},
      {"europe.zi", text, "public.plain-text"},
      // Names without an extension, and dotfiles.
      {"LICENSE", text, "public.plain-text"},
      {"changelog", text, "public.plain-text"},
      {"Makefile", text, "public.plain-text"},
      {"hosts", text, "public.plain-text"},
      {".bashrc", text, "public.plain-text"},
      {".gitignore", text, "public.plain-text"},
      {"trailingdot.", text, "public.plain-text"},
      // An empty file has no content to judge (the database calls it application/x-zerosize).
      {"EMPTY", "", "public.data"},
      {"empty.xyz", "", "dyn.xyz"},
      // The parent chain reaches JSON, XML, images and movies.
      {"map.geojson", "{}", "public.json"},
      {"feed.rss", "<rss/>", "public.xml"},
      {"picture.pcx", kBinary, "public.image"},
      {"clip.ogv", kBinary, "public.movie"},
      // A pattern decides before the content; without one the content rules decide.
      {"binary.toml", kBinary, "public.plain-text"},
      {"snapshot", pngBytes, "public.image"},
      // What the database maps onto none of our types keeps its extension, or is data.
      {"a.xyz", kBinary, "dyn.xyz"},
      {"a.WeIrD", kBinary, "dyn.weird"},
      {"noextension", kBinary, "public.data"},
      {"fake.app", "%PDF-1.7\n", "dyn.app"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each file is written with its own bytes before forPath looks at it.
    EXPECT_EQ(UTType::forPath(dir.file(c.name, c.bytes)).identifier(), c.identifier);
  }
}

// A folder's contents are never written here, so its type can depend only on its name: the bundle
// extensions decide, and any other name, even "photos.json", stays a plain folder.
TEST(UTTypeTest, FolderTypesComeFromTheNameAlone) {
  struct Case {
    const char* name;
    const char* identifier;
  };
  const std::vector<Case> cases = {
      {"plain", "public.folder"},
      {"Tool.app", "com.apple.application-bundle"},
      {"TOOL.APP", "com.apple.application-bundle"},
      {"Res.bundle", "com.apple.bundle"},
      {"Kit.framework", "com.apple.bundle"},
      {"Filter.plugin", "com.apple.bundle"},
      {"photos.json", "public.folder"},
      {"with.dots.in.name", "public.folder"},
      {".hidden", "public.folder"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path p = dir.folder(c.name);
    UTType type = UTType::forPath(p);
    EXPECT_EQ(type.identifier(), c.identifier);
    // Every folder type, the bundles included, conforms to directory.
    EXPECT_TRUE(type.conforms(UTType::directory()));
    // The same folder named with a trailing separator.
    EXPECT_EQ(UTType::forPath(p.string() + "/").identifier(), c.identifier);
  }
}

// forPath follows symbolic links to check the target, so a dangling link fails like a missing
// file, while a link that reaches a regular file is still typed by the link's own name.
TEST(UTTypeTest, ForPathFailsForMissingItemsAndKeepsSpecialFilesAwayFromReaders) {
  TempDir dir;
  // A missing path is an exception, not an optional or a fallback type.
  EXPECT_THROW(UTType::forPath(dir.path() / "missing.txt"), fs::filesystem_error);
  fs::create_symlink(dir.path() / "nowhere.json", dir.path() / "dangling.json");
  EXPECT_THROW(UTType::forPath(dir.path() / "dangling.json"), fs::filesystem_error);
  // EXPECT_THROW cannot inspect the exception, so the call is repeated to check its error code and
  // path.
  try {
    UTType::forPath(dir.path() / "missing.txt");
    FAIL() << "no exception";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.code(), std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_EQ(e.path1(), dir.path() / "missing.txt");
  }

  // A symbolic link to a regular file is typed by the link's own name.
  fs::path target = dir.file("target.bin");
  fs::create_symlink(target, dir.path() / "link.json");
  // The target "target.bin" on its own would be typed by its .bin name; the .json result shows the
  // link name decides.
  EXPECT_EQ(UTType::forPath(dir.path() / "link.json"), UTType::json());

  fs::path fifo = dir.path() / "pipe.txt";
  // ASSERT ends the test if the FIFO cannot be created, instead of typing a missing path.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO gets item, the most general type, rather than a type whose content is read from the
  // file.
  EXPECT_EQ(UTType::forPath(fifo), UTType::item());
}

// The extension holds a byte that is not valid UTF-8, and the expected identifier replaces that
// byte with a valid sequence, so the dynamic identifier stays valid UTF-8 and still conforms to
// data.
TEST(UTTypeTest, InvalidUTF8ExtensionGivesAValidDynamicIdentifier) {
  TempDir dir;
  fs::path p = dir.file(std::string("odd.e\xFF"), kBinary);
  UTType type = UTType::forPath(p);
  EXPECT_TRUE(type.isDynamic());
  EXPECT_EQ(type.identifier(), "dyn.e\xEF\xBF\xBD");
  EXPECT_TRUE(type.conforms(UTType::data()));
}

TEST(UTTypeTest, ConformanceFacts) {
  struct Case {
    const UTType& type;
    const UTType& to;
    bool expected;
  };
  // The facts include the non-obvious ones: json and yaml reach text but not plainText, markdown
  // reaches plainText, propertyList does not reach text, directory does not reach folder, and
  // applicationBundle reaches directory through bundle and package but not folder.
  const std::vector<Case> cases = {
      {UTType::json(), UTType::text(), true},
      {UTType::yaml(), UTType::text(), true},
      {UTType::markdown(), UTType::plainText(), true},
      {UTType::markdown(), UTType::text(), true},
      {UTType::docx(), UTType::zip(), true},
      {UTType::ipa(), UTType::zip(), true},
      {UTType::ipa(), UTType::archive(), true},
      {UTType::json(), UTType::plainText(), false},
      {UTType::yaml(), UTType::plainText(), false},
      {UTType::xml(), UTType::text(), true},
      {UTType::commaSeparatedText(), UTType::delimitedText(), true},
      {UTType::tabSeparatedText(), UTType::text(), true},
      {UTType::xmlPropertyList(), UTType::propertyList(), true},
      {UTType::xmlPropertyList(), UTType::xml(), true},
      {UTType::binaryPropertyList(), UTType::propertyList(), true},
      {UTType::propertyList(), UTType::text(), false},
      {UTType::drevalonReport(), UTType::json(), false},
      {UTType::drevalonReport(), UTType::text(), false},
      {UTType::png(), UTType::image(), true},
      {UTType::heic(), UTType::image(), true},
      {UTType::image(), UTType::content(), true},
      {UTType::image(), UTType::data(), true},
      {UTType::pdf(), UTType::data(), true},
      {UTType::pdf(), UTType::content(), true},
      {UTType::pdf(), UTType::text(), false},
      {UTType::quickTimeMovie(), UTType::movie(), true},
      {UTType::mpeg4Movie(), UTType::audiovisualContent(), true},
      {UTType::video(), UTType::movie(), true},
      {UTType::movie(), UTType::audiovisualContent(), true},
      {UTType::audio(), UTType::movie(), false},
      {UTType::udifDiskImage(), UTType::diskImage(), true},
      {UTType::diskImage(), UTType::zip(), false},
      {UTType::sqliteDatabase(), UTType::database(), true},
      {UTType::database(), UTType::data(), true},
      {UTType::folder(), UTType::directory(), true},
      {UTType::bundle(), UTType::directory(), true},
      {UTType::package(), UTType::directory(), true},
      {UTType::applicationBundle(), UTType::bundle(), true},
      {UTType::applicationBundle(), UTType::package(), true},
      {UTType::applicationBundle(), UTType::directory(), true},
      {UTType::applicationBundle(), UTType::folder(), false},
      {UTType::folder(), UTType::data(), false},
      {UTType::directory(), UTType::folder(), false},
      {UTType::text(), UTType::json(), false},
      {UTType::zip(), UTType::docx(), false},
      {UTType::unixExecutable(), UTType::executable(), true},
      {UTType::sourceCode(), UTType::plainText(), true},
  };
  for (const Case& c : cases) {
    // The trace names both ends of the edge being checked, as "type -> to".
    SCOPED_TRACE(c.type.identifier() + " -> " + c.to.identifier());
    // Both true and false expectations are checked, so an edge that is present when it should be
    // absent also fails.
    EXPECT_EQ(c.type.conforms(c.to), c.expected);
  }
}

// The set that the invariant and transitivity tests cover; an accessor that is not listed here
// escapes those checks. Member pointers to static accessors convert to std::function<const
// UTType&()>.
std::vector<std::function<const UTType&()>> everyWellKnownType() {
  return {&UTType::item, &UTType::content, &UTType::compositeContent, &UTType::data, &UTType::directory,
          &UTType::folder, &UTType::package, &UTType::bundle, &UTType::application,
          &UTType::applicationBundle, &UTType::text, &UTType::plainText, &UTType::utf8PlainText,
          &UTType::utf16PlainText, &UTType::json, &UTType::xml, &UTType::yaml, &UTType::html,
          &UTType::markdown, &UTType::rtf, &UTType::sourceCode, &UTType::delimitedText,
          &UTType::commaSeparatedText, &UTType::tabSeparatedText, &UTType::propertyList,
          &UTType::xmlPropertyList, &UTType::binaryPropertyList, &UTType::image, &UTType::png, &UTType::jpeg,
          &UTType::heif, &UTType::heic, &UTType::tiff, &UTType::gif, &UTType::bmp, &UTType::ico, &UTType::webP,
          &UTType::rawImage, &UTType::svg, &UTType::pdf, &UTType::audiovisualContent, &UTType::movie,
          &UTType::video, &UTType::audio, &UTType::quickTimeMovie, &UTType::mpeg4Movie, &UTType::mpeg4Audio,
          &UTType::mp3, &UTType::wav, &UTType::avi, &UTType::archive, &UTType::zip, &UTType::gzip, &UTType::bz2,
          &UTType::tarArchive, &UTType::diskImage, &UTType::udifDiskImage, &UTType::database,
          &UTType::sqliteDatabase, &UTType::executable, &UTType::unixExecutable, &UTType::docx, &UTType::xlsx,
          &UTType::pptx, &UTType::ipa, &UTType::drevalonReport};
}

// Checks, for every listed type, conformance to item and to itself, declared status, unique
// identifiers, identifier round trips, a description, and that supertypes() matches conformance
// both ways.
TEST(UTTypeTest, EveryTypeConformsToItemAndToItselfAndRoundTripsItsIdentifier) {
  std::unordered_set<std::string> seen;
  for (const auto& get : everyWellKnownType()) {
    const UTType& t = get();
    SCOPED_TRACE(t.identifier());
    EXPECT_TRUE(t.conforms(UTType::item()));
    EXPECT_TRUE(t.conforms(t));
    EXPECT_TRUE(t.isDeclared());
    EXPECT_FALSE(t.isDynamic());
    // insert returns false in its second member for an identifier already seen, so two accessors
    // sharing an identifier fail here.
    EXPECT_TRUE(seen.insert(t.identifier()).second) << "two accessors share an identifier";
    ASSERT_TRUE(UTType::fromIdentifier(t.identifier()).has_value());
    EXPECT_EQ(*UTType::fromIdentifier(t.identifier()), t);
    EXPECT_TRUE(t.localizedDescription().has_value());
    // Supertypes are exactly the types it conforms to, without itself.
    for (const UTType& s : t.supertypes()) {
      EXPECT_NE(s, t);
      EXPECT_TRUE(t.conforms(s)) << s.identifier();
    }
    // The other direction: every other listed type that t conforms to must appear among its
    // supertypes, so, within this list, supertypes is exactly the set conformed to.
    for (const auto& other : everyWellKnownType()) {
      const UTType& o = other();
      if (o == t) continue;
      const auto supers = t.supertypes();
      const bool listed = std::find(supers.begin(), supers.end(), o) != supers.end();
      EXPECT_EQ(listed, t.conforms(o)) << o.identifier();
    }
  }
  // An unknown extension gives a dynamic type, which must also conform to item.
  EXPECT_TRUE(UTType::fromFilenameExtension("qqq")->conforms(UTType::item()));
}

// For each a conforming to b and b conforming to c, a must conform to c; the innermost loop runs
// only for pairs where a conforms to b.
TEST(UTTypeTest, ConformanceIsTransitive) {
  // Built once, so the accessor list is not rebuilt for each of the nested iterations.
  const auto all = everyWellKnownType();
  for (const auto& a : all) {
    for (const auto& b : all) {
      if (!a().conforms(b())) continue;
      for (const auto& c : all) {
        if (b().conforms(c())) {
          EXPECT_TRUE(a().conforms(c())) << a().identifier() << " " << b().identifier() << " " << c().identifier();
        }
      }
    }
  }
}

// Lookup ignores case ("PUBLIC.JSON" finds json), rejects unknown names and a "dyn." with nothing
// after it, and lower-cases a dynamic identifier so it equals the type from the same extension.
TEST(UTTypeTest, FromIdentifier) {
  EXPECT_EQ(UTType::fromIdentifier("public.yaml"), UTType::yaml());
  EXPECT_EQ(UTType::fromIdentifier("net.daringfireball.markdown"), UTType::markdown());
  EXPECT_EQ(UTType::fromIdentifier("org.openxmlformats.wordprocessingml.document"), UTType::docx());
  EXPECT_EQ(UTType::fromIdentifier("com.drevalon.report"), UTType::drevalonReport());
  EXPECT_EQ(UTType::fromIdentifier("PUBLIC.JSON"), UTType::json());
  // The preferred extension of jpeg is "jpeg", the first of its list, not "jpg".
  EXPECT_EQ(UTType::fromIdentifier("public.jpeg")->preferredFilenameExtension(), "jpeg");
  EXPECT_FALSE(UTType::fromIdentifier("").has_value());
  EXPECT_FALSE(UTType::fromIdentifier("public.no-such-type").has_value());
  EXPECT_FALSE(UTType::fromIdentifier("dyn.").has_value());
  // The string is 13 bytes, "public.json" plus a zero byte and "x"; it must be refused rather than
  // read as the 11 bytes before the zero.
  EXPECT_FALSE(UTType::fromIdentifier(std::string("public.json\0x", 13)).has_value());

  std::optional<UTType> dyn = UTType::fromIdentifier("dyn.ABC");
  ASSERT_TRUE(dyn.has_value());
  EXPECT_EQ(dyn->identifier(), "dyn.abc");
  EXPECT_TRUE(dyn->isDynamic());
  EXPECT_EQ(*dyn, *UTType::fromFilenameExtension("abc"));
}

// The optional second argument asks for a type that conforms to it: "app" gives applicationBundle
// only when a directory is asked for. A dynamic type conforms only to item, data and itself, so an
// unknown extension yields one only where the request is item or data.
TEST(UTTypeTest, FromFilenameExtension) {
  EXPECT_EQ(UTType::fromFilenameExtension("yaml"), UTType::yaml());
  EXPECT_EQ(UTType::fromFilenameExtension("YML"), UTType::yaml());
  EXPECT_EQ(UTType::fromFilenameExtension("md"), UTType::markdown());
  EXPECT_EQ(UTType::fromFilenameExtension("md", UTType::text()), UTType::markdown());
  // With directory requested, "app" reaches applicationBundle and "framework" the generic bundle,
  // as the folder test above expects.
  EXPECT_EQ(UTType::fromFilenameExtension("app", UTType::directory()), UTType::applicationBundle());
  EXPECT_EQ(UTType::fromFilenameExtension("framework", UTType::directory()), UTType::bundle());
  EXPECT_EQ(UTType::fromFilenameExtension("png", UTType::item()), UTType::png());
  EXPECT_FALSE(UTType::fromFilenameExtension("").has_value());
  // A known extension whose type does not conform to the requested one.
  EXPECT_FALSE(UTType::fromFilenameExtension("txt", UTType::image()).has_value());
  // An unknown extension gives a dynamic type only where a dynamic type can conform.
  EXPECT_FALSE(UTType::fromFilenameExtension("zzz", UTType::directory()).has_value());
  EXPECT_FALSE(UTType::fromFilenameExtension("zzz", UTType::text()).has_value());
  EXPECT_EQ(UTType::fromFilenameExtension("zzz", UTType::item())->identifier(), "dyn.zzz");
  // A package extension asked for as data is unknown data.
  EXPECT_EQ(UTType::fromFilenameExtension("app")->identifier(), "dyn.app");
}

// A dynamic type keeps the lower-cased extension as its identifier suffix and only extension, has
// no description, and sits directly under item and data, in that order.
TEST(UTTypeTest, DynamicTypes) {
  UTType a = *UTType::fromFilenameExtension("Foo");
  UTType b = *UTType::fromFilenameExtension("bar");
  EXPECT_EQ(a.identifier(), "dyn.foo");
  EXPECT_TRUE(a.isDynamic());
  EXPECT_FALSE(a.isDeclared());
  EXPECT_FALSE(a.localizedDescription().has_value());
  EXPECT_EQ(a.preferredFilenameExtension(), "foo");
  EXPECT_EQ(a.filenameExtensions(), std::vector<std::string>{"foo"});
  EXPECT_TRUE(a.conforms(UTType::data()));
  EXPECT_TRUE(a.conforms(UTType::item()));
  EXPECT_TRUE(a.conforms(a));
  EXPECT_FALSE(a.conforms(b));
  EXPECT_FALSE(a.conforms(UTType::content()));
  EXPECT_FALSE(UTType::data().conforms(a));
  // Types from two unknown extensions are distinct, so a dynamic type conforms to neither another
  // dynamic type nor content.
  EXPECT_NE(a, b);  // two unknown extensions are two different types
  ASSERT_EQ(a.supertypes().size(), 2u);
  EXPECT_EQ(a.supertypes()[0], UTType::item());
  EXPECT_EQ(a.supertypes()[1], UTType::data());
}

// Concrete types carry descriptions and an ordered extension list whose first entry is the
// preferred one; an abstract type such as image has neither.
TEST(UTTypeTest, DescriptionsAndExtensions) {
  EXPECT_EQ(UTType::png().localizedDescription(), "PNG image");
  EXPECT_EQ(UTType::pdf().localizedDescription(), "PDF document");
  EXPECT_EQ(UTType::jpeg().preferredFilenameExtension(), "jpeg");
  EXPECT_EQ(UTType::jpeg().filenameExtensions(), (std::vector<std::string>{"jpeg", "jpg", "jpe"}));
  EXPECT_EQ(UTType::drevalonReport().preferredFilenameExtension(), "drevalon");
  EXPECT_EQ(UTType::heic().preferredFilenameExtension(), "heic");
  EXPECT_FALSE(UTType::image().preferredFilenameExtension().has_value());
  EXPECT_TRUE(UTType::image().filenameExtensions().empty());
}

// Five values but two distinct types: json reached three ways and "dyn.q1" reached twice, so
// equality and the hash agree across the ways a type is obtained.
TEST(UTTypeTest, EqualityHashingAndDefault) {
  std::unordered_set<UTType> set{UTType::json(), *UTType::fromIdentifier("public.json"),
                                 *UTType::fromFilenameExtension("json"), *UTType::fromFilenameExtension("q1"),
                                 *UTType::fromIdentifier("dyn.q1")};
  EXPECT_EQ(set.size(), 2u);
  // A default-constructed UTType equals data.
  EXPECT_EQ(UTType(), UTType::data());
  UTType copy = UTType::png();
  copy = UTType::gif();
  EXPECT_EQ(copy, UTType::gif());
}

// Eight threads call the ipa and zip accessors at the same time and compare results; each thread
// writes only its own slot of the presized vector, and join completes before the slots are read.
TEST(UTTypeTest, WellKnownTypesAreSafeToBuildFromManyThreads) {
  std::vector<std::thread> threads;
  std::vector<std::string> seen(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([i, &seen] {
      seen[static_cast<std::size_t>(i)] = UTType::ipa().identifier() + (UTType::ipa().conforms(UTType::zip()) ? "+" : "-");
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s, "com.apple.itunes.ipa+");
}

// The comparators of the assembled engine, in registration order, reduced to what the
// content types decide: the registry ranks by distance (0 equal, 1 conforming), then
// priority, then match confidence, then registration order. The confidence answers
// below stand in for those comparators that look inside the files.
enum class Confidence { no = 0, generic = 1, supported = 2, specialized = 3 };
// A model of one registered comparator: the types it accepts, a priority, and a confidence
// function that stands for looking inside the pair.
struct FakeComparator {
  std::string id;
  std::vector<UTType> types;
  int priority;
  std::function<Confidence(const UTType&, const UTType&)> confidence;
};

// Gives 0 when t equals an accepted type, 1 when it only conforms to one, nothing otherwise; an
// exact match returns at once even after an earlier conforming entry, so png against {image} gives
// 1 and image against {image} gives 0.
std::optional<int> distance(const UTType& t, const std::vector<UTType>& types) {
  bool fits = false;
  for (const UTType& s : types) {
    if (t == s) return 0;
    if (t.conforms(s)) fits = true;
  }
  return fits ? std::optional<int>(1) : std::nullopt;
}

// Skips comparators that either side does not fit or whose confidence is no, takes the worse of
// the two distances, and prefers lower distance, then higher priority, then higher confidence. The
// comparisons are strict, so a full tie keeps the earlier comparator, which is the registration
// order. For a.json against b.txt, text and json fail to fit one side, and document (distance 1,
// priority -10) beats generic (distance 1, priority -100).
std::string choose(const std::vector<FakeComparator>& comparators, const UTType& a, const UTType& b) {
  const FakeComparator* best = nullptr;
  int bestDistance = 0;
  Confidence bestConfidence = Confidence::no;
  for (const FakeComparator& c : comparators) {
    auto da = distance(a, c.types);
    if (!da) continue;
    auto db = distance(b, c.types);
    if (!db) continue;
    Confidence conf = c.confidence(a, b);
    if (conf == Confidence::no) continue;
    int d = std::max(*da, *db);
    if (best == nullptr || d < bestDistance || (d == bestDistance && c.priority > best->priority) ||
        (d == bestDistance && c.priority == best->priority && conf > bestConfidence)) {
      best = &c;
      bestDistance = d;
      bestConfidence = conf;
    }
  }
  return best ? best->id : "generic";
}

TEST(UTTypeTest, RepresentativePairsReachTheIntendedComparator) {
  // Confidence for comparators that accept any pair whose types fit.
  auto supported = [](const UTType&, const UTType&) { return Confidence::supported; };
  // Stand-ins for comparators that read the files: a .ipa holds Payload/*.app, a .sqlite
  // file starts with the SQLite header.
  auto ipa = [](const UTType& a, const UTType& b) {
    return a == UTType::ipa() && b == UTType::ipa() ? Confidence::specialized : Confidence::no;
  };
  auto sqlite = [](const UTType& a, const UTType& b) {
    return a == UTType::sqliteDatabase() && b == UTType::sqliteDatabase() ? Confidence::specialized
                                                                           : Confidence::no;
  };
  // Types a document comparator could extract text from: PDF, DOCX or any text.
  auto extractable = [](const UTType& t) {
    return t.conforms(UTType::pdf()) || t.conforms(UTType::docx()) || t.conforms(UTType::text());
  };
  // Equal types are refused so that a same-format pair goes to that format's own comparator rather
  // than to document.
  auto document = [&](const UTType& a, const UTType& b) {
    if (a == b) return Confidence::no;
    return extractable(a) && extractable(b) ? Confidence::generic : Confidence::no;
  };
  // Entries for yaml and markdown list one type twice, obtained by identifier and by extension;
  // since distance compares with ==, both lookups must give the same type. The sqlite entry
  // accepts data, but its confidence refuses anything but two SQLite databases.
  const std::vector<FakeComparator> engine = {
      {"text", {UTType::plainText()}, 0, supported},
      {"json", {UTType::json()}, 10, supported},
      {"plist", {UTType::propertyList()}, 10, supported},
      {"image", {UTType::image()}, 0, supported},
      {"pdf", {UTType::pdf()}, 10, supported},
      {"folder", {UTType::folder(), UTType::directory()}, 10, supported},
      {"table", {UTType::commaSeparatedText(), UTType::tabSeparatedText()}, 10, supported},
      {"xml", {UTType::xml()}, 5, supported},
      {"yaml", {*UTType::fromIdentifier("public.yaml"), *UTType::fromFilenameExtension("yaml")}, 10, supported},
      {"markdown",
       {*UTType::fromIdentifier("net.daringfireball.markdown"), *UTType::fromFilenameExtension("md")},
       10,
       supported},
      {"archive", {UTType::zip()}, 5, supported},
      {"sqlite", {UTType::data(), UTType::database()}, 5, sqlite},
      {"ipa", {UTType::zip()}, 20, ipa},
      {"app", {UTType::applicationBundle(), UTType::bundle()}, 20, supported},
      {"movie", {UTType::movie(), UTType::video(), UTType::quickTimeMovie(), UTType::mpeg4Movie()}, 5, supported},
      {"document", {UTType::pdf(), UTType::text(), UTType::docx()}, -10, document},
      {"dmg", {UTType::diskImage()}, 10, supported},
      {"generic", {UTType::item()}, -100, supported},
  };

  // The folders are made up front because forPath on a missing name throws; the files are written
  // lazily in the loop.
  TempDir dir;
  dir.folder("plain");
  dir.folder("Other");
  dir.folder("Tool.app");
  dir.folder("Tool2.app");
  dir.folder("Kit.framework");
  struct Case {
    const char* a;
    const char* b;
    const char* comparator;
  };
  const std::vector<Case> cases = {
      {"a.txt", "b.txt", "text"},
      {"a.txt", "b.md", "text"},
      {"a.md", "b.md", "markdown"},
      {"a.json", "b.json", "json"},
      {"a.drevalon", "b.drevalon", "generic"},
      {"a.json", "b.txt", "document"},
      {"a.plist", "b.plist", "plist"},
      {"a.yaml", "b.yml", "yaml"},
      {"a.xml", "b.xml", "xml"},
      {"a.csv", "b.csv", "table"},
      {"a.csv", "b.tsv", "table"},
      {"a.png", "b.png", "image"},
      {"a.png", "b.jpg", "image"},
      {"a.heic", "b.jpg", "image"},
      {"a.png", "b.pdf", "generic"},
      {"a.pdf", "b.pdf", "pdf"},
      {"a.pdf", "b.docx", "document"},
      {"a.pdf", "b.txt", "document"},
      {"a.docx", "b.docx", "archive"},
      {"a.zip", "b.zip", "archive"},
      {"a.ipa", "b.ipa", "ipa"},
      {"a.ipa", "b.zip", "archive"},
      {"a.sqlite", "b.db", "sqlite"},
      {"a.dmg", "b.dmg", "dmg"},
      {"a.mov", "b.mp4", "movie"},
      {"a.mp4", "b.mp4", "movie"},
      {"a.xyz", "b.xyz", "generic"},
      {"a.xyz", "noext", "generic"},
      {"plain", "Other", "folder"},
      {"Tool.app", "Tool2.app", "app"},
      {"Tool.app", "Kit.framework", "app"},
      {"plain", "Tool.app", "folder"},
      {"plain", "a.txt", "generic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    // Names recur across cases, so each file is written once, and the existence check keeps the
    // folders made above from being replaced by files.
    for (const char* name : {c.a, c.b}) {
      // Bytes that are no text: the names our table does not know stay unknown.
      if (!fs::exists(dir.path() / name)) dir.file(name, kBinary);
    }
    // The real forPath runs on every file, so these cases also check the types that reach choose;
    // a.docx against b.docx reaches archive because docx conforms to zip and document refuses
    // equal types.
    UTType ta = UTType::forPath(dir.path() / c.a);
    UTType tb = UTType::forPath(dir.path() / c.b);
    EXPECT_EQ(choose(engine, ta, tb), c.comparator);
  }
}

}  // namespace
}  // namespace drevalon
