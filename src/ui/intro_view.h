// IntroView: the intro sheet, a short tour over a main window (600 × 560, window-modal). It pages
// through the drop, verdict, details and file-manager pages and, when the application carries its
// command-line tool, a fifth page with the install hint. Under the pages: one dot per page, a
// "Next" / "Get Started" button and the "Don't show this again" checkbox, which is the inverse of
// the stored "drevalon.showIntroOnLaunch". A globe menu at the top chooses the interface language;
// the page on screen survives the rebuild in the new language.
//
//   auto* intro = new IntroView(window);
//   intro->setAttribute(Qt::WA_DeleteOnClose);
//   intro->open();
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QDialog>
#include <QPushButton>

#include "ui/intro_illustration.h"
#include "ui/language_menu.h"

namespace drevalon {

class LanguageResponsiveHost;
class UserDefaults;

struct AppPreferences {
  // Whether a main window shows the intro when it opens (absent means true).
  static constexpr const char* showIntroKey = "drevalon.showIntroOnLaunch";
  static bool showIntroOnLaunch(const UserDefaults& defaults);

  AppPreferences() = delete;
};

// A toggle drawn as a checkbox symbol ("checkmark.square.fill" in the accent colour when on,
// "square" in the secondary colour when off) followed by its label; a click flips it.
class CheckboxLikeToggle : public QPushButton {
  Q_OBJECT

 public:
  explicit CheckboxLikeToggle(const QString& label, QWidget* parent = nullptr);

  bool isOn() const { return on_; }
  // Shows `on` without emitting anything.
  void setOn(bool on);

 signals:
  void toggledByUser(bool on);

 private:
  void updateSymbol();

  bool on_ = false;
};

class IntroView : public QDialog {
  Q_OBJECT

 public:
  using PageKind = IntroPageKind;
  // Where the application's command-line tool is, if it carries one.
  using ToolLocator = std::function<std::optional<QString>()>;

  struct Options {
    ToolLocator toolLocator;           // default: bundledToolPath()
    LanguageMenu::Apply applyLanguage; // default: AppLanguage::apply
    IntroIllustration::Clock clock;    // default: introClockNow
  };

  explicit IntroView(QWidget* parent = nullptr);
  IntroView(UserDefaults& defaults, Options options, QWidget* parent = nullptr);

  // drop, verdict, details, finder, then commandLine only while the tool is there; computed anew
  // at every use.
  static std::vector<PageKind> pages(const ToolLocator& locator);
  std::vector<PageKind> pages() const;

  // The raw value of the page on screen (it may name no page of the list, then the first shows).
  int page() const { return page_; }
  PageKind shownKind() const;
  void setPage(int rawValue);
  // The Next button: the first page whose raw value is greater, else the first page.
  void advance();

  QWidget* content() const;

  static constexpr int sheetWidth = 600;
  static constexpr int sheetHeight = 560;

 private:
  QWidget* makeContent();

  UserDefaults& defaults_;
  Options options_;
  LanguageResponsiveHost* host_;
  int page_ = 0;
  bool animatePage_ = false;
};

}  // namespace drevalon
