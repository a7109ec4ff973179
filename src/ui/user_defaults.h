// UserDefaults: the persisted user settings of the application ("drevalon.languageOverride",
// "drevalon.showIntroOnLaunch", ...), kept as an INI file at
// $XDG_CONFIG_HOME/Drevalon/Drevalon.conf (default ~/.config/Drevalon/Drevalon.conf).
//
// Keys are stored verbatim. `changed(key)` fires only when a stored value really changes, so a
// view that rebuilds itself on a change is not rebuilt when the same value is stored again.
//
//   UserDefaults& defaults = UserDefaults::standard();
//   QObject::connect(&defaults, &UserDefaults::changed, view, [](const QString& key) { ... });
//   defaults.setValue("drevalon.languageOverride", "de");   // emits changed("drevalon.languageOverride")
//   defaults.setValue("drevalon.languageOverride", "de");   // emits nothing
#pragma once

#include <memory>

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>

namespace drevalon {

class UserDefaults : public QObject {
  Q_OBJECT

 public:
  // The application's defaults (created on first use, on the thread that first asks; use it from
  // the main thread).
  static UserDefaults& standard();

  // Defaults kept in the INI file at `filePath` (tests use a file of their own).
  explicit UserDefaults(const QString& filePath, QObject* parent = nullptr);
  ~UserDefaults() override;

  QVariant value(const QString& key, const QVariant& defaultValue = {}) const;
  bool contains(const QString& key) const;
  void setValue(const QString& key, const QVariant& value);
  void remove(const QString& key);
  // Writes pending changes to the file.
  void sync();

  QString filePath() const;

 signals:
  void changed(const QString& key);

 private:
  std::unique_ptr<QSettings> settings_;
};

}  // namespace drevalon
