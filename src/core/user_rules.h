// User rules: explanation rules that a user writes in "Drevalon/rules.json" under the data folder.
//
// Each rule names a comparator (or "*" for every one), conditions on the kinds and number of
// changes, and a headline per language. Loaded into a rule book, a rule offers its headline like
// any built-in rule; the more precise its conditions, the higher it ranks. The file is only read,
// never written, and a bad file never stops the engine: it is logged and skipped.
//
//   ExplanationRuleBook book = ExplanationRuleBook::core();
//   if (auto url = userRulesURL()) loadUserRules(book, *url);
//
// A minimal file:
//   {"version": 1, "rules": [{"id": "lineEndings", "comparator": "text",
//     "when": {"only": ["text.lineEnding"]}, "headline": {"en": "Only the line endings differ"}}]}
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/explanation.h"

namespace drevalon {

struct UserRuleSpec {
  // Every condition is optional; an absent one is not tested.
  struct Conditions {
    std::optional<std::vector<std::string>> only;    // changes exist and all are of these kinds
    std::optional<std::vector<std::string>> has;     // at least one change of each kind
    std::optional<std::vector<std::string>> notHas;  // no change of any of these kinds
    std::optional<std::int64_t> minChanges;          // at least this many changes

    friend bool operator==(const Conditions&, const Conditions&) = default;
  };

  std::string id;          // the rule id becomes "user." + id
  std::string comparator;  // a comparator id, or "*" for every comparator
  Conditions when;
  std::optional<std::string> confidence;  // "certain" or "possible"; anything else means likely
  std::optional<std::int64_t> priority;   // absent means 100
  std::map<std::string, std::string> headline;  // language code -> text

  friend bool operator==(const UserRuleSpec&, const UserRuleSpec&) = default;
};

struct UserRuleFile {
  std::int64_t version = 1;
  std::vector<UserRuleSpec> rules;

  friend bool operator==(const UserRuleFile&, const UserRuleFile&) = default;
};

// JSON forms. Encoding leaves absent optionals out (never null); decoding treats a missing or null
// optional as absent, requires the other keys, refuses wrong types and ignores unknown keys.
// Decoding failures throw DecodingError.
void to_json(nlohmann::json& j, const UserRuleSpec::Conditions& conditions);
void from_json(const nlohmann::json& j, UserRuleSpec::Conditions& conditions);
void to_json(nlohmann::json& j, const UserRuleSpec& spec);
void from_json(const nlohmann::json& j, UserRuleSpec& spec);
void to_json(nlohmann::json& j, const UserRuleFile& file);
void from_json(const nlohmann::json& j, UserRuleFile& file);

// Decodes the bytes of a rules file; throws DecodingError when they are not such a file.
UserRuleFile decodeUserRuleFile(std::string_view bytes);

// The explanation rule made from one spec.
class UserDefinedRule : public ExplanationRule {
 public:
  explicit UserDefinedRule(UserRuleSpec spec);

  RuleID id() const override { return id_; }
  // Nothing for identical results, for other comparators and when a condition fails; otherwise an
  // explanation whose specificity grows with the precision of the conditions (2 without any).
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;

 private:
  RuleID id_;
  UserRuleSpec spec_;
};

// <data folder>/rules.json, that is $XDG_DATA_HOME/Drevalon/rules.json (or under
// ~/.local/share); nullopt when no data folder is known for the user.
std::optional<std::filesystem::path> userRulesURL();

// Reads the rules file at `url` and appends its rules to `book`, in file order: rules for "*" to
// the universal rules, the others to the pack of their comparator id. Never throws. A missing or
// unreadable file (or one that is not a regular file) is skipped silently; a file that does not
// decode, or is larger than kMaxUserRulesFileSize, logs "User rules unreadable: ..." and a
// version other than 1 logs "Unsupported user rules version N", both at error level, and add
// nothing; success logs "Loaded N user rule(s)" at info level (subsystem "com.drevalon.engine",
// category "userRules").
void loadUserRules(ExplanationRuleBook& book, const std::filesystem::path& url);

// A hand-written rules file is a few kilobytes; anything beyond this is refused before parsing so
// that a huge or endless file cannot exhaust memory.
inline constexpr std::int64_t kMaxUserRulesFileSize = 4 * 1024 * 1024;

}  // namespace drevalon
