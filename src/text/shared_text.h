// SharedText: an immutable text that keeps the buffer it lives in alive, so that paragraph lists,
// change records and difference payloads can all refer to one copy of a document's text.
//
//   SharedText owned(std::string("a paragraph"));          // owns its own copy
//   SharedText inDocument(documentStorage, paragraphView);  // a view that keeps the storage alive
//   std::string_view v = owned;                             // read it as a view
//   owned == "a paragraph";                                 // byte equality
//
// Copies share the buffer; the text can never change. Comparing two texts as texts (canonical
// equivalence) is the caller's business, as with std::string.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace drevalon {

class SharedText {
 public:
  SharedText() = default;
  explicit SharedText(std::string text) {
    auto owned = std::make_shared<const std::string>(std::move(text));
    view_ = *owned;
    owner_ = std::move(owned);
  }
  // A view into a buffer that `owner` keeps alive.
  SharedText(std::shared_ptr<const void> owner, std::string_view view) : owner_(std::move(owner)), view_(view) {}

  std::string_view view() const { return view_; }
  operator std::string_view() const { return view_; }  // NOLINT: reads like the text it is
  std::string str() const { return std::string(view_); }
  bool empty() const { return view_.empty(); }
  std::size_t size() const { return view_.size(); }

  friend bool operator==(const SharedText& a, const SharedText& b) { return a.view_ == b.view_; }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.view_ == b; }
  friend std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.view_; }

 private:
  std::shared_ptr<const void> owner_;
  std::string_view view_;
};

}  // namespace drevalon
