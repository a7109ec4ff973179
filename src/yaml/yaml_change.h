// The YAML module's one change record: the note that a file used a YAML feature the reader does
// not read, so the pair was compared as plain text.
//
//   AnyChange c = YAMLParseLimited("anchors");
//   c.kind() == YAMLChangeKind::parseLimited;        // "yaml.parseLimited"
//   drevalonLocalized(c.summary());                  // "This YAML uses anchors; compared as plain text instead."
#pragma once

#include <string>

#include "core/change.h"
#include "core/change_record.h"

namespace drevalon {

struct YAMLChangeKind {
  YAMLChangeKind() = delete;
  static inline const ChangeKind parseLimited{"yaml.parseLimited"};
};

// Category metadata, impact none, confidence possible; no location, no details. The reason is the
// reader's own text ("anchors"), put into the summary as it is.
class YAMLParseLimited final
    : public ChangeRecord<YAMLChangeKind::parseLimited, ChangeCategory::metadata, ChangeImpact::none> {
 public:
  explicit YAMLParseLimited(std::string reason) : reason_(std::move(reason)) {}

  const std::string& reason() const { return reason_; }

  Confidence confidence() const override { return Confidence::possible; }
  // "yaml.change.parseLimited": "This YAML uses %@; compared as plain text instead."
  LocalizedStringResource summary() const override;

 private:
  std::string reason_;
};

}  // namespace drevalon
