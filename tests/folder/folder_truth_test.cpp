// What a folder result may claim: the reason an identical result gives, a file that became a
// folder, contents compared in deep mode whatever the dates, folders that could not be listed,
// paths deeper than PATH_MAX, large files left unread in quick mode, and names of one NFC form.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "core/drevalon_error.h"
#include "core/explanation.h"
#include "core/localization.h"
#include "folder/folder_comparator.h"
#include "folder/folder_rules.h"
#include "folder/internal/content_digest.h"
#include "folder/internal/folder_bundle.h"
#include "folder/internal/open_below.h"
#include "folder_fixture.h"

namespace drevalon {
namespace {

using folder_test::describe;
using folder_test::setTime;
using folder_test::writeFile;
using folder_test::writeSparse;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

constexpr auto kQuick = ComparisonOptions::Depth::quick;
constexpr auto kDeep = ComparisonOptions::Depth::deep;

class FolderTruthTest : public folder_test::TwoFoldersTest {
 protected:
  CompareResult compare(ComparisonOptions::Depth depth = kQuick) {
    return TwoFoldersTest::compare(folder_test::withDepth(depth));
  }
};

// Package managers give every file one date: equal size and date must not hide an edit in deep
// mode, nor in quick mode when every file carries that one date. Where quick mode does take a pair
// as unchanged for its size and date, it says how many it did not read and leaves the result
// incomplete, so that a deep comparison is offered; it never claims equal bytes.
TEST_F(FolderTruthTest, QuickModeReadsPairsWhoseOneDateProvesNothingAndSaysWhatItDidNotRead) {
  constexpr long kOneDate = 499'162'500;  // the date a package build gives every file
  struct Case {
    const char* name;
    bool oneDate;      // every file on both sides carries kOneDate
    bool withAdded;    // After also has files of its own
    std::vector<std::string> quickChanges;
    bool quickTruncated;
    std::vector<std::string> quickReasons;
  };
  const std::vector<Case> cases{
      {"one date everywhere", true, true,
       {"folder.fileAdded lib/new-1.js", "folder.fileAdded lib/new-2.js", "folder.fileModified lib/edit-1.js",
        "folder.fileModified lib/edit-2.js", "folder.fileModified lib/edit-3.js"},
       false,
       {"Added lib/new-1.js.", "Added lib/new-2.js.", "Changed lib/edit-1.js.", "Changed lib/edit-2.js."}},
      {"one date, nothing else changed", true, false,
       {"folder.fileModified lib/edit-1.js", "folder.fileModified lib/edit-2.js", "folder.fileModified lib/edit-3.js"},
       false,
       {"Changed lib/edit-1.js.", "Changed lib/edit-2.js.", "Changed lib/edit-3.js."}},
      {"dates differ between files", false, true,
       {"folder.filesNotRead 4", "folder.fileAdded lib/new-1.js", "folder.fileAdded lib/new-2.js"},
       true,
       {"4 file(s) of equal size and date were not read; a deep comparison reads them.", "Added lib/new-1.js.",
        "Added lib/new-2.js."}},
      {"dates differ, nothing else seen", false, false,
       {},
       true,
       {"Every file matches in size and modification date; 4 file(s) of equal size and date were not read; a deep "
        "comparison reads them."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(a());
    std::filesystem::remove_all(b());
    std::filesystem::create_directories(a());
    std::filesystem::create_directories(b());
    // Three edits that keep the size, and one file kept; without one date, the kept file has a
    // date of its own, the same on both sides.
    for (const char* name : {"lib/edit-1.js", "lib/edit-2.js", "lib/edit-3.js"}) {
      writeFile(a(), name, "module.exports = 1;", kOneDate);
      writeFile(b(), name, "module.exports = 2;", kOneDate);
    }
    const long keptDate = c.oneDate ? kOneDate : kOneDate + 60;
    writeFile(a(), "package.json", "{}", keptDate);
    writeFile(b(), "package.json", "{}", keptDate);
    if (c.withAdded) {
      writeFile(b(), "lib/new-1.js", "a", kOneDate);
      writeFile(b(), "lib/new-2.js", "b", kOneDate);
    }

    const CompareResult quick = compare(kQuick);
    EXPECT_EQ(quick.identical, c.quickChanges.empty());
    EXPECT_EQ(describe(quick.changes), c.quickChanges);
    EXPECT_EQ(quick.truncated, c.quickTruncated);
    EXPECT_EQ(reasons(quick), c.quickReasons);

    // Deep mode reads every pair and finds the three edits, whatever the dates.
    const CompareResult deep = compare(kDeep);
    EXPECT_FALSE(deep.truncated);
    std::vector<std::string> modified;
    for (const std::string& change : describe(deep.changes)) {
      if (change.starts_with("folder.fileModified")) modified.push_back(change);
    }
    EXPECT_THAT(modified, ElementsAre("folder.fileModified lib/edit-1.js", "folder.fileModified lib/edit-2.js",
                                      "folder.fileModified lib/edit-3.js"));
  }

  // Read in full, equal pairs are equal byte for byte.
  std::filesystem::remove_all(b());
  std::filesystem::copy(a(), b(), std::filesystem::copy_options::recursive);
  for (const char* name : {"lib/edit-1.js", "lib/edit-2.js", "lib/edit-3.js"}) setTime(b() / name, kOneDate + 1);
  setTime(b() / "package.json", kOneDate + 60);
  const CompareResult deepSame = compare(kDeep);
  EXPECT_TRUE(deepSame.identical);
  EXPECT_FALSE(deepSame.truncated);
  EXPECT_THAT(reasons(deepSame), ElementsAre("Every file's contents match byte for byte."));
}

// Hidden items and ignored names are left out of the comparison; an identical result says which
// kinds were not compared, and a hidden item found on one side only is named.
TEST_F(FolderTruthTest, HiddenAndIgnoredItemsAreNeverBehindByteForByte) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&, const std::filesystem::path&)> make;
    bool identical;
    std::vector<std::string> changes;
    std::vector<std::string> deepReasons;
    std::string headline;
  };
  const auto both = [](const std::filesystem::path& a, const std::filesystem::path& b, const std::string& path,
                       const std::string& before, const std::string& after) {
    writeFile(a, path, before);
    writeFile(b, path, after);
  };
  const std::vector<Case> cases{
      {"an added .env",
       [&](auto a, auto b) {
         both(a, b, "app.js", "x", "x");
         writeFile(b, ".env", "SECRET=1");
       },
       false,
       {"folder.hiddenItem .env"},
       {"Hidden item .env is only in the After folder; hidden items were not compared."},
       "The folder changed: 1 item(s) added."},
      {"a removed hidden folder",
       [&](auto a, auto b) {
         both(a, b, "app.js", "x", "x");
         writeFile(a, ".cache/blob", "x");
       },
       false,
       {"folder.hiddenItem .cache"},
       {"Hidden item .cache is only in the Before folder; hidden items were not compared."},
       "The folder changed: 1 item(s) removed."},
      {"a changed .ssh/authorized_keys",
       [&](auto a, auto b) {
         both(a, b, "app.js", "x", "x");
         both(a, b, ".ssh/authorized_keys", "ssh-ed25519 AAAA one", "ssh-ed25519 AAAA two");
       },
       true,
       {},
       {"Every file's contents match byte for byte. Hidden files were not compared."},
       "The items are identical."},
      {"an added desktop.ini",
       [&](auto a, auto b) {
         both(a, b, "app.js", "x", "x");
         writeFile(b, "desktop.ini", "[.ShellClassInfo]");
       },
       true,
       {},
       {"Every file's contents match byte for byte. Items named desktop.ini were not compared."},
       "The items are identical."},
      {"hidden and ignored",
       [&](auto a, auto b) {
         both(a, b, ".npmrc", "a", "b");
         writeFile(a, "Thumbs.db", "x");
         writeFile(b, "desktop.ini", "x");
       },
       true,
       {},
       {"Every file's contents match byte for byte. Hidden files and items named Thumbs.db and desktop.ini were not "
        "compared."},
       "The items are identical."},
      {"nothing left out", [&](auto a, auto b) { both(a, b, "app.js", "x", "x"); }, true, {},
       {"Every file's contents match byte for byte."}, "The items are identical."},
  };
  ExplanationRuleBook book = ExplanationRuleBook::core();
  book.add(FolderRules::all(), FolderComparator::staticID());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(a());
    std::filesystem::remove_all(b());
    std::filesystem::create_directories(a());
    std::filesystem::create_directories(b());
    c.make(a(), b());
    for (const auto depth : {kQuick, kDeep}) {
      const CompareResult r = compare(depth);
      EXPECT_EQ(r.identical, c.identical);
      EXPECT_EQ(describe(r.changes), c.changes);
      if (depth == kDeep) {
        EXPECT_EQ(reasons(r), c.deepReasons);
      }
      for (const std::string& reason : reasons(r)) EXPECT_EQ(reason.find("byte for byte.") == std::string::npos, !c.identical);
      EXPECT_EQ(drevalonLocalized(ExplanationEngine(book).verdict(r).headline), c.headline);
    }
  }
}

TEST_F(FolderTruthTest, AFileThatBecameAFolderIsARemovalAndAnAddition) {
  struct Case {
    const char* name;
    bool fileBefore;
  };
  for (const Case c : {Case{"file to folder", true}, Case{"folder to file", false}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(a());
    std::filesystem::remove_all(b());
    std::filesystem::create_directories(c.fileBefore ? b() / "x" : a() / "x");
    writeFile(c.fileBefore ? a() : b(), "x", "fourteen bytes");
    for (const auto depth : {kQuick, kDeep}) {
      const CompareResult r = compare(depth);
      EXPECT_FALSE(r.identical);
      if (c.fileBefore) {
        EXPECT_THAT(describe(r.changes), ElementsAre("folder.fileAdded x/", "folder.fileRemoved x"));
        EXPECT_THAT(describe(*r.payloadAs<FolderDiffPayload>()), ElementsAre("added x/", "removed x"));
      } else {
        EXPECT_THAT(describe(r.changes), ElementsAre("folder.fileRemoved x/", "folder.fileAdded x"));
        EXPECT_THAT(describe(*r.payloadAs<FolderDiffPayload>()), ElementsAre("removed x/", "added x"));
      }
    }
  }
}

// Runs `body` in a child process that cannot read past permissions even when the tests run as the
// superuser, and returns what it printed. That child may not be able to enter the build folder (a
// clone in a home other users cannot enter), so the texts of the folder and core bundles in
// `language` are read here first, into the bundles it inherits.
std::string runUnprivileged(const std::function<std::string()>& body, const char* language = "en") {
  DrevalonLocale::setCurrent(Locale(language));
  drevalonLocalized(folder_bundle::resource("folder.error.after", "%@ (After)", {std::string("x")}));
  drevalonLocalized(coreResource("core.error.permissionDenied", "Permission denied: %@", {std::string("x")}));
  DrevalonLocale::resetForTesting();
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    std::string out;
    try {
      out = body();
    } catch (const std::exception& e) {
      out = std::string("error: ") + e.what();
    }
    const ssize_t written = ::write(fds[1], out.data(), out.size());
    ::_exit(written == static_cast<ssize_t>(out.size()) ? 0 : 3);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

TEST_F(FolderTruthTest, NothingBelowAnUnreadableFolderIsAddedOrRemoved) {
  for (const bool beforeUnreadable : {false, true}) {
    SCOPED_TRACE(beforeUnreadable ? "Before unreadable" : "After unreadable");
    std::filesystem::remove_all(a());
    std::filesystem::remove_all(b());
    writeFile(a(), "sub/one.txt", "one");
    writeFile(a(), "sub/deeper/two.txt", "two");
    writeFile(a(), "kept.txt", "kept");
    writeFile(b(), "sub/one.txt", "one");
    writeFile(b(), "sub/deeper/two.txt", "two");
    writeFile(b(), "kept.txt", "kept");
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    const std::filesystem::path locked = (beforeUnreadable ? a() : b()) / "sub";
    ::chmod(locked.c_str(), 0);
    const std::string seen = runUnprivileged([&] {
      const CompareResult r = compare();
      std::string out = r.identical ? "identical" : "differ";
      out += r.truncated ? " truncated" : " complete";
      for (const std::string& c : describe(r.changes)) out += " | " + c;
      out += " | " + reasons(r).at(0);
      return out;
    });
    ::chmod(locked.c_str(), 0755);
    EXPECT_EQ(seen,
              "differ truncated | folder.folderUnreadable sub | Could not read the folder sub; what it holds was not "
              "compared.");
  }
  // Read as it is, the same pair is identical.
  EXPECT_TRUE(compare().identical);
}

// One item that cannot be read ends the comparison; the error names the item and its side, with
// control characters in its name escaped so the text stays one line.
TEST_F(FolderTruthTest, AnUnreadableItemFailsNamingItAndItsSide) {
  struct Case {
    const char* name;
    bool before;
    std::string file;       // the file made unreadable, or empty for the side's folder itself
    std::string expected;   // with <A> and <B> for the two folders' paths
    const char* language = "en";
  };
  const std::vector<Case> cases{
      {"file, After", false, "secret.txt", "error: Permission denied: <B>/secret.txt (After)"},
      {"file, Before", true, "secret.txt", "error: Permission denied: <A>/secret.txt (Before)"},
      {"control characters", false, "line\nbreak\x1b[31m.txt", "error: Permission denied: <B>/line\\nbreak\\x1B[31m.txt (After)"},
      {"folder, After", false, "", "error: Cannot enumerate B (After)"},
      // In the comparison's language, the side too.
      {"file, After, German", false, "secret.txt", "error: Zugriff verweigert: <B>/secret.txt (Nachher)", "de"},
      {"folder, Before, German", true, "", "error: Der Inhalt von A kann nicht aufgelistet werden (Vorher)", "de"},
      {"folder, After, Arabic", false, "", "error: تتعذّر قراءة محتويات المجلد “B” (بعد)", "ar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(a());
    std::filesystem::remove_all(b());
    const std::string file = c.file.empty() ? std::string("secret.txt") : c.file;
    writeFile(a(), file, "before", 1'700'000'000);
    writeFile(b(), file, "after!", 1'700'000'100);
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    const std::filesystem::path locked = c.file.empty() ? (c.before ? a() : b()) : (c.before ? a() : b()) / file;
    ::chmod(locked.c_str(), 0);
    const std::string seen = runUnprivileged([&] {
      DrevalonLocale::setCurrent(Locale(c.language));
      compare();
      return std::string("compared");
    }, c.language);
    ::chmod(locked.c_str(), 0755);
    std::string expected = c.expected;
    for (const auto& [mark, path] : {std::pair{std::string("<A>"), a()}, std::pair{std::string("<B>"), b()}}) {
      if (const std::size_t at = expected.find(mark); at != std::string::npos) expected.replace(at, mark.size(), path.string());
    }
    EXPECT_EQ(seen, expected);
  }
}

TEST_F(FolderTruthTest, APathBeyondPathMaxIsReadAndItsMovedFileIsPaired) {
  const std::string component(200, 'd');
  const int levels = PATH_MAX / 200 + 3;
  const folder_test::DeepChain chainA(a() / "deep", component, levels, {{"edited.txt", "before"}, {"old.txt", "moved"}});
  const folder_test::DeepChain chainB(b() / "deep", component, levels, {{"edited.txt", "after!"}, {"new.txt", "moved"}});
  const CompareResult r = compare(kDeep);
  std::string bottom = "deep";
  for (int i = 0; i < levels; ++i) bottom += "/" + component;
  EXPECT_THAT(describe(r.changes), ElementsAre("folder.fileRenamed " + bottom + "/old.txt->" + bottom + "/new.txt",
                                               "folder.fileModified " + bottom + "/edited.txt"));
}

// An error about a file that deep names the file by its own path, not by the way it was reached.
TEST_F(FolderTruthTest, AnErrorBeyondPathMaxNamesTheFileItself) {
  const std::string component(200, 'd');
  const int levels = PATH_MAX / 200 + 3;
  const folder_test::DeepChain chainA(a(), component, levels, {{"f.txt", "same size"}});
  const folder_test::DeepChain chainB(b(), component, levels, {{"f.txt", "same size"}});
  const FolderTree treeA = FolderReader().read(a(), {});
  const FolderTree treeB = FolderReader().read(b(), {});
  std::string relative;
  for (int i = 0; i < levels; ++i) relative += component + "/";
  relative += "f.txt";
  {
    const int root = ::open(b().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int file = folder_internal::openBelow(root, relative, O_WRONLY);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::ftruncate(file, 3), 0);
    ::close(file);
    ::close(root);
  }
  try {
    folder_internal::sameContent(treeA, treeA.entries.at(relative), treeB, treeB.entries.at(relative));
    FAIL() << "no error";
  } catch (const DrevalonError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find((b() / relative).string() + " changed while it was being compared"), std::string::npos)
        << message;
    EXPECT_EQ(message.find("/proc/"), std::string::npos) << message;
  }
}

TEST_F(FolderTruthTest, ALargeFileLeftUnreadIsOnlyLikelyAndALargeMoveLeavesTheResultTruncated) {
  writeSparse(a(), "big.bin", FolderComparator::quickHashLimit + 1, 1'700'000'000);
  writeSparse(b(), "big.bin", FolderComparator::quickHashLimit + 1, 1'700'000'001);
  const CompareResult changedDate = compare();
  ASSERT_THAT(describe(changedDate.changes), ElementsAre("folder.fileModified big.bin"));
  EXPECT_EQ(changedDate.changes[0].confidence(), Confidence::likely);
  EXPECT_TRUE(changedDate.truncated);

  std::filesystem::rename(b() / "big.bin", b() / "moved.bin");
  const CompareResult moved = compare();
  EXPECT_THAT(describe(moved.changes), ElementsAre("folder.fileRemoved big.bin", "folder.fileAdded moved.bin"));
  EXPECT_TRUE(moved.truncated) << "only a deep comparison can pair the two";
  const CompareResult deep = compare(kDeep);
  EXPECT_THAT(describe(deep.changes), ElementsAre("folder.fileRenamed big.bin->moved.bin"));
  EXPECT_FALSE(deep.truncated);
}

TEST_F(FolderTruthTest, TwoNamesOfOneNFCFormAreBothComparedAndTheResultSaysSo) {
  const std::string nfc = "caf\u00e9.txt";
  const std::string nfd = "cafe\u0301.txt";
  for (const auto& root : {a(), b()}) {
    writeFile(root, nfc, "precomposed");
    writeFile(root, "dir\u00e9/x.txt", "x");
    writeFile(root, "dire\u0301/x.txt", "y");
  }
  writeFile(a(), nfd, "decomposed!");
  writeFile(b(), nfd, "DECOMPOSED!");  // same size and date: only deep mode reads it

  const CompareResult deep = compare(kDeep);
  EXPECT_FALSE(deep.identical);
  EXPECT_THAT(describe(deep.changes),
              UnorderedElementsAre("folder.fileModified " + nfd, "folder.nameCollision " + nfc,
                                   "folder.nameCollision " + nfd, "folder.nameCollision dir\u00e9",
                                   "folder.nameCollision dire\u0301"));

  writeFile(b(), nfd, "decomposed!");
  const CompareResult same = compare(kDeep);
  EXPECT_TRUE(same.identical);
  EXPECT_THAT(reasons(same), ElementsAre("Every file's contents match byte for byte. Some names differ from a "
                                         "sibling's only in their Unicode form; each was compared under its own "
                                         "spelling."));
}

TEST_F(FolderTruthTest, TheNewTextsAreTranslatedIntoTheFourteenLanguages) {
  std::vector<LocalizedStringResource> texts{
      AnyChange(FolderUnreadable("x")).summary(), AnyChange(NameCollision("x")).summary(),
      AnyChange(FilesNotRead(2)).summary(), AnyChange(HiddenItem(".env", false, true)).summary(),
      AnyChange(HiddenItem(".env", false, false)).summary()};
  for (const char* key : {"folder.verdict.unreadable", "folder.identical.notRead", "folder.identical.contents",
                          "folder.identical.notReadCollisions", "folder.identical.contentsCollisions",
                          "folder.identical.skippedIgnored", "folder.identical.skippedHidden",
                          "folder.identical.skippedHiddenAndIgnored"}) {
    texts.push_back(folder_bundle::resource(key, "(default)"));
  }
  for (const char* language : {"ar", "bn", "de", "es", "fr", "hi", "id", "ja", "ko", "pt", "ru", "tr", "ur", "zh-Hans"}) {
    for (LocalizedStringResource text : texts) {
      const std::string english = text.resolved();
      text.locale = Locale(language);
      EXPECT_NE(text.resolved(), english) << language << " " << text.key;
    }
  }
}

}  // namespace
}  // namespace drevalon
