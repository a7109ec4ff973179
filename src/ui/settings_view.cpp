/*
 * Builds the Settings window as a fixed-size top-level widget whose form is made by a
 * LanguageResponsiveHost through makeForm; the picker's handler expects that form to be remade in
 * the new language once the choice is stored. The form's controls read and write UserDefaults
 * directly, and follow other writers of the same keys through its changed signal. A function-local
 * QPointer tracks the window made by openWindow, which showSingle reuses until that window closes
 * and deletes itself. The window title lies outside the remade form and is renewed on its own.
 */
#include "ui/settings_view.h"

#include <QComboBox>
#include <QPointer>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QCheckBox>
#include <QVBoxLayout>

#include "ui/app_language.h"
#include "ui/app_notifications.h"
#include "ui/intro_view.h"
#include "ui/language_responsive_host.h"
#include "ui/theme.h"
#include "ui/user_defaults.h"
#include "ui/version_string.h"

namespace drevalon {

namespace {

// A function-local static, so every call shares one pointer; the QPointer turns null once the
// window it tracks is deleted.
QPointer<SettingsView>& openSettings() {
  static QPointer<SettingsView> window;
  return window;
}

// A wrapping plain-text caption in the secondary role colour taken from the parent's palette, so
// any markup in the translated text is shown literally.
QLabel* footerLabel(const QString& text, const char* name, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(Theme::font(Theme::TextStyle::caption));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Theme::color(Theme::Role::secondary, parent->palette()));
  label->setPalette(palette);
  return label;
}

QGroupBox* section(const QString& header, QWidget* parent) {
  auto* box = new QGroupBox(header, parent);
  return box;
}

}  // namespace

// An empty Apply makes the picker fall back to AppLanguage::apply.
SettingsView::SettingsView(QWidget* parent) : SettingsView(UserDefaults::standard(), {}, parent) {}

SettingsView::SettingsView(UserDefaults& defaults, Apply apply, QWidget* parent)
    : QWidget(parent, Qt::Window), defaults_(defaults), apply_(std::move(apply)) {
  setObjectName(QStringLiteral("settingsView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // SetFixedSize pins the window to its layout's size hint, so the fixed-width form sets the
  // window's size and the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  host_ = new LanguageResponsiveHost([this] { return makeForm(); }, defaults_, this);
  layout->addWidget(host_);
  retitle();
  // The title belongs to the window, outside the form the host makes, so it is renewed here when
  // the language override key changes.
  connect(&defaults_, &UserDefaults::changed, this, [this](const QString& key) {
    if (key == QLatin1String(AppLanguage::overrideKey)) retitle();
  });
}

SettingsView* SettingsView::openWindow() {
  auto* window = new SettingsView;
  window->setAttribute(Qt::WA_DeleteOnClose);
  // Replaces the tracked pointer even when another window is open; WA_DeleteOnClose lets the
  // pointer clear when this one closes.
  openSettings() = window;
  window->show();
  return window;
}

SettingsView* SettingsView::showSingle() {
  SettingsView* window = openSettings();
  // Null once the tracked window has closed and been deleted, so a new one is made.
  if (!window) return openWindow();
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}

QWidget* SettingsView::content() const { return host_->content(); }

void SettingsView::retitle() { setWindowTitle(uiText(localizedResource("ui.settings.title", "Settings"))); }

QWidget* SettingsView::makeForm() {
  auto* form = new QWidget;
  form->setFixedWidth(formWidth);
  auto* column = new QVBoxLayout(form);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(6);

  // General.
  QGroupBox* general = section(uiText(localizedResource("ui.settings.general", "General")), form);
  general->setObjectName(QStringLiteral("settingsGeneral"));
  auto* generalRows = new QVBoxLayout(general);
  auto* showIntro = new QCheckBox(uiText(localizedResource("ui.settings.showIntro", "Show intro at launch")), general);
  showIntro->setObjectName(QStringLiteral("showIntroToggle"));
  showIntro->setChecked(AppPreferences::showIntroOnLaunch(defaults_));
  connect(showIntro, &QCheckBox::toggled, this, [this](bool on) {
    defaults_.setValue(QString::fromLatin1(AppPreferences::showIntroKey), on);
  });
  // The intro's own checkbox writes the same setting.
  connect(&defaults_, &UserDefaults::changed, showIntro, [this, showIntro](const QString& key) {
    if (key != QLatin1String(AppPreferences::showIntroKey)) return;
    QSignalBlocker block(showIntro);
    showIntro->setChecked(AppPreferences::showIntroOnLaunch(defaults_));
  });
  generalRows->addWidget(showIntro);
  auto* showNow = new QPushButton(uiText(localizedResource("ui.settings.showIntroNow", "Show Intro Now")), general);
  showNow->setObjectName(QStringLiteral("showIntroNowButton"));
  showNow->setAutoDefault(false);
  // Only posts the show-intro message; whoever receives it shows the intro.
  connect(showNow, &QPushButton::clicked, [] { AppNotifications::instance().postShowIntro(); });
  generalRows->addWidget(showNow, 0, Qt::AlignLeading);
  column->addWidget(general);
  column->addSpacing(8);

  // Language.
  QGroupBox* languageBox = section(QString(), form);
  languageBox->setObjectName(QStringLiteral("settingsLanguage"));
  auto* languageRows = new QFormLayout(languageBox);
  languageRows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  auto* picker = new QComboBox(languageBox);
  picker->setObjectName(QStringLiteral("languagePicker"));
  // Each entry's data is the value stored under the override key: AppLanguage::systemValue for
  // System, otherwise the language code, which findData below matches.
  picker->addItem(uiText(localizedResource("ui.settings.language.system", "System")), QString::fromLatin1(AppLanguage::systemValue));
  for (const AppLanguage::Language& language : AppLanguage::all()) {
    picker->addItem(QString::fromStdString(language.nativeName), QString::fromStdString(language.code));
  }
  // A stored code outside the table selects no entry.
  picker->setCurrentIndex(picker->findData(QString::fromStdString(AppLanguage::overrideValue(defaults_))));
  connect(picker, &QComboBox::currentIndexChanged, this, [this, picker](int index) {
    // An index of -1, no selection, stores and applies nothing.
    if (index < 0) return;
    const std::string code = picker->itemData(index).toString().toStdString();
    // Stored first; the stored change rebuilds this form in the new language.
    defaults_.setValue(QString::fromLatin1(AppLanguage::overrideKey), QString::fromStdString(code));
    // A caller-given Apply takes the place of AppLanguage::apply; either one runs only after the
    // code is stored.
    if (apply_) {
      apply_(code);
    } else {
      AppLanguage::apply(code, defaults_);
    }
    // The form was rebuilt in the new language: the new picker takes the focus, so the next
    // arrow key goes on through the list.
    QPointer<SettingsView> self(this);
    // Queued so it runs after this handler has returned, when the form holds its new picker; the
    // checks skip it when the window is gone or holds no form.
    QMetaObject::invokeMethod(this, [self] {
      if (!self || !self->content()) return;
      if (auto* renewed = self->content()->findChild<QComboBox*>(QStringLiteral("languagePicker"))) {
        renewed->setFocus(Qt::OtherFocusReason);
      }
    }, Qt::QueuedConnection);
  });
  auto* languageLabel = new QLabel(uiText(localizedResource("ui.settings.language", "Language")), languageBox);
  languageLabel->setObjectName(QStringLiteral("languageLabel"));
  languageRows->addRow(languageLabel, picker);
  column->addWidget(languageBox);
  column->addWidget(footerLabel(
      uiText(localizedResource("ui.settings.language.note",
                               "By default the app follows the system language. The interface and comparison results "
                               "switch right away; the desktop's own dialogs follow after a restart.")),
      "languageNote", form));
  column->addSpacing(8);

  // About.
  QGroupBox* about = section(uiText(localizedResource("ui.settings.about", "About")), form);
  about->setObjectName(QStringLiteral("settingsAbout"));
  auto* aboutRows = new QFormLayout(about);
  auto* version = new QLabel(versionString(), about);
  version->setObjectName(QStringLiteral("versionLabel"));
  version->setTextFormat(Qt::PlainText);
  version->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Kept left-to-right in a right-to-left interface so the version's digits and dots stay in
  // order.
  version->setLayoutDirection(Qt::LeftToRight);
  aboutRows->addRow(new QLabel(uiText(localizedResource("ui.settings.version", "Version")), about), version);
  column->addWidget(about);
  column->addWidget(footerLabel(
      uiText(localizedResource("ui.settings.noEncryption",
                               "Drevalon uses no encryption \u2014 files are processed as-is, entirely on your device.")),
      "noEncryptionNote", form));
  return form;
}

}  // namespace drevalon
