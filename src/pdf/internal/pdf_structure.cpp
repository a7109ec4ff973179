/*
 * Turns PDF Info dates into seconds since 1970 and into the user's date display, and links the
 * module to the loaded backend table. backendHooks packs a stop token and infoDateAsShown into the
 * backend's callbacks. readStructure runs the backend's structure read in this process under the
 * current task's stop token and turns a stopped read into CancellationError.
 */
#include "pdf/internal/pdf_structure.h"

#include <algorithm>
#include <chrono>

#include "core/drevalon_error.h"
#include "pdf/internal/pdf_backend.h"
#include "platform/cancellation.h"
#include "platform/formatters.h"

namespace drevalon::pdf_internal {

namespace {

bool isDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Returns `fallback` when the text ends before the field does, so a cut-short field counts as
// absent. A field that is there but holds a non-digit gives -1, which the range checks in
// parsePDFDate reject.
int field(std::string_view s, std::size_t pos, std::size_t len, int fallback) {
  if (s.size() < pos + len) return fallback;
  std::string_view digits = s.substr(pos, len);
  if (!isDigits(digits)) return -1;
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

std::optional<std::string> infoDateAsShown(const std::string& text) {
  const std::optional<std::int64_t> seconds = parsePDFDate(text);
  if (!seconds) return std::nullopt;
  return formatDateAbbreviatedShortTime(std::chrono::sys_seconds(std::chrono::seconds(*seconds)));
}

std::optional<std::int64_t> parsePDFDate(std::string_view s) {
  if (s.starts_with("D:")) s.remove_prefix(2);
  if (s.size() < 4 || !isDigits(s.substr(0, 4))) return std::nullopt;
  // Absent month and day default to 1 and absent time fields to 0, so "D:2023" is 1 January 2023
  // at midnight UTC.
  const int year = field(s, 0, 4, 0);
  const int month = field(s, 4, 2, 1), day = field(s, 6, 2, 1);
  const int hour = field(s, 8, 2, 0), minute = field(s, 10, 2, 0), second = field(s, 12, 2, 0);
  // Days are checked only up to 31 here; a day the month lacks, such as 30 February, is caught by
  // ymd.ok() below. A second of 60 is let through and rolls into the next minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 60) {
    return std::nullopt;
  }
  std::int64_t offset = 0;
  if (s.size() > 14) {
    const char sign = s[14];
    if (sign == '+' || sign == '-') {
      const int oh = field(s, 15, 2, 0);
      // The minutes come after an apostrophe: "+01'30'".
      int om = 0;
      if (s.size() > 17 && s[17] == '\'') om = field(s, 18, 2, 0);
      if (oh < 0 || oh > 23 || om < 0 || om > 59) return std::nullopt;
      offset = (sign == '+' ? 1 : -1) * (std::int64_t{oh} * 3600 + std::int64_t{om} * 60);
    }
  }
  const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                        std::chrono::day(static_cast<unsigned>(day))};
  if (!ymd.ok()) return std::nullopt;
  const std::int64_t days = std::chrono::sys_days(ymd).time_since_epoch().count();
  // The offset is subtracted to reach UTC: "D:19700101000000+01'00'" gives 0 days and an offset of
  // 3600, so -3600.
  return days * 86400 + hour * 3600 + minute * 60 + second - offset;
}

namespace {

bool stopRequested(void* context) { return static_cast<const std::stop_token*>(context)->stop_requested(); }

}  // namespace

pdf_backend::Hooks backendHooks(const std::stop_token& stop) {
  pdf_backend::Hooks hooks;
  hooks.cancelled = stopRequested;
  hooks.context = const_cast<std::stop_token*>(&stop);
  hooks.infoDate = infoDateAsShown;
  return hooks;
}

const pdf_backend::Table& backend() {
  const pdf_backend::Table* table = pdf_backend::table();
  if (table == nullptr) throw DrevalonError::unreadableItem("Not a readable PDF: the PDF reader is not installed");
  return *table;
}

DocumentStructure readStructure(std::span<const std::uint8_t> bytes) {
  const pdf_backend::Table& table = backend();
  const std::stop_token stop = currentStopToken();
  DocumentStructure out;
  // `stop` is a local that outlives the hooks for the whole backend call; a false return from the
  // backend means the read was stopped.
  if (!table.readStructure(bytes.data(), bytes.size(), backendHooks(stop), out)) throw CancellationError();
  return out;
}

}  // namespace drevalon::pdf_internal
