// TextDiffView: the paragraphs of a text difference, one row per block — unchanged paragraphs
// dimmed, removed ones struck through in a red box, added ones in a green box, and an edited
// paragraph as one running text in an orange box with inserted words on green and deleted words
// struck through on red.
//
// The list is virtual: only the rows in view are laid out (one QTextLayout each, cached); the
// others keep an estimated height until they come into view, so a text of half a million
// paragraphs opens at once.
//
//   auto* view = new TextDiffView(std::shared_ptr<const TextDiffPayload>(result.payload, payload));
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <QAbstractScrollArea>
#include <QString>

#include "text/text_diff.h"
#include "ui/row_heights.h"

class QPainter;
class QTextLayout;

namespace drevalon {

// What one row shows: its kind, its text and, for an edited paragraph, its word runs as ranges of
// the text (UTF-16 positions).
struct TextDiffRow {
  enum class Kind { unchanged, removed, added, modified };
  struct Run {
    int start = 0;
    int length = 0;
    WordOp::Kind kind = WordOp::Kind::equal;
  };

  Kind kind = Kind::unchanged;
  QString text;
  std::vector<Run> runs;

  bool boxed() const { return kind != Kind::unchanged; }
  static TextDiffRow of(const TextDiffPayload::Block& block);
};

class TextDiffView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kMargin = 16;
  static constexpr int kSpacing = 10;
  static constexpr int kBoxPadding = 10;
  // An inserted or deleted run is highlighted at least this wide: a deleted space or two would
  // otherwise be a sliver no one sees.
  static constexpr int kMinimumRunWidth = 6;

  explicit TextDiffView(std::shared_ptr<const TextDiffPayload> payload, QWidget* parent = nullptr);
  ~TextDiffView() override;

  // The direction a paragraph is laid out and aligned in: that of its first strong letter, or the
  // window's when it has none.
  static Qt::LayoutDirection paragraphDirection(const QString& text, Qt::LayoutDirection window);

  int rowCount() const { return static_cast<int>(heights_.size()); }
  // The row's rectangle in viewport coordinates (the box for boxed rows), measuring it first.
  QRect rowRect(int row);
  // The y of the content at the top of the viewport.
  std::int64_t contentOffset() const;
  // Scrolls so that `row` starts at the top.
  void scrollToRow(int row);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void changeEvent(QEvent* event) override;

 private:
  struct LaidOutRow {
    std::unique_ptr<QTextLayout> text;
    TextDiffRow::Kind kind = TextDiffRow::Kind::unchanged;
    std::vector<TextDiffRow::Run> runs;
  };
  void paintNarrowRuns(QPainter& painter, const LaidOutRow& row, QPointF origin) const;
  const LaidOutRow& layout(int row);
  void measure(int row);
  void estimateAll();
  void updateScrollRange();
  int columnWidth() const;

  std::shared_ptr<const TextDiffPayload> payload_;
  RowHeights heights_;
  std::vector<bool> measured_;
  std::unordered_map<int, LaidOutRow> layouts_;
  int layoutWidth_ = -1;
  // Scroll positions are kept in pixels of the content; the scroll bar's range is that of int.
  std::int64_t scrollY_ = 0;
};

}  // namespace drevalon
