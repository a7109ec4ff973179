/*
 * Builds the globe button's label and its list of languages from the choice stored in the
 * defaults, and stores and applies a new choice when an item is triggered. The menu's aboutToShow
 * is wired to refresh, so the label and items are rebuilt from the defaults at every opening. The
 * constructor also calls refresh once, so the label is right before the first opening. choose
 * writes the defaults before applying, so the apply step already sees the new code.
 */
#include "ui/language_menu.h"

#include <QMenu>

#include "ui/app_language.h"
#include "ui/theme.h"
#include "ui/user_defaults.h"

namespace drevalon {

namespace {

// Doubles each ampersand so Qt shows it literally instead of taking the next letter as a mnemonic;
// "A & B" becomes "A && B" and displays as "A & B".
QString escapedMnemonic(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace

// Three cases: the system value gives the localized "System", a known code gives its native name,
// and any other stored code is shown unchanged.
QString languageMenuLabel(const std::string& selection) {
  if (selection == AppLanguage::systemValue) return uiText(localizedResource("ui.settings.language.system", "System"));
  if (std::optional<std::string> name = AppLanguage::nativeName(selection)) return QString::fromStdString(*name);
  return QString::fromStdString(selection);
}

LanguageMenu::LanguageMenu(UserDefaults& defaults, QWidget* parent, Apply apply)
    : QToolButton(parent), defaults_(defaults), apply_(std::move(apply)), menu_(new QMenu(this)) {
  setObjectName(QStringLiteral("languageMenu"));
  setProperty("symbol", QStringLiteral("globe"));
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setPopupMode(QToolButton::InstantPopup);
  setAutoRaise(true);
  setFont(Theme::font(Theme::TextStyle::callout));
  setIcon(Theme::symbolIcon(QStringLiteral("globe"), palette().color(QPalette::ButtonText)));
  setIconSize(QSize(14, 14));
  // Without the menu indicator: the globe says what the button does.
  setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(uiText(localizedResource("ui.settings.language", "Language")));
  setMenu(menu_);
  menu_->setObjectName(QStringLiteral("languageMenuItems"));
  connect(menu_, &QMenu::aboutToShow, this, &LanguageMenu::refresh);
  refresh();
}

void LanguageMenu::refresh() {
  const std::string selection = AppLanguage::overrideValue(defaults_);
  setText(escapedMnemonic(languageMenuLabel(selection)));
  // Clearing first keeps each refresh from appending a second copy of every item.
  menu_->clear();
  const QIcon check = Theme::symbolIcon(QStringLiteral("checkmark"), palette().color(QPalette::WindowText));
  auto addItem = [&](const QString& text, const std::string& code) {
    QAction* action = menu_->addAction(escapedMnemonic(text));
    action->setObjectName(QStringLiteral("language_") + QString::fromStdString(code));
    action->setData(QString::fromStdString(code));
    // Only the item equal to the stored selection gets the checkmark; an unknown stored code marks
    // none.
    if (selection == code) {
      action->setIcon(check);
      action->setProperty("symbol", QStringLiteral("checkmark"));
    }
    connect(action, &QAction::triggered, this, [this, code] { choose(code); });
  };
  addItem(uiText(localizedResource("ui.settings.language.system", "System")), AppLanguage::systemValue);
  menu_->addSeparator();
  for (const AppLanguage::Language& language : AppLanguage::all()) {
    addItem(QString::fromStdString(language.nativeName), language.code);
  }
}

void LanguageMenu::choose(const std::string& code) {
  defaults_.setValue(QString::fromLatin1(AppLanguage::overrideKey), QString::fromStdString(code));
  // An injected Apply replaces the default apply; the two are never both called.
  if (apply_) {
    apply_(code);
  } else {
    AppLanguage::apply(code, defaults_);
  }
  // The items are rebuilt when the menu next opens: the chosen item is still being triggered.
  setText(escapedMnemonic(languageMenuLabel(AppLanguage::overrideValue(defaults_))));
}

}  // namespace drevalon
