/*
 * Shows a folder comparison as a header, with the old and new file counts and a Changes only
 * switch, above a list of rows. FolderRowsModel shares the payload with the result and keeps a
 * vector of the indexes of the visible rows; the switch rebuilds that vector inside a model reset.
 * The delegate reads rows straight from the model rather than through data(). It paints an icon,
 * the path, an optional "was:" line and a status capsule, using status texts that the model
 * localised once in its constructor.
 */
#include "ui/diff/folder_diff_view.h"

#include <algorithm>

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "ui/app_language.h"
#include "ui/diff/diff_widgets.h"
#include "ui/theme.h"

namespace drevalon {
namespace {

using Status = FolderDiffPayload::Status;

QFont monospaced(int pixels) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(pixels);
  return font;
}

// Paints a row: icon, path (and "was: …"), status capsule; the middle of long paths is elided.
class FolderRowDelegate : public QStyledItemDelegate {
 public:
  FolderRowDelegate(const FolderRowsModel* model, QObject* parent)
      : QStyledItemDelegate(parent), model_(model), pathFont_(monospaced(12)), wasFont_(monospaced(10)),
        statusFont_(Theme::font(Theme::TextStyle::caption)) {
    statusFont_.setWeight(QFont::Medium);
  }

  int rowHeight(bool twoLines) const {
    const int lines = QFontMetrics(pathFont_).height() + (twoLines ? 1 + QFontMetrics(wasFont_).height() : 0);
    // Example: a path font 15 pixels high and a was font 12 pixels high give max(15 + 1 + 12, 22)
    // + 8 = 36 with two lines, and max(15, 22) + 8 = 30 with one. The floor of 22 leaves room for
    // the 16-pixel icon.
    return std::max(lines, 22) + 8;
  }

  // Every row has the same height, room for a second line when any row has one: the list then
  // lays out a million rows at once instead of measuring each.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {200, rowHeight(model_->anyCounterpart())};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // index.row() counts visible rows; model_->row maps it through the index vector to the
    // payload's row.
    const FolderDiffPayload::Row& row = model_->row(index.row());
    const FolderRowStyle style = FolderRowsModel::style(row.status, row.isDirectory);
    const QPalette& palette = option.palette;
    const QColor tint = DiffStyle::color(style.tint, palette);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The same 16-pixel inset as the header above, so the icons stand under the counts and the
    // capsules under the switch.
    const QRect r = option.rect.adjusted(FolderDiffView::kInset, 0, -FolderDiffView::kInset, 0);
    const bool rtl = option.direction == Qt::RightToLeft;

    const int iconSize = 16;
    // In a right-to-left layout the icon moves to the right edge and the capsule to the left edge,
    // and the text column below is mirrored to match.
    const QRect iconRect(rtl ? r.right() - iconSize : r.left(), r.center().y() - iconSize / 2, iconSize, iconSize);
    painter->drawPixmap(iconRect, Theme::symbolPixmap(QString::fromLatin1(style.symbol), iconSize, tint,
                                                      painter->device()->devicePixelRatioF()));

    // The cached text spares a localisation lookup on every painted row.
    const QString& status = model_->cachedStatusText(row.status);
    QFontMetrics statusMetrics(statusFont_);
    // The capsule gets 6 pixels of padding on each side and 2 above and below; a corner radius of
    // half its height makes its ends round.
    const int capsuleWidth = statusMetrics.horizontalAdvance(status) + 12;
    const int capsuleHeight = statusMetrics.height() + 4;
    const QRect capsule(rtl ? r.left() : r.right() - capsuleWidth, r.center().y() - capsuleHeight / 2, capsuleWidth,
                        capsuleHeight);
    painter->setPen(Qt::NoPen);
    painter->setBrush(DiffStyle::color(style.tint, palette, 0.15));
    painter->drawRoundedRect(capsule, capsuleHeight / 2.0, capsuleHeight / 2.0);
    painter->setFont(statusFont_);
    painter->setPen(tint);
    painter->drawText(capsule, Qt::AlignCenter, status);

    // The text column between the icon and the capsule, at least 8 pixels from the capsule.
    QRect text = r;
    if (rtl) {
      text.setRight(iconRect.left() - 8);
      text.setLeft(capsule.right() + 8);
    } else {
      text.setLeft(iconRect.right() + 8);
      text.setRight(capsule.left() - 8);
    }
    const QFontMetrics pathMetrics(pathFont_);
    const QFontMetrics wasMetrics(wasFont_);
    const int height = pathMetrics.height() + (row.counterpart ? 1 + wasMetrics.height() : 0);
    // The one or two lines are centred as a block: the first line starts half the block's height
    // above the row's centre.
    int y = r.center().y() - height / 2;
    // AlignAbsolute stops Qt from mirroring left and right under the layout direction, so the side
    // chosen here from rtl is the side drawn.
    const Qt::Alignment align = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::AlignAbsolute;
    // Paths read left to right whatever the interface's direction; they still start at its
    // leading edge.
    painter->setLayoutDirection(Qt::LeftToRight);
    painter->setFont(pathFont_);
    painter->setPen(palette.color(QPalette::Text));
    // ElideMiddle keeps both the start of the path and the file name at its end in view.
    painter->drawText(QRect(text.left(), y, text.width(), pathMetrics.height()), align,
                      pathMetrics.elidedText(QString::fromStdString(row.path), Qt::ElideMiddle, text.width()));
    if (row.counterpart) {
      y += pathMetrics.height() + 1;
      // The "was:" line is localised text, so it returns to the interface's direction.
      painter->setLayoutDirection(option.direction);
      const QString was = uiText(localizedResource("ui.folderDiff.was", "was: %@", {*row.counterpart}));
      painter->setFont(wasFont_);
      painter->setPen(DiffStyle::color(DiffStyle::Tint::secondary, palette));
      painter->drawText(QRect(text.left(), y, text.width(), wasMetrics.height()), align,
                        wasMetrics.elidedText(was, Qt::ElideMiddle, text.width()));
    }
    painter->restore();
  }

 private:
  const FolderRowsModel* model_;
  QFont pathFont_;
  QFont wasFont_;
  QFont statusFont_;
};

}  // namespace

FolderRowsModel::FolderRowsModel(std::shared_ptr<const FolderDiffPayload> payload, QObject* parent)
    : QAbstractListModel(parent), payload_(std::move(payload)) {
  // The loop stops at the first row with a counterpart. That flag sets the single row height the
  // delegate gives every row.
  for (const FolderDiffPayload::Row& row : payload_->rows()) {
    if (row.counterpart) {
      anyCounterpart_ = true;
      break;
    }
  }
  // Casts 0 through 5 to Status, so statusTexts_ is indexed by a status's integer value, the same
  // way data() reads it.
  for (int status = 0; status < 6; ++status) statusTexts_[status] = statusText(static_cast<Status>(status));
  visible_ = visibleRows(*payload_, hideUnchanged_);
}

void FolderRowsModel::setHideUnchanged(bool hide) {
  // Setting the same value again does nothing, so the list gets no needless reset.
  if (hide == hideUnchanged_) return;
  // A reset rather than row removals: the whole index vector is rebuilt, and the list forgets
  // every row position it held.
  beginResetModel();
  hideUnchanged_ = hide;
  visible_ = visibleRows(*payload_, hide);
  endResetModel();
}

const FolderDiffPayload::Row& FolderRowsModel::row(int visibleRow) const {
  // There is no bounds check here. data() checks the index first, and every other caller must pass
  // a row below rowCount().
  return payload_->rows()[visible_[static_cast<std::size_t>(visibleRow)]];
}

int FolderRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(visible_.size());
}

QVariant FolderRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const FolderDiffPayload::Row& r = row(index.row());
  switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(r.path);
    case Qt::ToolTipRole: return toolTip(r.path);
    case CounterpartRole: return r.counterpart ? QVariant(QString::fromStdString(*r.counterpart)) : QVariant();
    case StatusRole: return statusTexts_[static_cast<int>(r.status)];
    case DirectoryRole: return r.isDirectory;
    default: return {};
  }
}

// Keeps 32-bit positions into the payload instead of copies of rows. Statuses [unchanged, added,
// unchanged, removed] give [0, 1, 2, 3] when all are shown and [1, 3] when unchanged rows are
// hidden.
std::vector<std::uint32_t> FolderRowsModel::visibleRows(const FolderDiffPayload& payload, bool hideUnchanged) {
  std::vector<std::uint32_t> rows;
  const auto& all = payload.rows();
  rows.reserve(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!hideUnchanged || all[i].status != Status::unchanged) rows.push_back(static_cast<std::uint32_t>(i));
  }
  return rows;
}

FolderRowStyle FolderRowsModel::style(Status status, bool isDirectory) {
  const char* symbol = isDirectory ? "folder" : "doc";
  switch (status) {
    case Status::unchanged: return {symbol, "ui.folderDiff.unchanged", "unchanged", DiffStyle::Tint::secondary};
    case Status::added: return {symbol, "ui.folderDiff.added", "added", DiffStyle::Tint::green};
    case Status::removed: return {symbol, "ui.folderDiff.removed", "removed", DiffStyle::Tint::red};
    case Status::modified: return {symbol, "ui.folderDiff.modified", "changed", DiffStyle::Tint::orange};
    case Status::renamed: return {symbol, "ui.folderDiff.renamed", "renamed", DiffStyle::Tint::purple};
    case Status::moved: return {symbol, "ui.folderDiff.moved", "moved", DiffStyle::Tint::purple};
  }
  return {symbol, "ui.folderDiff.unchanged", "unchanged", DiffStyle::Tint::secondary};
}

QString FolderRowsModel::statusText(Status status) {
  const FolderRowStyle s = style(status, false);
  return uiText(localizedResource(s.key, s.englishDefault));
}

QString FolderRowsModel::countsText(std::int64_t oldCount, std::int64_t newCount) {
  // The English default puts U+2192 between the old and new counts.
  return uiText(localizedResource("ui.folderDiff.counts", "%lld \u2192 %lld file(s)", {oldCount, newCount}));
}

QString FolderRowsModel::toolTip(const std::string& path) {
  // Tooltips guess rich text; escaping keeps a name such as "<b>x</b>" as it is.
  return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(QString::fromStdString(path).toHtmlEscaped());
}

FolderDiffView::FolderDiffView(std::shared_ptr<const FolderDiffPayload> payload, QWidget* parent)
    : QWidget(parent), payload_(std::move(payload)) {
  setObjectName(QStringLiteral("folderDiffView"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 12, 0, 0);
  column->setSpacing(8);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(kInset, 0, kInset, 0);
  auto* counts = new QLabel(FolderRowsModel::countsText(payload_->oldFileCount(), payload_->newFileCount()), this);
  counts->setObjectName(QStringLiteral("folderCounts"));
  counts->setTextFormat(Qt::PlainText);
  QPalette secondary = counts->palette();
  // Only the counts label's own palette changes, so its text takes the secondary tint while the
  // switch keeps the normal colour.
  secondary.setColor(QPalette::WindowText, DiffStyle::color(DiffStyle::Tint::secondary, palette()));
  counts->setPalette(secondary);
  header->addWidget(counts);
  header->addStretch(1);
  toggle_ = new QCheckBox(uiText(localizedResource("ui.folderDiff.hideUnchanged", "Changes only")), this);
  toggle_->setObjectName(QStringLiteral("changesOnly"));
  // The box is checked before the toggled connection below exists, so this starting state is not
  // passed to the model.
  toggle_->setChecked(true);
  header->addWidget(toggle_);
  // The folder comparison lists only what changed, so most results have nothing for the switch to
  // hide: it is offered only when some row is unchanged.
  toggle_->setVisible(std::any_of(payload_->rows().begin(), payload_->rows().end(),
                                  [](const FolderDiffPayload::Row& row) { return row.status == Status::unchanged; }));
  column->addLayout(header);

  model_ = new FolderRowsModel(payload_, this);
  list_ = new QListView(this);
  list_->setObjectName(QStringLiteral("folderRows"));
  list_->setModel(model_);
  list_->setItemDelegate(new FolderRowDelegate(model_, list_));
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setMouseTracking(true);
  // Uniform sizes let the list reuse the delegate's single row height for every row instead of
  // measuring each one.
  list_->setUniformItemSizes(true);
  // The rows show no current row, so the page keys scroll and the focus shows around the list.
  addPageKeysAndFocusRing(list_);
  column->addWidget(list_, 1);
  // Each change of the switch goes through setHideUnchanged, which resets the model; unchecking it
  // shows the unchanged rows again.
  connect(toggle_, &QCheckBox::toggled, model_, &FolderRowsModel::setHideUnchanged);
}

}  // namespace drevalon
