/*
 * Builds the difference sheet's fallback view: a scrolling column with an optional picture preview
 * above a rounded box of both items' SHA-256 digests. PreviewSplitView starts on a spinner page in
 * its stack. When it is shown and not already loading, it asks loadImagePair for both pictures and
 * receives each side through deliver. On the finished call it builds the Before and After panes
 * and emits loadedChanged, or hides itself when neither picture arrived. GenericDiffView takes the
 * items from the CompareModel, and a null model means no preview.
 */
#include "ui/diff/generic_diff_view.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "platform/ut_type.h"
#include "ui/app_language.h"
#include "ui/compare_model.h"
#include "ui/diff/diff_style.h"
#include "ui/diff/diff_widgets.h"
#include "ui/phase_screens.h"
#include "ui/theme.h"

namespace drevalon {
namespace {

// Reads the tint colour from parent's palette, so parent must not be null; the tint's name is also
// stored as the "tint" property next to the palette colour.
QLabel* captionLabel(const QString& text, DiffStyle::Tint tint, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(Theme::font(Theme::TextStyle::caption));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, DiffStyle::color(tint, parent->palette()));
  label->setPalette(palette);
  label->setAlignment(Qt::AlignHCenter);
  label->setProperty("tint", QString::fromLatin1(DiffStyle::name(tint)));
  return label;
}

// The rounded box behind the hashes.
class HashesBox : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // A plain QWidget draws no background of its own, so this fills the whole rect with the rounded
  // shape behind the title and hash labels.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(DiffStyle::roundedRect(QRectF(rect()), 10),
                     DiffStyle::color(DiffStyle::Tint::quaternary, palette(), 0.3));
  }
};

}  // namespace

// Only the spinner page goes into the stack here; showPanes adds the panes page later, so the
// spinner stays current until loading finishes.
PreviewSplitView::PreviewSplitView(std::optional<ComparisonItem> itemA, std::optional<ComparisonItem> itemB,
                                   QWidget* parent)
    : QWidget(parent), itemA_(std::move(itemA)), itemB_(std::move(itemB)) {
  setObjectName(QStringLiteral("previewSplit"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget(this);
  layout->addWidget(stack_);
  auto* spinnerFrame = new QWidget(stack_);
  spinnerFrame->setMinimumHeight(120);
  auto* spinnerLayout = new QVBoxLayout(spinnerFrame);
  spinner_ = new CircularProgress(spinnerFrame);
  spinner_->setObjectName(QStringLiteral("previewSpinner"));
  spinnerLayout->addWidget(spinner_, 0, Qt::AlignCenter);
  stack_->addWidget(spinnerFrame);
}

// An empty optional, as for a missing side, is not previewable; the directory test runs first so a
// folder whose type also conforms to image is still refused.
bool PreviewSplitView::canPreview(const std::optional<ComparisonItem>& item) {
  if (!item) return false;
  if (item->contentType().conforms(UTType::directory())) return false;
  return item->contentType().conforms(UTType::image());
}

// loading_ is set in loadImages and cleared only by the finished delivery, so showing again while
// a request is running starts no second one.
void PreviewSplitView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Every appearance loads both pictures again.
  if (!loading_) loadImages();
}

// Passes canPreview as the per-item predicate and routes every result, including the final
// finished call, to deliver on this object.
void PreviewSplitView::loadImages() {
  loading_ = true;
  loadImagePair(this, itemA_, itemB_, [](const ComparisonItem& item) { return canPreview(item); },
                [this](ImageSide side, std::optional<PreviewImage> image) { deliver(side, std::move(image)); });
}

// The before and after cases only store the image; nothing is rebuilt until finished, so the panes
// are made once with both sides, either of which may be empty.
void PreviewSplitView::deliver(ImageSide side, std::optional<PreviewImage> image) {
  switch (side) {
    case ImageSide::before: imageA_ = std::move(image); break;
    case ImageSide::after: imageB_ = std::move(image); break;
    case ImageSide::finished:
      loading_ = false;
      loaded_ = true;
      showPanes();
      emit loadedChanged();
      break;
  }
}

// With an image, the picture takes the stretching slot and its pixel size sits under it; without
// one, a placeholder takes that slot. The caption is always last.
QWidget* PreviewSplitView::makePane(const std::optional<PreviewImage>& image, const QString& caption,
                                    const char* name) {
  auto* pane = new QWidget;
  pane->setObjectName(QString::fromLatin1(name));
  auto* column = new QVBoxLayout(pane);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  if (image) {
    auto* picture = new PictureView(pane);
    picture->setObjectName(QStringLiteral("picture"));
    picture->setImage(image->image);
    picture->setMinimumHeight(120);
    column->addWidget(picture, 1);
    auto* size = captionLabel(DiffStyle::sizeText(image->pixelSize.width(), image->pixelSize.height()),
                              DiffStyle::Tint::tertiary, pane);
    size->setObjectName(QStringLiteral("pixelSize"));
    column->addWidget(size);
  } else {
    column->addWidget(new PicturePlaceholder(pane), 1);
  }
  auto* captionText = captionLabel(caption, DiffStyle::Tint::secondary, pane);
  captionText->setObjectName(QStringLiteral("caption"));
  column->addWidget(captionText);
  return pane;
}

void PreviewSplitView::showPanes() {
  // Panes from an earlier load are taken out of the stack and deleted before new ones are built,
  // so repeated shows do not pile up pages.
  if (panes_ != nullptr) {
    stack_->removeWidget(panes_);
    panes_->deleteLater();
    panes_ = nullptr;
  }
  if (!imageA_ && !imageB_) {
    // Neither side could be shown: the preview takes no room.
    hide();
    return;
  }
  QWidget* before = makePane(imageA_, uiText(localizedResource("ui.picker.before", "Before")), "beforePane");
  QWidget* after = makePane(imageB_, uiText(localizedResource("ui.picker.after", "After")), "afterPane");
  panes_ = new FitSplit(before, after, 420, stack_);
  panes_->setMinimumHeight(240);
  stack_->addWidget(panes_);
  stack_->setCurrentWidget(panes_);
}

// The whole content column is built before scroll->setWidget, and setWidgetResizable lets it
// follow the scroll area's width; the preview, when shown, comes above the hashes.
GenericDiffView::GenericDiffView(CompareResult result, CompareModel* model, QWidget* parent)
    : QWidget(parent), result_(std::move(result)), model_(model) {
  setObjectName(QStringLiteral("genericDiffView"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setObjectName(QStringLiteral("genericScroll"));
  addPageKeysAndFocusRing(scroll);
  outer->addWidget(scroll);
  auto* content = new QWidget(scroll);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(16);
  if (showsPreview()) column->addWidget(new PreviewSplitView(model_->itemA(), model_->itemB(), content));

  auto* box = new HashesBox(content);
  box->setObjectName(QStringLiteral("hashesBox"));
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->setContentsMargins(12, 12, 12, 12);
  boxLayout->setSpacing(8);
  auto* title = new QLabel(uiText(localizedResource("ui.diff.hashes", "Content hashes")), box);
  title->setObjectName(QStringLiteral("hashesTitle"));
  title->setTextFormat(Qt::PlainText);
  title->setFont(Theme::font(Theme::TextStyle::headline));
  boxLayout->addWidget(title);
  auto* form = new QFormLayout;
  form->setSpacing(8);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(12);
  // Points into the member result_, not the constructor argument, which has already been moved
  // from.
  const std::pair<const char*, const std::optional<std::string>*> rows[] = {
      {"A", &result_.items.a.sha256}, {"B", &result_.items.b.sha256}};
  for (const auto& [label, digest] : rows) {
    auto* value = new QLabel(hashText(*digest), box);
    // The labels "A" and "B" give the object names hashA and hashB.
    value->setObjectName(QStringLiteral("hash%1").arg(QLatin1String(label)));
    value->setTextFormat(Qt::PlainText);
    value->setFont(mono);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    form->addRow(QString::fromLatin1(label), value);
  }
  boxLayout->addLayout(form);
  column->addWidget(box);
  column->addStretch(1);
  scroll->setWidget(content);
}

// One previewable side is enough; the other side then gets a placeholder pane once loading ends.
bool GenericDiffView::showsPreview() const {
  return model_ != nullptr &&
         (PreviewSplitView::canPreview(model_->itemA()) || PreviewSplitView::canPreview(model_->itemB()));
}

// For example, a 64-character hex digest shows as its first 32 characters; a shorter string is
// shown whole, since substr stops at the end.
QString GenericDiffView::hashText(const std::optional<std::string>& sha256) {
  if (!sha256) return QStringLiteral("\u2014");
  return QString::fromStdString(sha256->substr(0, 32));
}

}  // namespace drevalon
