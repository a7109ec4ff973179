// The folder module's failures read in the comparison's language: the reason, the item's path and
// the side it belongs to.
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "core/drevalon_error.h"
#include "core/localization.h"
#include "folder/folder_comparator.h"
#include "folder/folder_reader.h"
#include "folder/internal/content_digest.h"
#include "folder/internal/error_text.h"
#include "folder/internal/folder_bundle.h"
#include "folder_fixture.h"

namespace drevalon {
namespace {

using folder_test::writeFile;

// Builds on the two-folder fixture, whose a(), b(), dir and recorded members the failures below
// use.
class FolderErrorTextTest : public folder_test::TwoFoldersTest {
 protected:
  // The text of the error `fail` throws under the comparison language `language`.
  static std::string textIn(const char* language, const std::function<void()>& fail) {
    // The locale is set before fail runs because the text is built when the error is thrown; "(no
    // error)" stays if nothing is thrown so the mismatch shows, and any exception other than
    // DrevalonError escapes and fails the test.
    DrevalonLocale::setCurrent(Locale(language));
    std::string text = "(no error)";
    try {
      fail();
    } catch (const DrevalonError& e) {
      text = e.what();
    }
    // English is restored after each call so the next case starts from a known locale.
    DrevalonLocale::setCurrent(Locale("en"));
    return text;
  }
};

TEST_F(FolderErrorTextTest, EveryFailureReadsInTheComparisonLanguage) {
  // After the listing: one file shrinks, one whose name holds a line break shrinks, one goes away,
  // and one is replaced by a FIFO in a tree that does not know its items' identity.
  writeFile(a(), "v.txt", "vanishing");
  writeFile(b(), "s.txt", "shrinking");
  writeFile(b(), "line\nbreak.txt", "shrinking");
  writeFile(b(), "f.txt", "fifo");
  const FolderTree treeA = FolderReader().read(a(), {});
  FolderTree treeB = FolderReader().read(b(), {});
  // The reference points into treeB, so the fifo lambda below sees these zeroed fields.
  FolderEntry& fifo = treeB.entries.at("f.txt");
  fifo.device = 0;
  fifo.inode = 0;
  // All edits come after both listings, so each tree still records the old sizes and kinds.
  std::filesystem::remove(a() / "v.txt");
  std::filesystem::resize_file(b() / "s.txt", 3);
  std::filesystem::resize_file(b() / "line\nbreak.txt", 3);
  std::filesystem::remove(b() / "f.txt");
  // The FIFO takes the path the listed regular file had.
  ASSERT_EQ(::mkfifo((b() / "f.txt").c_str(), 0600), 0);

  const std::string A = a().string();
  const std::string B = b().string();
  // Each entry raises one failure: stale entries through contentDigest, EIO through throwFileError
  // with or without a path, and a Before folder that does not exist through a full comparison.
  const std::map<std::string, std::function<void()>> failures = {
      {"changed", [&] { folder_internal::contentDigest(treeB, treeB.entries.at("s.txt"), "After"); }},
      {"line break", [&] { folder_internal::contentDigest(treeB, treeB.entries.at("line\nbreak.txt"), "After"); }},
      {"gone", [&] { folder_internal::contentDigest(treeA, treeA.entries.at("v.txt"), "Before"); }},
      {"fifo", [&] { folder_internal::contentDigest(treeB, fifo, "After"); }},
      {"disk", [&] { folder_internal::throwFileError(std::error_code(EIO, std::generic_category()), b() / "d.txt", "After"); }},
      {"no path", [&] { folder_internal::throwFileError(std::error_code(EIO, std::generic_category()), {}, "Before"); }},
      {"folder", [&] {
         const ComparisonPair pair(
             ComparisonItem(UUID::random(), ComparisonItem::Source::url(dir.path() / "missing"), UTType::folder(), "missing"),
             ComparisonItem(UUID::random(), ComparisonItem::Source::url(b()), UTType::folder(), "B"));
         FolderComparator().compare(pair, folder_test::recordingContext(recorded));
       }},
  };
  struct Case {
    const char* failure;
    const char* language;
    std::string text;
  };
  // The expected texts show the side word translated too, the Arabic wording quoting the path, and
  // the line break in a name written as backslash-n.
  const std::vector<Case> cases = {
      {"changed", "en", B + "/s.txt changed while it was being compared (After)"},
      {"changed", "de", B + "/s.txt hat sich während des Vergleichs geändert (Nachher)"},
      {"changed", "ar", "تغيّر “" + B + "/s.txt” أثناء مقارنته (بعد)"},
      {"line break", "de", B + "/line\\nbreak.txt hat sich während des Vergleichs geändert (Nachher)"},
      {"gone", "en", "No such file: " + A + "/v.txt (Before)"},
      {"gone", "de", "Datei nicht gefunden: " + A + "/v.txt (Vorher)"},
      {"fifo", "en", B + "/f.txt is not a regular file (After)"},
      {"fifo", "de", B + "/f.txt ist keine reguläre Datei (Nachher)"},
      // A reason with no wording of its own comes from the system-reason table, not the C library.
      {"disk", "en", "Cannot read " + B + "/d.txt: The disk reported a read error (After)"},
      {"disk", "de", B + "/d.txt kann nicht gelesen werden: Der Datenträger meldete einen Lesefehler (Nachher)"},
      {"no path", "de", "Der Datenträger meldete einen Lesefehler (Vorher)"},
      {"folder", "en", "Cannot enumerate missing (Before)"},
      {"folder", "de", "Der Inhalt von missing kann nicht aufgelistet werden (Vorher)"},
      {"folder", "ar", "تتعذّر قراءة محتويات المجلد “missing” (قبل)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textIn(c.language, failures.at(c.failure)), c.text) << c.failure << ", " << c.language;
  }
}

// Each failure text has its own wording in every language, and takes the item in exactly once.
TEST_F(FolderErrorTextTest, EveryLanguageTranslatesEveryFailureTextWithItsItem) {
  // English fallbacks, each with one %@ for the item.
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"folder.error.cannotEnumerate", "Cannot enumerate %@"},
      {"folder.error.changed", "%@ changed while it was being compared"},
      {"folder.error.notRegularFile", "%@ is not a regular file"},
      {"folder.error.before", "%@ (Before)"},
      {"folder.error.after", "%@ (After)"},
  };
  // A marker found by plain search, so its position shows where the item was substituted.
  const std::string item = "<item>";
  for (const char* language : {"ar", "bn", "de", "es", "fr", "hi", "id", "ja", "ko", "pt", "ru", "tr", "ur", "zh-Hans"}) {
    DrevalonLocale::setCurrent(Locale(language));
    for (const auto& [key, english] : keys) {
      const std::string text = drevalonLocalized(folder_bundle::resource(key, english, {item}));
      const std::size_t at = text.find(item);
      EXPECT_NE(at, std::string::npos) << language << " " << key << ": " << text;
      // Searching again past the first hit shows the item appears only once.
      EXPECT_EQ(text.find(item, at + 1), std::string::npos) << language << " " << key << ": " << text;
      // Putting %@ back where the item sits rebuilds the template; if that equals the English one,
      // the language fell back to English.
      EXPECT_NE(text.substr(0, at) + "%@" + text.substr(at + item.size()), english) << language << " " << key;
      // No % left means no placeholder stayed unsubstituted.
      EXPECT_EQ(text.find('%'), std::string::npos) << language << " " << key << ": " << text;
    }
  }
}

}  // namespace
}  // namespace drevalon
