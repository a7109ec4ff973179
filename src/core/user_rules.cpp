/*
 * Reads a user's rules file and turns it into explanation rules. loadUserRules first reads the
 * file whole under a size cap, then decodes it through decodeFile, decodeSpec and
 * decodeConditions, each of which passes on the path of the value it reads so a failure can say
 * where it is. Only version 1 is accepted, and each spec becomes one UserDefinedRule, added as
 * universal for "*" or under its comparator. A missing or non-regular file is skipped without a
 * log line, while an oversized, undecodable or wrong-version file is logged; in all of these cases
 * nothing is added to the book.
 */
#include "core/user_rules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <set>

#include <nlohmann/json.hpp>

#include "core/decoding_error.h"
#include "core/json_coding.h"
#include "core/localization.h"
#include "platform/app_support.h"
#include "platform/logger.h"

namespace drevalon {

namespace {

using json_coding::Path;
using json_coding::appended;

// A rules file is a few levels deep; a limit far above that keeps a hostile file of nested
// brackets from building a huge tree.
constexpr int kMaxNestingDepth = 128;

nlohmann::json parseJSON(std::string_view bytes) { return json_coding::parse(bytes, kMaxNestingDepth); }

std::vector<std::string> decodeStrings(const nlohmann::json& j, const Path& path) {
  json_coding::requireArray(j, path);
  std::vector<std::string> out;
  out.reserve(j.size());
  // Each element's path ends with its index, so a bad third entry of "has" in the first rule is
  // reported by describe as "(at rules.0.when.has.2)".
  for (std::size_t i = 0; i < j.size(); ++i) out.push_back(json_coding::asString(j[i], appended(path, std::to_string(i))));
  return out;
}

// An absent key gives nullopt; a present one goes through decodeStrings, so a value that is not an
// array of strings fails instead of being ignored.
std::optional<std::vector<std::string>> optionalStrings(const nlohmann::json& j, const std::string& key, const Path& path) {
  const nlohmann::json* member = json_coding::optionalMember(j, key);
  if (member == nullptr) return std::nullopt;
  return decodeStrings(*member, appended(path, key));
}

std::optional<std::int64_t> optionalInteger(const nlohmann::json& j, const std::string& key, const Path& path) {
  const nlohmann::json* member = json_coding::optionalMember(j, key);
  if (member == nullptr) return std::nullopt;
  return json_coding::asInteger(*member, appended(path, key));
}

// All four conditions are optional: an empty object gives no conditions, and evaluate then accepts
// any non-identical change of the rule's comparator.
UserRuleSpec::Conditions decodeConditions(const nlohmann::json& j, const Path& path) {
  json_coding::requireObject(j, path);
  UserRuleSpec::Conditions c;
  c.only = optionalStrings(j, "only", path);
  c.has = optionalStrings(j, "has", path);
  c.notHas = optionalStrings(j, "notHas", path);
  c.minChanges = optionalInteger(j, "minChanges", path);
  return c;
}

UserRuleSpec decodeSpec(const nlohmann::json& j, const Path& path) {
  json_coding::requireObject(j, path);
  UserRuleSpec spec;
  spec.id = json_coding::requireString(j, "id", path);
  spec.comparator = json_coding::requireString(j, "comparator", path);
  // "when" and "headline" must be present even though their contents may be empty.
  spec.when = decodeConditions(json_coding::requireMember(j, "when", path), appended(path, "when"));
  spec.confidence = json_coding::optionalString(j, "confidence", path);
  spec.priority = optionalInteger(j, "priority", path);
  const Path headlinePath = appended(path, "headline");
  const nlohmann::json& headline = json_coding::requireObject(json_coding::requireMember(j, "headline", path), headlinePath);
  for (auto it = headline.begin(); it != headline.end(); ++it) {
    // Each headline key is a language code kept as written; its value must be a string.
    spec.headline[it.key()] = json_coding::asString(it.value(), appended(headlinePath, it.key()));
  }
  return spec;
}

UserRuleFile decodeFile(const nlohmann::json& j, const Path& path) {
  json_coding::requireObject(j, path);
  UserRuleFile file;
  // Any integer decodes here; the check that it is 1 comes later in loadUserRules, so a file of
  // another version is fully decoded before it is refused.
  file.version = json_coding::requireInteger(j, "version", path);
  const Path rulesPath = appended(path, "rules");
  const nlohmann::json& rules = json_coding::requireArray(json_coding::requireMember(j, "rules", path), rulesPath);
  file.rules.reserve(rules.size());
  for (std::size_t i = 0; i < rules.size(); ++i) file.rules.push_back(decodeSpec(rules[i], appended(rulesPath, std::to_string(i))));
  return file;
}

// What the log says about a file that did not decode. It names the place and the problem but
// never quotes the file's content.
std::string describe(const DecodingError& error) {
  std::string text;
  switch (error.kind()) {
    case DecodingError::Kind::keyNotFound:
    case DecodingError::Kind::valueNotFound: text = "The data couldn\u2019t be read because it is missing."; break;
    case DecodingError::Kind::typeMismatch:
    case DecodingError::Kind::dataCorrupted: text = "The data couldn\u2019t be read because it isn\u2019t in the correct format."; break;
  }
  text += " " + error.debugDescription();
  if (!error.codingPath().empty()) {
    std::string path;
    // Keys are joined by dots, with no leading dot on the first one.
    for (const auto& key : error.codingPath()) path += (path.empty() ? "" : ".") + key;
    text += " (at " + path + ")";
  }
  return text;
}

const Logger& userRulesLog() {
  static const Logger log("com.drevalon.engine", "userRules");
  return log;
}

enum class ReadOutcome { ok, unreadable, tooLarge };

// Reads a regular file whole, refusing more than kMaxUserRulesFileSize bytes. Anything that is not
// a regular file (a folder, a FIFO that would block, a device) counts as unreadable.
ReadOutcome readRulesFile(const std::filesystem::path& url, std::string& bytes) {
  // O_NONBLOCK lets an open of a FIFO return at once instead of waiting for a writer, and the
  // S_ISREG check below then refuses it; O_CLOEXEC keeps the descriptor out of child processes.
  const int fd = ::open(url.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ReadOutcome::unreadable;
  // Closes the descriptor on every return path below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return ReadOutcome::unreadable;
  // The size from fstat refuses an oversized file before any byte is read.
  if (info.st_size > kMaxUserRulesFileSize) return ReadOutcome::tooLarge;
  bytes.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A read interrupted by a signal is retried rather than treated as a failure.
      if (errno == EINTR) continue;
      return ReadOutcome::unreadable;
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (static_cast<std::int64_t>(bytes.size()) + n > kMaxUserRulesFileSize) return ReadOutcome::tooLarge;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return ReadOutcome::ok;
}

}  // namespace

// Only conditions that are set are written, so an absent condition is left out instead of being
// written as null, and reading the result back gives the same empty optionals.
void to_json(nlohmann::json& j, const UserRuleSpec::Conditions& c) {
  j = nlohmann::json::object();
  if (c.only) j["only"] = *c.only;
  if (c.has) j["has"] = *c.has;
  if (c.notHas) j["notHas"] = *c.notHas;
  if (c.minChanges) j["minChanges"] = *c.minChanges;
}

// The empty path makes decoding errors name their place from this value down.
void from_json(const nlohmann::json& j, UserRuleSpec::Conditions& c) { c = decodeConditions(j, {}); }

void to_json(nlohmann::json& j, const UserRuleSpec& spec) {
  j = nlohmann::json::object();
  j["id"] = spec.id;
  j["comparator"] = spec.comparator;
  j["when"] = spec.when;
  if (spec.confidence) j["confidence"] = *spec.confidence;
  if (spec.priority) j["priority"] = *spec.priority;
  j["headline"] = nlohmann::json::object();
  for (const auto& [language, text] : spec.headline) j["headline"][language] = text;
}

void from_json(const nlohmann::json& j, UserRuleSpec& spec) { spec = decodeSpec(j, {}); }

void to_json(nlohmann::json& j, const UserRuleFile& file) {
  j = nlohmann::json::object();
  j["version"] = file.version;
  j["rules"] = nlohmann::json::array();
  for (const auto& spec : file.rules) j["rules"].push_back(spec);
}

void from_json(const nlohmann::json& j, UserRuleFile& file) { file = decodeFile(j, {}); }

UserRuleFile decodeUserRuleFile(std::string_view bytes) { return decodeFile(parseJSON(bytes), {}); }

// A spec id "big" gives the rule id "user.big".
UserDefinedRule::UserDefinedRule(UserRuleSpec spec) : id_("user." + spec.id), spec_(std::move(spec)) {}

std::optional<Explanation> UserDefinedRule::evaluate(const ChangeFacts& facts) const {
  if (facts.identical()) return std::nullopt;
  // The comparator "*" matches every comparator.
  if (spec_.comparator != "*" && spec_.comparator != facts.comparatorID().rawValue()) return std::nullopt;

  // Worked score: "only" with two kinds, "has" with one and "notHas" present give 1 +
  // exclusivityBonus + 2 + 1 + 1 = exclusivityBonus + 5, and the Explanation then carries
  // exclusivityBonus + 6.
  std::int64_t score = 1;
  const UserRuleSpec::Conditions& when = spec_.when;
  if (when.only) {
    std::set<ChangeKind> kinds;
    for (const auto& kind : *when.only) kinds.insert(ChangeKind(kind));
    if (!facts.only(kinds)) return std::nullopt;
    // Duplicated entries count: the score follows what the user wrote.
    score += exclusivityBonus + static_cast<std::int64_t>(when.only->size());
  }
  if (when.has) {
    for (const auto& kind : *when.has) {
      if (!facts.has(ChangeKind(kind))) return std::nullopt;
    }
    score += static_cast<std::int64_t>(when.has->size());
  }
  if (when.notHas) {
    for (const auto& kind : *when.notHas) {
      if (facts.has(ChangeKind(kind))) return std::nullopt;
    }
    score += 1;
  }
  // Checked after all kind conditions.
  if (when.minChanges && facts.totalCount() < *when.minChanges) return std::nullopt;

  // Matching is exact and case-sensitive; an absent confidence or any other string gives likely.
  Confidence confidence = Confidence::likely;
  if (spec_.confidence == "certain") confidence = Confidence::certain;
  if (spec_.confidence == "possible") confidence = Confidence::possible;

  // The user's headline follows the system language, not the comparison locale.
  std::string language = Locale::current().languageCode();
  // With no language code, the English entry is looked up.
  if (language.empty()) language = "en";
  // Fallback order: the system language, then "en", then the headline's first entry, and last the
  // spec's own id without the "user." prefix.
  std::string text = spec_.id;
  if (auto it = spec_.headline.find(language); it != spec_.headline.end()) {
    text = it->second;
  } else if (auto en = spec_.headline.find("en"); en != spec_.headline.end()) {
    text = en->second;
  } else if (!spec_.headline.empty()) {
    text = spec_.headline.begin()->second;
  }
  // The user's text is an argument, never a template: "%" in it stays as written.
  LocalizedStringResource headline = coreResource("user.rule.headline", "%@", {std::move(text)});

  // The priority defaults to 100 when the spec leaves it out.
  return Explanation{id_, std::move(headline), confidence, firstSummaries(facts, 4), score + 1, spec_.priority.value_or(100)};
}

// Only builds the path; it does not check that the file exists.
std::optional<std::filesystem::path> userRulesURL() {
  auto folder = applicationSupportDirectory();
  if (!folder) return std::nullopt;
  return *folder / "rules.json";
}

void loadUserRules(ExplanationRuleBook& book, const std::filesystem::path& url) {
  std::string bytes;
  switch (readRulesFile(url, bytes)) {
    // A file that cannot be opened or is not a regular file returns without a log line.
    case ReadOutcome::unreadable: return;
    case ReadOutcome::tooLarge:
      userRulesLog().error("User rules unreadable: The file is larger than " + std::to_string(kMaxUserRulesFileSize) +
                           " bytes.");
      return;
    case ReadOutcome::ok: break;
  }
  UserRuleFile file;
  try {
    file = decodeUserRuleFile(bytes);
  } catch (const DecodingError& error) {
    userRulesLog().error("User rules unreadable: " + describe(error));
    return;
  }
  if (file.version != 1) {
    userRulesLog().error("Unsupported user rules version " + std::to_string(file.version));
    return;
  }
  for (auto& spec : file.rules) {
    // Both the universal flag and the comparator are taken before spec is moved into the rule,
    // since the moved-from spec's strings cannot be relied on afterwards.
    const bool universal = spec.comparator == "*";
    const ComparatorID comparator(spec.comparator);
    RulePtr rule = std::make_shared<UserDefinedRule>(std::move(spec));
    if (universal) {
      book.addUniversal({rule});
    } else {
      book.add({rule}, comparator);
    }
  }
  // Moving the specs out leaves the vector's size unchanged, so this counts every rule that was
  // added.
  userRulesLog().info("Loaded " + std::to_string(file.rules.size()) + " user rule(s)");
}

}  // namespace drevalon
