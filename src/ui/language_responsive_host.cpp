#include "ui/language_responsive_host.h"

#include <QLocale>
#include <QVBoxLayout>

#include "ui/app_language.h"
#include "ui/user_defaults.h"

namespace drevalon {

LanguageResponsiveHost::LanguageResponsiveHost(Factory factory, QWidget* parent)
    : LanguageResponsiveHost(std::move(factory), UserDefaults::standard(), parent) {}

LanguageResponsiveHost::LanguageResponsiveHost(Factory factory, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), factory_(std::move(factory)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  connect(&defaults, &UserDefaults::changed, this, [this](const QString& key) {
    if (key == QLatin1String(AppLanguage::overrideKey)) rebuild();
  });
  rebuild();
}

void LanguageResponsiveHost::rebuild() {
  // QLocale only approximates a language code ("zh-Hans" reads as zh_CN); it serves the widgets'
  // own formatting, while texts use the stored code itself.
  setLocale(QLocale(QString::fromStdString(AppLanguage::overrideLocale().identifier())));
  if (content_) {
    content_->hide();
    layout()->removeWidget(content_);
    content_->deleteLater();
    content_ = nullptr;
  }
  content_ = factory_ ? factory_() : nullptr;
  if (content_) {
    content_->setParent(this);
    layout()->addWidget(content_);
    content_->show();
  }
}

}  // namespace drevalon
