// DropWell: one slot of the picker ("Before" or "After"). A file or folder dropped on it, or chosen
// from the small menu a click opens ("Choose File…", "Choose Folder…"), goes to `onPick`. The well
// shows its item's type symbol and name, or a hint while it is empty.
//
//   auto* well = new DropWell(localizedResource("ui.picker.before", "Before"),
//                             [model](const std::filesystem::path& p) { model->setItem(p, CompareModel::Slot::a); });
//   well->setItem(model->itemA());
//
// How the face looks is decided by `DropWell::face` (a pure function tested with a table); the
// widget only draws it. Tests replace the file chooser, which otherwise opens the desktop's
// dialogs.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QString>

#include "core/comparison_item.h"
#include "platform/localized_string.h"
#include "ui/theme.h"

class QLabel;
class QMenu;

namespace drevalon {

class DropWell : public QAbstractButton {
  Q_OBJECT

 public:
  enum class ChooserKind { file, folder };
  // Asks the user for a file or a folder; none when the chooser was cancelled.
  using FileChooser = std::function<std::optional<std::filesystem::path>(QWidget* parent, ChooserKind kind)>;
  using PickHandler = std::function<void(const std::filesystem::path&)>;

  // What the face shows.
  struct Face {
    QString symbol;
    Theme::Role symbolRole;
    // The item's display name, or empty for the hint.
    QString detail;
    bool showsHint;
    bool dashed;              // dashed outline while empty, solid once filled
    Theme::Role outlineRole;  // accent while targeted
    double outlineOpacity;    // 0.35 of the secondary colour unless targeted
    double fillOpacity;       // accent tint 0.08 while targeted, else clear

    friend bool operator==(const Face&, const Face&) = default;
  };
  static Face face(const ComparisonItem* item, bool targeted);
  // The type symbol of an item: folder, photo, doc.richtext, curlybraces, doc.text, doc.
  static QString iconName(const ComparisonItem* item);

  DropWell(LocalizedStringResource title, PickHandler onPick, QWidget* parent = nullptr);

  void setItem(const std::optional<ComparisonItem>& item);
  bool isTargeted() const { return targeted_; }

  // The chooser used by the click menu; the desktop's dialogs by default.
  static void setFileChooser(FileChooser chooser);
  static FileChooser defaultFileChooser();

  // The menu of the last click, while it is open (tests drive it).
  QMenu* chooserMenu() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void openChooserMenu();
  void choose(ChooserKind kind);
  void setTargeted(bool targeted);
  void refresh();

  LocalizedStringResource title_;
  PickHandler onPick_;
  std::optional<ComparisonItem> item_;
  bool targeted_ = false;
  QLabel* icon_;
  QLabel* titleLabel_;
  QLabel* detail_;
};

}  // namespace drevalon
