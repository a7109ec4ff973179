#include "ui/app_language.h"

#include <cstdlib>
#include <optional>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QStringList>

#include "core/localization.h"
#include "ui/internal/ui_bundle.h"
#include "ui/user_defaults.h"

namespace drevalon {

const std::vector<AppLanguage::Language>& AppLanguage::all() {
  static const std::vector<Language> languages{
      {"en", "English"},
      {"ru", "Русский"},
      {"zh-Hans", "简体中文"},
      {"hi", "हिन्दी"},
      {"es", "Español"},
      {"fr", "Français"},
      {"ar", "العربية"},
      {"bn", "বাংলা"},
      {"pt", "Português"},
      {"ur", "اردو"},
      {"id", "Bahasa Indonesia"},
      {"de", "Deutsch"},
      {"ja", "日本語"},
      {"tr", "Türkçe"},
      {"ko", "한국어"},
  };
  return languages;
}

std::optional<std::string> AppLanguage::nativeName(std::string_view code) {
  for (const Language& language : all()) {
    if (language.code == code) return language.nativeName;
  }
  return std::nullopt;
}

std::string AppLanguage::overrideValue(const UserDefaults& defaults) {
  QVariant stored = defaults.value(QString::fromLatin1(overrideKey));
  if (!stored.isValid()) return systemValue;
  std::string value = stored.toString().toStdString();
  return value.empty() ? std::string(systemValue) : value;
}

std::string AppLanguage::overrideValue() { return overrideValue(UserDefaults::standard()); }

Locale AppLanguage::systemLocale() {
  const Locale locale = Locale::current();
  // LANGUAGE lists the languages a person reads, in order ("de:en"); as gettext does, it is
  // followed unless the locale is C, where programs speak their own language.
  const char* languages = std::getenv("LANGUAGE");
  if (languages == nullptr || *languages == '\0') return locale;
  std::string_view messages;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      messages = value;
      break;
    }
  }
  const std::string_view bare = messages.substr(0, messages.find_first_of(".@"));
  if (bare.empty() || bare == "C" || bare == "POSIX") return locale;
  std::string_view rest(languages);
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (entry.empty()) continue;
    // The first entry the interface speaks; "zh_CN" is spoken as "zh-Hans".
    const Locale candidate(entry);
    for (const std::string& code : candidate.lookupChain()) {
      if (nativeName(code)) return candidate;
    }
  }
  return locale;
}

Locale AppLanguage::overrideLocale(const UserDefaults& defaults) {
  std::string value = overrideValue(defaults);
  if (value == systemValue) return systemLocale();
  return Locale(value);
}

Locale AppLanguage::overrideLocale() { return overrideLocale(UserDefaults::standard()); }

void AppLanguage::apply(const std::string& code, UserDefaults& defaults) {
  if (code != systemValue) {
    defaults.setValue(QString::fromLatin1(preferredLanguagesKey), QStringList{QString::fromStdString(code)});
  } else {
    defaults.remove(QString::fromLatin1(preferredLanguagesKey));
  }
  DrevalonLocale::setCurrent(overrideLocale(defaults));
}

void AppLanguage::apply(const std::string& code) { apply(code, UserDefaults::standard()); }

LocalizedStringResource localizedResource(std::string key, std::string defaultValue,
                                          std::vector<LocalizedArgument> arguments) {
  LocalizedStringResource resource = ui_bundle::resource(std::move(key), std::move(defaultValue), std::move(arguments));
  resource.locale = AppLanguage::overrideLocale();
  return resource;
}

QString uiText(const LocalizedStringResource& resource) { return QString::fromStdString(resource.resolved()); }

bool isRightToLeftLanguage(const std::string& identifier) {
  const std::string language = identifier.substr(0, identifier.find_first_of("-_@."));
  for (const char* code : {"ar", "ur", "fa", "he", "iw", "ps", "sd", "ug", "yi", "dv", "ckb"}) {
    if (language == code) return true;
  }
  return false;
}

void applyLayoutDirection() {
  if (!QGuiApplication::instance()) return;
  const bool rightToLeft = isRightToLeftLanguage(AppLanguage::overrideLocale().identifier());
  QGuiApplication::setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  applyQtTranslations();
}

namespace {

bool isJoiningScript(QChar c) {
  const QChar::Script script = c.script();
  return script == QChar::Script_Arabic || script == QChar::Script_Syriac || script == QChar::Script_Nko ||
         script == QChar::Script_Mongolian;
}

// Qt's catalogue marks access keys inside words ("ا&حفظ" for Save). Drawn underlined, the marked
// letter is shaped apart from its neighbours and the word falls to pieces, so in scripts whose
// letters join the mark before such a letter is dropped, as in our own menus. Other ampersands
// ("&&", "&amp;" in rich texts, marks before Latin letters) are kept.
class JoinedWordsTranslator : public QTranslator {
 public:
  QString translate(const char* context, const char* sourceText, const char* disambiguation,
                    int n) const override {
    QString text = QTranslator::translate(context, sourceText, disambiguation, n);
    return withoutAccessMarksInJoinedWords(text);
  }
};

}  // namespace

QString withoutAccessMarksInJoinedWords(const QString& text) {
  if (!text.contains(QLatin1Char('&'))) return text;
  QString plain;
  plain.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
      if (text[i + 1] == QLatin1Char('&')) {
        plain += QStringLiteral("&&");
        ++i;
        continue;
      }
      if (isJoiningScript(text[i + 1])) continue;
    }
    plain += text[i];
  }
  return plain;
}

void applyQtTranslations() {
  if (!QCoreApplication::instance()) return;
  // Qt's own texts (the Open and Save dialogs, standard buttons) come from its translation
  // catalogue, installed beside Qt; a language it has no catalogue for stays in English.
  static QTranslator* translator = nullptr;
  if (translator != nullptr) {
    QCoreApplication::removeTranslator(translator);
    delete translator;
    translator = nullptr;
  }
  const QLocale locale(QString::fromStdString(AppLanguage::overrideLocale().identifier()));
  auto* loaded = new JoinedWordsTranslator;
  if (loaded->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(loaded);
    translator = loaded;
  } else {
    delete loaded;
  }
}

QString menuText(const QString& text) {
  bool joining = false;
  for (QChar c : text) {
    if (isJoiningScript(c)) {
      joining = true;
      break;
    }
  }
  if (!joining) return text;
  QString plain;
  plain.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&')) {
      // "&&" is a literal ampersand; a single one only marks the next letter.
      if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
        plain += QStringLiteral("&&");
        ++i;
      }
      continue;
    }
    plain += text[i];
  }
  return plain;
}

std::string isolated(const std::string& text) { return isolatedText(QString::fromStdString(text)).toStdString(); }

namespace {

constexpr char16_t kLeftToRightEmbedding = u'\u202A';
constexpr char16_t kRightToLeftEmbedding = u'\u202B';
constexpr char16_t kPopDirectional = u'\u202C';

bool isEmbedding(const QString& text) {
  if (text.size() < 2 || text.back() != QChar(kPopDirectional)) return false;
  if (text.front() != QChar(kLeftToRightEmbedding) && text.front() != QChar(kRightToLeftEmbedding)) return false;
  // One embedding from the first to the last character, not two side by side.
  int depth = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar::Direction direction = text[i].direction();
    if (direction == QChar::DirLRE || direction == QChar::DirRLE || direction == QChar::DirLRO ||
        direction == QChar::DirRLO) {
      ++depth;
    } else if (direction == QChar::DirPDF) {
      --depth;
      if (depth == 0 && i + 1 < text.size()) return false;
    }
  }
  return depth == 0;
}

// The closing quote of an opening one; none when `c` opens nothing.
std::optional<QChar> closingQuote(QChar c) {
  switch (c.unicode()) {
    case u'\u00AB': return QChar(u'\u00BB');  // « »
    case u'\u201C': return QChar(u'\u201D');  // “ ”
    case u'\u201D': return QChar(u'\u201C');  // ” “, as Arabic texts quote
    case u'\u2039': return QChar(u'\u203A');  // ‹ ›
    default: return std::nullopt;
  }
}

}  // namespace

QString isolatedText(const QString& text) {
  // An embedding in the text's own direction (that of its first strong letter), closed by its
  // pop: the effect of a first-strong isolate, which this Qt's text layout does not honour.
  if (text.isEmpty() || isEmbedding(text)) return text;
  return QChar(text.isRightToLeft() ? kRightToLeftEmbedding : kLeftToRightEmbedding) + text + QChar(kPopDirectional);
}

bool hasRightToLeftLetter(const QString& text) {
  for (QChar c : text) {
    const QChar::Direction direction = c.direction();
    if (direction == QChar::DirR || direction == QChar::DirAL) return true;
  }
  return false;
}

QString isolateQuotedRuns(const QString& text) {
  QString out;
  out.reserve(text.size() + 8);
  // The next place of each closing quote at or after the search start, found once per step
  // forward: a long text full of quotes without partners is read a few times, not once per quote.
  struct NextClosing {
    QChar quote;
    qsizetype at = -2;  // -2: not looked for yet; -1: none ahead
  };
  NextClosing next[4] = {{QChar(u'\u00BB')}, {QChar(u'\u201D')}, {QChar(u'\u201C')}, {QChar(u'\u203A')}};
  auto find = [&](QChar quote, qsizetype from) -> qsizetype {
    for (NextClosing& entry : next) {
      if (entry.quote != quote) continue;
      if (entry.at == -1) return -1;
      if (entry.at < from) entry.at = text.indexOf(quote, from);
      return entry.at;
    }
    return -1;
  };
  qsizetype i = 0;
  while (i < text.size()) {
    const std::optional<QChar> closing = closingQuote(text[i]);
    const qsizetype end = closing ? find(*closing, i + 1) : -1;
    if (end < 0) {
      out += text[i];
      ++i;
      continue;
    }
    // A run quoted inside this one is set apart within it.
    const QString inside = isolateQuotedRuns(text.mid(i + 1, end - i - 1));
    out += text[i];
    out += isolatedText(inside);
    out += text[end];
    i = end + 1;
  }
  return out;
}

Qt::LayoutDirection sentenceDirection(const QString& text) {
  int depth = 0;
  for (QChar c : text) {
    switch (c.direction()) {
      case QChar::DirLRE:
      case QChar::DirRLE:
      case QChar::DirLRO:
      case QChar::DirRLO:
      case QChar::DirLRI:
      case QChar::DirRLI:
      case QChar::DirFSI:
        ++depth;
        break;
      case QChar::DirPDF:
      case QChar::DirPDI:
        if (depth > 0) --depth;
        break;
      case QChar::DirL:
        if (depth == 0) return Qt::LeftToRight;
        break;
      case QChar::DirR:
      case QChar::DirAL:
        if (depth == 0) return Qt::RightToLeft;
        break;
      default:
        break;
    }
  }
  return text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

QString engineText(const LocalizedStringResource& resource) {
  if (!isRightToLeftLanguage(AppLanguage::overrideLocale().identifier())) {
    return QString::fromStdString(drevalonLocalized(resource));
  }
  // The names, key paths and values that a sentence quotes keep their own direction inside a
  // right-to-left sentence ("$.server.host" would otherwise read "server.host.$").
  LocalizedStringResource shown = resource;
  for (LocalizedArgument& argument : shown.arguments) {
    if (auto* text = std::get_if<std::string>(&argument)) *text = isolated(*text);
  }
  // Engines also quote texts inside phrases they resolve themselves (a paragraph's words, a
  // section's title), which reach this sentence as plain text.
  return isolateQuotedRuns(QString::fromStdString(drevalonLocalized(shown)));
}

LocalizedStringResource label(ChangeCategory category) {
  switch (category) {
    case ChangeCategory::content:
      return localizedResource("ui.category.content", "Content");
    case ChangeCategory::structure:
      return localizedResource("ui.category.structure", "Structure");
    case ChangeCategory::metadata:
      return localizedResource("ui.category.metadata", "Metadata");
    case ChangeCategory::cosmetic:
      return localizedResource("ui.category.cosmetic", "Cosmetic");
  }
  return localizedResource("ui.category.content", "Content");
}

LocalizedStringResource label(Confidence confidence) {
  switch (confidence) {
    case Confidence::possible:
      return localizedResource("ui.confidence.possible", "Possible");
    case Confidence::likely:
      return localizedResource("ui.confidence.likely", "Likely");
    case Confidence::certain:
      return localizedResource("ui.confidence.certain", "Certain");
  }
  return localizedResource("ui.confidence.likely", "Likely");
}

QString beforeToAfterText(const QString& before, const QString& after) {
  if (QGuiApplication::isRightToLeft()) {
    // Read from the right: the Before name, an arrow pointing left, the After name. Each name keeps
    // its own direction; the right-to-left marks hold the blanks and the arrow to the sentence's
    // direction, which this Qt's layout otherwise gives to the names around them (two left-to-right
    // names would then read After first).
    return isolatedText(before) + QStringLiteral("\u200F \u2190 \u200F") + isolatedText(after);
  }
  if (!hasRightToLeftLetter(before) && !hasRightToLeftLetter(after)) {
    return before + QStringLiteral(" \u2192 ") + after;
  }
  // A right-to-left name would take the arrow into its own run and reverse the pair.
  return isolatedText(before) + QStringLiteral("\u200E \u2192 \u200E") + isolatedText(after);
}

}  // namespace drevalon
