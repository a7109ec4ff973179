// ComparePickerView: the screen of an idle window. It asks for the two items (the Before and After
// wells), offers Swap and Compare (Return) and, when there are any, the recent pairs. It keeps no
// state of its own: everything it shows and does goes through the window's CompareModel, except a
// saved report (".drevalon") dropped or chosen while both wells are empty, which goes to
// `openReport` (the window shows it, as when the report is opened from the command line).
//
//   auto* picker = new ComparePickerView(model);   // follows the model's items and recents
#pragma once

#include <filesystem>
#include <functional>

#include <QPushButton>
#include <QString>
#include <QWidget>

#include "ui/recents_store.h"

class QBoxLayout;
class QLabel;
class QPushButton;

namespace drevalon {

class CompareModel;
class DropWell;

// The text of a recents entry: "<nameA> → <nameB>", shown as it is.
QString recentsEntryText(const RecentsStore::RecentPair& pair);
// A text for a button or menu entry that shows `text` literally ("&" is no shortcut marker).
QString literalMenuText(const QString& text);

// A button that opens a menu, with the menu's arrow in a box of its own at the trailing end (the
// left in a right-to-left window) and the icon and text centred in the rest, so they never meet.
class MenuButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

  // Where the arrow and where the icon and text are drawn, in the button's coordinates.
  QRect indicatorRect() const;
  QRect labelRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Two wells with an arrow between them: side by side when `threshold` pixels fit, otherwise one
// above the other.
class FitSwitcher : public QWidget {
  Q_OBJECT

 public:
  FitSwitcher(QWidget* first, QWidget* second, int threshold, QWidget* parent = nullptr);
  bool isRow() const { return row_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void arrange(bool row);

  QBoxLayout* layout_;
  QLabel* arrow_;
  int threshold_;
  bool row_ = true;
};

class ComparePickerView : public QWidget {
  Q_OBJECT

 public:
  // Takes a saved report's path; false when the path is no report after all (a folder so named),
  // which then goes to its well as any item does.
  using ReportOpener = std::function<bool(const std::filesystem::path&)>;

  explicit ComparePickerView(CompareModel* model, QWidget* parent = nullptr);
  ComparePickerView(CompareModel* model, ReportOpener openReport, QWidget* parent = nullptr);

 private:
  void pick(const std::filesystem::path& url, bool before);

  void refreshItems();
  void refreshRecents();
  void compare();

  CompareModel* model_;
  ReportOpener openReport_;
  DropWell* before_;
  DropWell* after_;
  QPushButton* swap_;
  QPushButton* compare_;
  QPushButton* recents_;
};

}  // namespace drevalon
