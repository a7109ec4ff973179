/*
 * Checks that systemReason turns an errno value into a localizable reason. Listed codes resolve to
 * fixed wording in each interface language, while codes outside the list fall back to the text of
 * std::generic_category, which is the same in every language. The last test opens the core bundle
 * directly and requires a real translation for every listed code in every shipped language. Each
 * localized read depends on the DrevalonLocale::setCurrent call just above it.
 */
#include "core/system_reason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "core/localization.h"

namespace drevalon {
namespace {

TEST(SystemReasonTest, AKnownErrorReadsInTheComparisonLanguage) {
  struct Row {
    int code;
    const char* english;
    const char* german;
  };
  // EACCES and EPERM share one wording, so two distinct codes can map to the same reason text.
  for (const Row& row : {Row{ENOENT, "No such file or folder", "Datei oder Ordner nicht vorhanden"},
                         Row{EACCES, "Permission denied", "Zugriff verweigert"},
                         Row{EPERM, "Permission denied", "Zugriff verweigert"},
                         Row{ENOTDIR, "A part of the path is not a folder", "ein Teil des Pfads ist kein Ordner"},
                         Row{ENOSPC, "There is no space left on the disk", "Auf dem Datenträger ist kein Platz mehr frei"},
                         Row{EINTR, "The file is not ready to be read", "Die Datei ist nicht bereit zum Lesen"}}) {
    SCOPED_TRACE(row.english);
    DrevalonLocale::setCurrent(Locale("en"));
    EXPECT_EQ(drevalonLocalized(systemReason(row.code)), row.english);
    DrevalonLocale::setCurrent(Locale("de"));
    EXPECT_EQ(drevalonLocalized(systemReason(row.code)), row.german);
  }
}

TEST(SystemReasonTest, AnErrorOutsideTheListGivesTheSystemsOwnMessage) {
  // None of these codes is in the list, so the reason carries the system's own message and
  // switching the locale must not change it.
  for (int code : {ENOTSOCK, EPROTO, 123456}) {
    const std::string own = std::generic_category().message(code);
    SCOPED_TRACE(own);
    ASSERT_FALSE(own.empty());
    for (const char* language : {"en", "de", "ar"}) {
      DrevalonLocale::setCurrent(Locale(language));
      EXPECT_EQ(drevalonLocalized(systemReason(code)), own) << language;
    }
  }
}

// The reasons' translations live in the core bundle, where the engine reads them: none may be
// missing from any of the interface's languages.
TEST(SystemReasonTest, EveryListedErrorIsTranslatedInEveryLanguage) {
  const auto bundle = Bundle::open(coreBundleURL());
  ASSERT_TRUE(bundle);
  for (const char* language : {"ar", "bn", "de", "es", "fr", "hi", "id", "ja", "ko", "pt", "ru", "tr", "ur", "zh-Hans"}) {
    for (int code : {ENOENT, EACCES, EPERM, ENOTDIR, EISDIR, ELOOP, ENAMETOOLONG, EIO, ENXIO, ENODEV, EBUSY, ETXTBSY,
                     EMFILE, ENFILE, ENOMEM, EFBIG, EOVERFLOW, ESTALE, ETIMEDOUT, EINVAL, EAGAIN, EINTR, ENOSPC, EDQUOT,
                     EROFS, EEXIST}) {
      const LocalizedStringResource reason = systemReason(code);
      // An empty key means the code is not listed, and the test stops before any lookup in the
      // bundle.
      ASSERT_FALSE(reason.key.empty()) << "not listed: " << std::generic_category().message(code);
      const std::optional<std::string> text = bundle->localizedString(reason.key, Locale(language));
      // A text equal to the resource's default value fails just like an absent or empty one.
      EXPECT_TRUE(text && !text->empty() && *text != reason.defaultValue) << language << ": " << reason.key;
    }
  }
}

}  // namespace
}  // namespace drevalon
