// SettingsView: the Settings window (380 wide, one at a time): whether the intro shows at launch
// and a button that shows it now; the interface language; the version. Every text follows the
// interface language at once.
//
//   SettingsView::showSingle();   // opens the window, or raises the one already open
#pragma once

#include <functional>
#include <string>

#include <QPointer>
#include <QWidget>

namespace drevalon {

class LanguageResponsiveHost;
class UserDefaults;

class SettingsView : public QWidget {
  Q_OBJECT

 public:
  // Applies a language choice that is already stored; by default AppLanguage::apply.
  using Apply = std::function<void(const std::string& code)>;

  explicit SettingsView(QWidget* parent = nullptr);
  SettingsView(UserDefaults& defaults, Apply apply, QWidget* parent = nullptr);

  // Opens the window (deleted when closed), or raises the one that is open.
  static SettingsView* showSingle();
  static SettingsView* openWindow();

  QWidget* content() const;

  static constexpr int formWidth = 380;

 private:
  QWidget* makeForm();
  void retitle();

  UserDefaults& defaults_;
  Apply apply_;
  LanguageResponsiveHost* host_;
};

}  // namespace drevalon
