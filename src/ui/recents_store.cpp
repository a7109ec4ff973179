/*
 * Keeps recent comparisons as a JSON array in recents.json in the application support folder and
 * turns them back into comparison items. add reloads the list, drops any entry with the same two
 * names compared in NFC, puts the new pair first, trims to maximumCount and writes through
 * QSaveFile. load gives an empty list whenever the folder, the file or its contents are unusable.
 * Each entry holds an id, both names, both bookmarks in Base64 and a date in seconds from the
 * reference epoch; resolve rebuilds both items or neither.
 */
#include "ui/recents_store.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <nlohmann/json.hpp>

#include "platform/app_support.h"
#include "platform/bookmark.h"
#include "platform/unicode.h"

namespace drevalon {

namespace {

// 2001-01-01T00:00:00Z in Unix seconds.
constexpr double kReferenceEpoch = 978307200.0;

std::string toBase64(const std::vector<std::uint8_t>& bytes) {
  QByteArray raw(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  return raw.toBase64().toStdString();
}

std::optional<std::vector<std::uint8_t>> fromBase64(const std::string& text) {
  // With AbortOnBase64DecodingErrors an invalid character fails the whole value instead of being
  // skipped, and decode then rejects the whole list.
  auto result = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text), QByteArray::AbortOnBase64DecodingErrors);
  if (!result) return std::nullopt;
  const QByteArray& bytes = *result;
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
  std::error_code ec;
  // A missing path or anything other than a regular file counts as absent.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > RecentsStore::maximumFileSize) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  // One byte more than the reported size is requested, so a file that passed the limit after the
  // size check is caught below; at exactly the limit, one extra byte makes got exceed it.
  bytes.resize(static_cast<std::size_t>(size) + 1);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::size_t got = static_cast<std::size_t>(in.gcount());
  if (got > RecentsStore::maximumFileSize) return std::nullopt;  // it grew meanwhile
  // Trimmed to what was read, which is shorter if the file shrank.
  bytes.resize(got);
  return bytes;
}

std::optional<ComparisonItem> itemFromBookmark(const std::vector<std::uint8_t>& bookmark) {
  // Any exception from resolving or building the item becomes nullopt, failing only this side.
  try {
    ResolvedBookmark resolved = resolveBookmark(bookmark);
    // A stale bookmark is used as it is and never rewritten.
    SecurityScopedAccess access(resolved.url);
    return ComparisonItem::fromURL(resolved.url, bookmark);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

double RecentsStore::referenceSeconds(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // A time point at Unix second 978307260 gives 60.0.
  return duration_cast<duration<double>>(time.time_since_epoch()).count() - kReferenceEpoch;
}

std::chrono::system_clock::time_point RecentsStore::fromReferenceSeconds(double seconds) {
  using namespace std::chrono;
  // The inverse of referenceSeconds: 60.0 maps back to Unix second 978307260, truncated to the
  // clock's tick.
  return system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(seconds + kReferenceEpoch)));
}

std::optional<std::filesystem::path> RecentsStore::fileURL() {
  std::optional<std::filesystem::path> folder = applicationSupportDirectory();
  if (!folder) return std::nullopt;
  std::error_code ec;
  // A failure to create the folder is ignored here and shows up only when the file is read or
  // opened.
  std::filesystem::create_directories(*folder, ec);
  return *folder / "recents.json";
}

std::string RecentsStore::encode(const std::vector<RecentPair>& pairs) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const RecentPair& pair : pairs) {
    nlohmann::ordered_json entry;
    entry["id"] = pair.id.uuidString();
    entry["nameA"] = pair.nameA;
    entry["nameB"] = pair.nameB;
    entry["bookmarkA"] = toBase64(pair.bookmarkA);
    entry["bookmarkB"] = toBase64(pair.bookmarkB);
    entry["date"] = referenceSeconds(pair.date);
    list.push_back(std::move(entry));
  }
  // Names are shown with U+FFFD where they are not UTF-8, so encoding cannot fail.
  return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<std::vector<RecentsStore::RecentPair>> RecentsStore::decode(std::string_view json) {
  // Without exceptions, malformed JSON parses to a discarded value, which fails the array check.
  nlohmann::json root = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!root.is_array()) return std::nullopt;
  std::vector<RecentPair> pairs;
  for (const nlohmann::json& entry : root) {
    // All or nothing: one bad entry discards the whole list, so load returns an empty one.
    if (!entry.is_object()) return std::nullopt;
    // Points into the entry's own string, or is nullptr when the key is missing or not a string.
    auto text = [&entry](const char* key) -> const std::string* {
      auto it = entry.find(key);
      if (it == entry.end() || !it->is_string()) return nullptr;
      return it->get_ptr<const std::string*>();
    };
    const std::string* id = text("id");
    const std::string* nameA = text("nameA");
    const std::string* nameB = text("nameB");
    const std::string* bookmarkA = text("bookmarkA");
    const std::string* bookmarkB = text("bookmarkB");
    auto date = entry.find("date");
    // Any JSON number is accepted as the date, whole or fractional.
    if (!id || !nameA || !nameB || !bookmarkA || !bookmarkB || date == entry.end() || !date->is_number()) {
      return std::nullopt;
    }
    std::optional<UUID> uuid = UUID::fromString(*id);
    std::optional<std::vector<std::uint8_t>> bytesA = fromBase64(*bookmarkA);
    std::optional<std::vector<std::uint8_t>> bytesB = fromBase64(*bookmarkB);
    double seconds = date->get<double>();
    // Beyond a few thousand years the time point would overflow.
    if (!uuid || !bytesA || !bytesB || !std::isfinite(seconds) || std::fabs(seconds) > 1e11) return std::nullopt;
    pairs.push_back(RecentPair{*uuid, *nameA, *nameB, std::move(*bytesA), std::move(*bytesB), fromReferenceSeconds(seconds)});
  }
  return pairs;
}

std::vector<RecentsStore::RecentPair> RecentsStore::load() {
  std::optional<std::filesystem::path> url = fileURL();
  if (!url) return {};
  std::optional<std::string> bytes = readSmallFile(*url);
  if (!bytes) return {};
  std::optional<std::vector<RecentPair>> pairs = decode(*bytes);
  return pairs ? std::move(*pairs) : std::vector<RecentPair>{};
}

void RecentsStore::add(const ComparisonItem& before, const ComparisonItem& after) {
  const auto* sourceA = before.source().asURL();
  const auto* sourceB = after.source().asURL();
  // Only pairs whose both sides are URLs with a security-scoped bookmark are remembered; otherwise
  // the file is left untouched.
  if (!sourceA || !sourceB || !sourceA->securityScopedBookmark || !sourceB->securityScopedBookmark) return;
  std::optional<std::filesystem::path> url = fileURL();
  if (!url) return;

  // Reloaded on every add, so an unreadable file is replaced by a list of just the new pair.
  std::vector<RecentPair> pairs = load();
  const std::string keyA = unicode::nfc(before.displayName());
  const std::string keyB = unicode::nfc(after.displayName());
  // NFC makes composed and decomposed spellings of a name count as one; bookmarks and dates are
  // not compared.
  std::erase_if(pairs, [&](const RecentPair& pair) {
    return unicode::nfc(pair.nameA) == keyA && unicode::nfc(pair.nameB) == keyB;
  });
  // Inserted at the front, keeping the list newest first.
  pairs.insert(pairs.begin(), RecentPair{UUID::random(), before.displayName(), after.displayName(),
                                         *sourceA->securityScopedBookmark, *sourceB->securityScopedBookmark,
                                         std::chrono::system_clock::now()});
  // With maximumCount entries already stored, adding one cuts the oldest at the end.
  if (pairs.size() > maximumCount) pairs.resize(maximumCount);

  // Written to a temporary file and renamed over the old one, so a crash mid-write keeps the
  // previous list instead of leaving half a file.
  QSaveFile file(QString::fromStdString(url->string()));
  // If the file cannot be opened, the stored list stays as it was.
  if (!file.open(QIODevice::WriteOnly)) return;
  std::string json = encode(pairs);
  // A short write discards the temporary file, so the old list stays in place.
  if (file.write(json.data(), static_cast<qint64>(json.size())) != static_cast<qint64>(json.size())) {
    file.cancelWriting();
    return;
  }
  file.commit();
}

std::optional<std::pair<ComparisonItem, ComparisonItem>> RecentsStore::resolve(const RecentPair& pair) {
  // Either side failing gives nullopt, never half a pair.
  std::optional<ComparisonItem> a = itemFromBookmark(pair.bookmarkA);
  if (!a) return std::nullopt;
  std::optional<ComparisonItem> b = itemFromBookmark(pair.bookmarkB);
  if (!b) return std::nullopt;
  return std::make_pair(std::move(*a), std::move(*b));
}

}  // namespace drevalon
