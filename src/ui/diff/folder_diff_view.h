// FolderDiffView: the file list of a folder or archive comparison — one row per path with its
// status, the former path of renamed and moved files, the file counts of both sides and a
// "Changes only" switch that hides unchanged rows (on when the view is created).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QAbstractListModel>
#include <QWidget>

#include "folder/folder_change.h"
#include "ui/diff/diff_style.h"

class QCheckBox;
class QLabel;
class QListView;

namespace drevalon {

struct FolderRowStyle {
  const char* symbol;  // "folder" or "doc"
  const char* key;
  const char* englishDefault;
  DiffStyle::Tint tint;
};

// The list model: the visible rows of the payload, in payload order.
class FolderRowsModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { CounterpartRole = Qt::UserRole + 1, StatusRole, DirectoryRole };

  explicit FolderRowsModel(std::shared_ptr<const FolderDiffPayload> payload, QObject* parent = nullptr);

  void setHideUnchanged(bool hide);
  bool hideUnchanged() const { return hideUnchanged_; }
  const FolderDiffPayload::Row& row(int visibleRow) const;
  // The status label in the interface language, resolved once.
  const QString& cachedStatusText(FolderDiffPayload::Status status) const {
    return statusTexts_[static_cast<int>(status)];
  }
  // Whether any row of the payload has a second line.
  bool anyCounterpart() const { return anyCounterpart_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Positions in the payload of the rows shown: all, or those whose status is not unchanged.
  static std::vector<std::uint32_t> visibleRows(const FolderDiffPayload& payload, bool hideUnchanged);
  static FolderRowStyle style(FolderDiffPayload::Status status, bool isDirectory);
  static QString statusText(FolderDiffPayload::Status status);
  static QString countsText(std::int64_t oldCount, std::int64_t newCount);
  // The tooltip of a row: the whole path, as plain text.
  static QString toolTip(const std::string& path);

 private:
  std::shared_ptr<const FolderDiffPayload> payload_;
  std::vector<std::uint32_t> visible_;
  bool hideUnchanged_ = true;
  bool anyCounterpart_ = false;
  QString statusTexts_[6];
};

class FolderDiffView : public QWidget {
  Q_OBJECT

 public:
  // The header's and the rows' distance from the view's sides.
  static constexpr int kInset = 16;

  explicit FolderDiffView(std::shared_ptr<const FolderDiffPayload> payload, QWidget* parent = nullptr);

  FolderRowsModel* rowsModel() const { return model_; }
  QListView* list() const { return list_; }

 private:
  std::shared_ptr<const FolderDiffPayload> payload_;
  FolderRowsModel* model_;
  QListView* list_;
  QCheckBox* toggle_;
};

}  // namespace drevalon
