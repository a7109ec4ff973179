// Shared set-up of the interface tests: one QApplication on the offscreen platform, with the data
// and configuration folders in a temporary directory, so no test touches the user's files.
#pragma once

#include <filesystem>

#include <QApplication>
#include <QString>
#include <QWidget>

namespace drevalon::ui_test {

// Creates the application on first use.
QApplication& application();
// The temporary home of this test process (XDG_DATA_HOME and XDG_CONFIG_HOME live inside).
const std::filesystem::path& testHome();
// Removes the recents file and every stored setting.
void clearUserState();

// The child of `root` with the object name `name`, or null.
template <class T = QWidget>
T* child(QWidget* root, const QString& name) {
  return root->findChild<T*>(name);
}

}  // namespace drevalon::ui_test
