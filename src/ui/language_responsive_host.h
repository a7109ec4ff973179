// LanguageResponsiveHost: holds a view that is built afresh whenever the interface language
// changes, so every text in it is made again in the new language and its transient state
// (selections, fields, toggles) starts over. State kept by the host's owner survives.
//
//   auto* host = new LanguageResponsiveHost([] { return new SettingsForm; });
//   host->rebuild();   // also done on demand, e.g. when the shown screen must change
#pragma once

#include <functional>

#include <QWidget>

namespace drevalon {

class UserDefaults;

class LanguageResponsiveHost : public QWidget {
  Q_OBJECT

 public:
  using Factory = std::function<QWidget*()>;

  explicit LanguageResponsiveHost(Factory factory, QWidget* parent = nullptr);
  LanguageResponsiveHost(Factory factory, UserDefaults& defaults, QWidget* parent = nullptr);

  // Replaces the content with a new one from the factory. The old content is hidden at once and
  // deleted later, so a button of the old content may trigger the rebuild.
  void rebuild();
  QWidget* content() const { return content_; }

 private:
  Factory factory_;
  QWidget* content_ = nullptr;
};

}  // namespace drevalon
