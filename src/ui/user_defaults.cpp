#include "ui/user_defaults.h"

#include <QDir>
#include <QStandardPaths>

namespace drevalon {

namespace {

QString standardFilePath() {
  // QSettings' own IniFormat/UserScope path is computed once per process; the explicit path keeps
  // the location obvious and follows XDG_CONFIG_HOME as it is when the defaults are first used.
  QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config");
  return config + QStringLiteral("/Drevalon/Drevalon.conf");
}

}  // namespace

UserDefaults& UserDefaults::standard() {
  static UserDefaults* defaults = new UserDefaults(standardFilePath());  // lives for the process
  return *defaults;
}

UserDefaults::UserDefaults(const QString& filePath, QObject* parent)
    : QObject(parent), settings_(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {}

UserDefaults::~UserDefaults() = default;

QVariant UserDefaults::value(const QString& key, const QVariant& defaultValue) const {
  return settings_->value(key, defaultValue);
}

bool UserDefaults::contains(const QString& key) const { return settings_->contains(key); }

namespace {

// An INI file gives back texts: a Boolean stored as true reads back as "true". Values that read
// back as the same text are the same setting.
bool sameSetting(const QVariant& stored, const QVariant& value) {
  if (stored == value) return true;
  if (stored.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QStringList) {
    return stored.toStringList() == value.toStringList();
  }
  return stored.canConvert<QString>() && value.canConvert<QString>() && stored.toString() == value.toString();
}

}  // namespace

void UserDefaults::setValue(const QString& key, const QVariant& value) {
  if (settings_->contains(key) && sameSetting(settings_->value(key), value)) return;
  settings_->setValue(key, value);
  settings_->sync();
  emit changed(key);
}

void UserDefaults::remove(const QString& key) {
  if (!settings_->contains(key)) return;
  settings_->remove(key);
  settings_->sync();
  emit changed(key);
}

void UserDefaults::sync() { settings_->sync(); }

QString UserDefaults::filePath() const { return settings_->fileName(); }

}  // namespace drevalon
