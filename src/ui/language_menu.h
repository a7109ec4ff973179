// LanguageMenu: the globe menu of the intro sheet. Its label shows the current choice ("System" in
// the interface language, a language's native name, or an unknown stored code as it stands); its
// items are "System", a divider and the 15 languages. Choosing an item stores the choice under
// "drevalon.languageOverride" and then applies it, even when it was already chosen.
//
//   auto* menu = new LanguageMenu(UserDefaults::standard());
#pragma once

#include <functional>
#include <string>

#include <QToolButton>

class QMenu;

namespace drevalon {

class UserDefaults;

// The text the menu's label shows for a stored choice.
QString languageMenuLabel(const std::string& selection);

class LanguageMenu : public QToolButton {
  Q_OBJECT

 public:
  // Applies a stored choice; by default AppLanguage::apply on the same defaults.
  using Apply = std::function<void(const std::string& code)>;

  explicit LanguageMenu(UserDefaults& defaults, QWidget* parent = nullptr, Apply apply = {});

  QMenu* languages() const { return menu_; }
  // Chooses `code` ("system" or a language code) as a click on its item does.
  void choose(const std::string& code);
  // Rebuilds the label and the items from the stored choice (done whenever the menu opens).
  void refresh();

 private:
  UserDefaults& defaults_;
  Apply apply_;
  QMenu* menu_;
};

}  // namespace drevalon
