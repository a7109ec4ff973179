/*
 * Implements the drop well. face() turns the optional item and the drag-target flag into a Face
 * value; refresh() applies that Face to the three labels and to dynamic properties, and paintEvent
 * draws the outline from a fresh Face. Drops and the click menu both end in onPick_, and the menu
 * defers the chooser call through a queued invocation. The file chooser is one function-local
 * static shared by every well.
 */
#include "ui/drop_well.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/app_language.h"
#include "ui/text_fitting.h"

namespace drevalon {

namespace {

// Built on first use from the desktop dialogs; setFileChooser replaces it for every DropWell at
// once.
DropWell::FileChooser& chooserSlot() {
  static DropWell::FileChooser chooser = DropWell::defaultFileChooser();
  return chooser;
}

constexpr int kSymbolSize = 34;
constexpr int kWellPadding = 20;
constexpr int kMinimumWidth = 190;
// The detail text is fitted to at most this many lines, and minimumSizeHint reserves room for that
// many.
constexpr int kDetailLines = 2;

}  // namespace

// The checks run in order and the first match wins, so a directory is tested before image, and a
// type conforming to both json and text gets curlybraces.
QString DropWell::iconName(const ComparisonItem* item) {
  if (!item) return QStringLiteral("doc");
  const UTType& type = item->contentType();
  if (type.conforms(UTType::directory())) return QStringLiteral("folder");
  if (type.conforms(UTType::image())) return QStringLiteral("photo");
  if (type.conforms(UTType::pdf())) return QStringLiteral("doc.richtext");
  if (type.conforms(UTType::json())) return QStringLiteral("curlybraces");
  if (type.conforms(UTType::text())) return QStringLiteral("doc.text");
  return QStringLiteral("doc");
}

DropWell::Face DropWell::face(const ComparisonItem* item, bool targeted) {
  Face f;
  if (item) {
    f.symbol = iconName(item);
    f.symbolRole = Theme::Role::primary;
    f.detail = QString::fromStdString(item->displayName());
    f.showsHint = false;
    f.dashed = false;
  } else {
    f.symbol = QStringLiteral("square.and.arrow.down.on.square");
    f.symbolRole = Theme::Role::accent;
    f.showsHint = true;
    f.dashed = true;
  }
  f.outlineRole = targeted ? Theme::Role::accent : Theme::Role::secondary;
  f.outlineOpacity = targeted ? 1.0 : 0.35;
  f.fillOpacity = targeted ? 0.08 : 0.0;
  return f;
}

DropWell::FileChooser DropWell::defaultFileChooser() {
  return [](QWidget* parent, ChooserKind kind) -> std::optional<std::filesystem::path> {
    QString chosen = kind == ChooserKind::file ? QFileDialog::getOpenFileName(parent)
                                               : QFileDialog::getExistingDirectory(parent);
    // A cancelled dialog returns an empty string, which becomes nullopt.
    if (chosen.isEmpty()) return std::nullopt;
    return std::filesystem::path(chosen.toStdString());
  };
}

// An empty std::function puts the default back, so choose() never calls an empty callable.
void DropWell::setFileChooser(FileChooser chooser) { chooserSlot() = chooser ? std::move(chooser) : defaultFileChooser(); }

DropWell::DropWell(LocalizedStringResource title, PickHandler onPick, QWidget* parent)
    : QAbstractButton(parent), title_(std::move(title)), onPick_(std::move(onPick)) {
  setAcceptDrops(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  // The order is stretch, icon, title, detail, stretch, so the labels sit centred vertically
  // inside the padding.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kWellPadding, kWellPadding, kWellPadding, kWellPadding);
  layout->setSpacing(10);
  layout->addStretch(1);
  icon_ = new QLabel(this);
  icon_->setObjectName(QStringLiteral("dropWellIcon"));
  layout->addWidget(icon_, 0, Qt::AlignHCenter);
  titleLabel_ = new QLabel(uiText(title_), this);
  titleLabel_->setObjectName(QStringLiteral("dropWellTitle"));
  titleLabel_->setTextFormat(Qt::PlainText);
  titleLabel_->setFont(Theme::font(Theme::TextStyle::headline));
  titleLabel_->setAlignment(Qt::AlignHCenter);
  layout->addWidget(titleLabel_);
  detail_ = new QLabel(this);
  detail_->setObjectName(QStringLiteral("dropWellDetail"));
  detail_->setTextFormat(Qt::PlainText);  // file names are shown as they are, never as markup
  detail_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  layout->addWidget(detail_);
  layout->addStretch(1);
  for (QLabel* label : {icon_, titleLabel_, detail_}) {
    // Mouse events pass through the labels to the button, so a click or drag anywhere in the well
    // reaches it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Inside a button a label would take the button's text colour; the well's texts use the
    // window's text colours.
    label->setForegroundRole(QPalette::WindowText);
  }

  setAccessibleName(uiText(title_));
  // A click never picks directly; it opens the chooser menu.
  connect(this, &QAbstractButton::clicked, this, &DropWell::openChooserMenu);
  // Fills the labels once at construction; later changes come through setItem, setTargeted, resize
  // and palette or font changes.
  refresh();
}

void DropWell::setItem(const std::optional<ComparisonItem>& item) {
  item_ = item;
  refresh();
}

void DropWell::setTargeted(bool targeted) {
  // The early return spares a refresh on every repeated drag-enter.
  if (targeted_ == targeted) return;
  targeted_ = targeted;
  refresh();
}

void DropWell::refresh() {
  Face f = face(item_ ? &*item_ : nullptr, targeted_);
  Theme::setSymbol(icon_, f.symbol, kSymbolSize, f.symbolRole);
  // These properties mirror the face state; the outline itself is drawn from the Face in
  // paintEvent, not from them.
  setProperty("dashed", f.dashed);
  setProperty("targeted", targeted_);
  setProperty("tint", QString::fromLatin1(Theme::roleName(f.outlineRole)));

  // The width left inside the padding, kept at least 1 so the fitting helpers never get zero or a
  // negative width before layout. A 230-pixel contents rect gives 190.
  const int width = qMax(1, contentsRect().width() - 2 * kWellPadding);
  QPalette palette = detail_->palette();
  // The hint shrinks its font until it fits two lines; a file name keeps the callout font and is
  // only cut by fitLines.
  if (f.showsHint) {
    QString hint = uiText(localizedResource("ui.picker.dropHint", "Drop here or click to choose"));
    QFont font = shrinkToFit(hint, Theme::font(Theme::TextStyle::callout), width, kDetailLines);
    detail_->setFont(font);
    detail_->setText(fitLines(hint, font, width, kDetailLines));
    // fullText keeps the untrimmed text, since the label may show a shortened one.
    detail_->setProperty("fullText", hint);
    // Quiet, but still readable on the window.
    palette.setColor(QPalette::WindowText, Theme::readableOn(Theme::color(Theme::Role::tertiary, this->palette()),
                                                             this->palette().color(QPalette::Window)));
    detail_->setProperty("tint", QStringLiteral("tertiary"));
  } else {
    QFont font = Theme::font(Theme::TextStyle::callout);
    detail_->setFont(font);
    detail_->setText(fitLines(f.detail, font, width, kDetailLines));
    detail_->setProperty("fullText", f.detail);
    palette.setColor(QPalette::WindowText, Theme::color(Theme::Role::secondary, this->palette()));
    detail_->setProperty("tint", QStringLiteral("secondary"));
  }
  // One setPalette after either branch applies whichever colour was chosen.
  detail_->setPalette(palette);
  update();
}

QSize DropWell::sizeHint() const { return QSize(kMinimumWidth + 40, 180); }

QSize DropWell::minimumSizeHint() const {
  QFontMetrics title(Theme::font(Theme::TextStyle::headline));
  QFontMetrics detail(Theme::font(Theme::TextStyle::callout));
  // The sum is padding top and bottom, the symbol, 10 of spacing, one title line, 10 more of
  // spacing and two detail lines; the 10s match layout->setSpacing(10).
  int height = 2 * kWellPadding + kSymbolSize + 10 + title.height() + 10 + kDetailLines * detail.lineSpacing();
  return QSize(kMinimumWidth, height);
}

void DropWell::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  // The fitted fonts and readableOn colours depend on font and palette, so both changes redo
  // refresh.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) refresh();
}

void DropWell::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  // The detail is fitted to the width, so every resize refits it.
  refresh();
}

void DropWell::paintEvent(QPaintEvent*) {
  // The face is recomputed rather than cached, so painting always matches the current item_ and
  // targeted_.
  Face f = face(item_ ? &*item_ : nullptr, targeted_);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The outline lies inside the edge: the 2-pixel stroke is inset by half its width.
  QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
  QPainterPath shape;
  shape.addRoundedRect(frame, 14, 14);
  if (f.fillOpacity > 0) {
    QColor fill = Theme::color(Theme::Role::accent, palette());
    fill.setAlphaF(static_cast<float>(f.fillOpacity));
    painter.fillPath(shape, fill);
  }
  QColor line = Theme::color(f.outlineRole, palette());
  // At rest the outline uses the window text colour at 0.35 alpha instead of the theme's secondary
  // colour, so it follows the palette.
  if (f.outlineRole == Theme::Role::secondary) {
    line = palette().color(QPalette::WindowText);
    line.setAlphaF(static_cast<float>(f.outlineOpacity));
  }
  QPen pen(line, 2.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  // 7 drawn, 7 gap, in units of the pen width.
  if (f.dashed) pen.setDashPattern({3.5, 3.5});
  painter.setPen(pen);
  painter.drawPath(shape);
  if (hasFocus()) {
    QPen focus(Theme::color(Theme::Role::accent, palette()), 1.0, Qt::DotLine);
    painter.setPen(focus);
    painter.drawRoundedRect(frame.adjusted(4, 4, -4, -4), 11, 11);
  }
}

void DropWell::dragEnterEvent(QDragEnterEvent* event) {
  // Only drags carrying URLs are accepted; the well stays highlighted until the drag leaves or
  // drops.
  if (event->mimeData()->hasUrls()) {
    event->acceptProposedAction();
    setTargeted(true);
  } else {
    event->ignore();
  }
}

void DropWell::dragLeaveEvent(QDragLeaveEvent* event) {
  setTargeted(false);
  event->accept();
}

void DropWell::dropEvent(QDropEvent* event) {
  // The highlight is cleared first, even for a drop with no URLs.
  setTargeted(false);
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // Only the first item counts; a link that is not a local file fails as a path that cannot be read.
  const QUrl& first = urls.first();
  QString path = first.isLocalFile() ? first.toLocalFile() : first.toString();
  // With no handler the drop is still accepted, but nothing follows.
  if (onPick_) onPick_(std::filesystem::path(path.toStdString()));
}

// Found by object name among the well's children; the menu deletes itself on close.
QMenu* DropWell::chooserMenu() const { return findChild<QMenu*>(QStringLiteral("wellChooserMenu")); }

void DropWell::openChooserMenu() {
  // A menu left from an earlier click is scheduled for deletion before the new one is made.
  if (QMenu* old = chooserMenu()) old->deleteLater();
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("wellChooserMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction* file = menu->addAction(uiText(localizedResource("ui.picker.chooseFile", "Choose File…")));
  file->setObjectName(QStringLiteral("chooseFileAction"));
  QAction* folder = menu->addAction(uiText(localizedResource("ui.picker.chooseFolder", "Choose Folder…")));
  folder->setObjectName(QStringLiteral("chooseFolderAction"));
  // The choice runs after the menu has closed, so a dialog never opens inside the menu's own loop.
  QPointer<DropWell> self(this);
  connect(file, &QAction::triggered, this, [self] {
    QMetaObject::invokeMethod(self, [self] { if (self) self->choose(ChooserKind::file); }, Qt::QueuedConnection);
  });
  connect(folder, &QAction::triggered, this, [self] {
    QMetaObject::invokeMethod(self, [self] { if (self) self->choose(ChooserKind::folder); }, Qt::QueuedConnection);
  });
  // popup does not block; the menu opens at the well's centre in global coordinates.
  menu->popup(mapToGlobal(rect().center()));
}

void DropWell::choose(ChooserKind kind) {
  // The dialog is parented to the top-level window; when the chooser returns none, onPick_ is not
  // called.
  std::optional<std::filesystem::path> chosen = chooserSlot()(window(), kind);
  if (chosen && onPick_) onPick_(*chosen);
}

}  // namespace drevalon
