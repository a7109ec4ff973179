// drevalon-bench: runs one comparison through the service's event stream and prints what came out
// as one JSON object. A test and benchmark instrument, not a product feature.
//
//   drevalon-bench [--deep] [--repeat N] [--rules FILE] [--locale ID] [--report FILE]
//                  [--render text|markdown|json] BEFORE AFTER
//
// --help (or -h) prints the usage and the options on standard output and exits 0.
// Success: the JSON object on standard output, exit 0. The verdict, changes and events are those of
// the last run; "elapsedSeconds" holds the wall time of every run, from the request to the end of
// the stream. --report FILE also writes the saved report of the last verdict to FILE; --render
// prints the report writer's text of that verdict instead of the JSON object, and nothing else.
// Failure: "error: <reason>" on standard error, exit 1, nothing on standard output. Running out of
// memory is such a failure too ("error: out of memory: ..."); should it happen while the JSON object
// is being written, what was written stays on standard output, incomplete.
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error_description.h"
#include "core/localization.h"
#include "platform/unicode.h"
#include "engine/report/report_writer.h"
#include "engine/report/verdict_report.h"
#include "service_setup.h"

namespace {

using namespace drevalon;
using Json = nlohmann::ordered_json;

struct Arguments {
  bool deep = false;
  std::int64_t repeat = 1;
  std::optional<std::filesystem::path> rules;
  std::optional<std::string> locale;
  std::optional<std::filesystem::path> report;
  std::optional<ReportWriter::Format> render;
  std::vector<std::string> paths;
  bool help = false;
};

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr const char* kUsage =
    "usage: drevalon-bench [--deep] [--repeat N] [--rules FILE] [--locale ID] [--report FILE] "
    "[--render text|markdown|json] BEFORE AFTER";

// What --help prints after the usage line.
constexpr const char* kOptions =
    "Compares BEFORE with AFTER through the comparison service and prints the result as one JSON object.\n"
    "  --deep           run the deep comparison instead of the quick one\n"
    "  --repeat N       run the comparison N times; every run's time is given\n"
    "  --rules FILE     apply the user rules in FILE\n"
    "  --locale ID      give the texts in the language ID (en, de, ...)\n"
    "  --report FILE    also write the saved report of the verdict to FILE\n"
    "  --render FORMAT  print the report as text, markdown or json instead of the JSON object\n"
    "  -h, --help       show this help and exit\n";

Arguments parse(int argc, char** argv) {
  Arguments args;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const std::string& name) -> std::string {
      if (i + 1 >= argc) throw UsageError(name + " needs a value; " + kUsage);
      return argv[++i];
    };
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      args.paths.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      args.help = true;
    } else if (arg == "--deep") {
      args.deep = true;
    } else if (arg == "--repeat") {
      std::string text = value(arg);
      std::size_t used = 0;
      long long n = 0;
      try {
        n = std::stoll(text, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      if (used != text.size() || n < 1 || n > 1000000) throw UsageError("--repeat needs a whole number from 1, not \"" + text + "\"");
      args.repeat = n;
    } else if (arg == "--rules") {
      args.rules = value(arg);
    } else if (arg == "--locale") {
      args.locale = value(arg);
    } else if (arg == "--report") {
      args.report = value(arg);
    } else if (arg == "--render") {
      std::string text = value(arg);
      args.render = ReportWriter::formatFromRawValue(text);
      if (!args.render) throw UsageError("--render takes text, markdown or json, not \"" + text + "\"");
    } else {
      throw UsageError("unknown option " + arg + "; " + kUsage);
    }
  }
  if (!args.help && args.paths.size() != 2) throw UsageError(kUsage);
  return args;
}

const char* impactName(ChangeImpact impact) {
  switch (impact) {
    case ChangeImpact::none: return "none";
    case ChangeImpact::cosmetic: return "cosmetic";
    case ChangeImpact::minor: return "minor";
    case ChangeImpact::major: return "major";
  }
  return "none";
}

struct Run {
  std::optional<Verdict> verdict;
  std::vector<std::string> events;
  double seconds = 0;
};

Run runOnce(const CompareService& service, const Arguments& args) {
  ComparisonOptions options;
  options.depth = args.deep ? ComparisonOptions::Depth::deep : ComparisonOptions::Depth::quick;
  Run run;
  const auto start = std::chrono::steady_clock::now();
  {
    auto stream = service.compare(bench::itemFor(args.paths[0]), bench::itemFor(args.paths[1]), options);
    while (std::optional<CompareEvent> event = stream.next()) {
      if (const auto* progress = event->progress()) {
        run.events.push_back("progress:" + progress->stage.key);
      } else if (const auto* partial = event->partialChanges()) {
        run.events.push_back("partial:" + std::to_string(partial->size()));
      } else if (const auto* verdict = event->verdict()) {
        run.events.push_back("verdict");
        run.verdict = *verdict;
      }
    }
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!run.verdict) throw std::runtime_error("the comparison ended without a verdict");
  return run;
}

// Writes the JSON object with the layout of a two-space indented dump, one piece at a time, so the
// output never exists as a whole document in memory: a comparison with millions of changes would
// otherwise hold a second, larger copy of them as JSON values. The text is gathered in a buffer that
// goes to the stream in large pieces. A string of printable ASCII with nothing to escape is written
// as it stands; any other scalar goes through nlohmann for its escaping (invalid UTF-8 from file
// names is replaced, never fatal) and number format, so the bytes are the same either way.
class StreamingJSONWriter {
 public:
  explicit StreamingJSONWriter(std::ostream& out) : out_(out) { buffer_.reserve(kFlushBytes + 4096); }
  StreamingJSONWriter(const StreamingJSONWriter&) = delete;
  StreamingJSONWriter& operator=(const StreamingJSONWriter&) = delete;
  ~StreamingJSONWriter() { flush(); }

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }

  // Starts a member of the innermost object; its value follows.
  void key(std::string_view name) {
    element();
    string(name);
    buffer_ += ": ";
    keyPending_ = true;
  }

  // A string, number, boolean or null; an empty optional is null.
  template <typename T>
  void value(const T& v) {
    element();
    if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      if (v) {
        string(*v);
      } else {
        buffer_ += "null";
      }
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      string(std::string_view(v));
    } else {
      buffer_ += scalar(Json(v));
    }
    if (buffer_.size() >= kFlushBytes) flush();
  }

  template <typename T>
  void member(std::string_view name, const T& v) {
    key(name);
    value(v);
  }

  void flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kFlushBytes = std::size_t{1} << 16;

  static std::string scalar(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

  // Escapes as nlohmann does: quote, backslash and the control characters, with the short forms
  // where JSON has them. Text that is not valid UTF-8 is left to nlohmann, which replaces it.
  void string(std::string_view text) {
    const std::size_t mark = buffer_.size();
    buffer_ += '"';
    std::size_t plainFrom = 0;  // the run of bytes written as they are, up to i
    for (std::size_t i = 0; i < text.size();) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
        ++i;
        continue;
      }
      if (c >= 0x80) {
        const unicode::DecodedScalar decoded = unicode::decodeScalar(text.substr(i));
        if (!decoded.valid) {
          buffer_.resize(mark);
          buffer_ += scalar(Json(text));
          return;
        }
        i += decoded.length;
        continue;
      }
      buffer_.append(text.substr(plainFrom, i - plainFrom));
      ++i;
      plainFrom = i;
      switch (c) {
        case '"': buffer_ += "\\\""; continue;
        case '\\': buffer_ += "\\\\"; continue;
        case '\b': buffer_ += "\\b"; continue;
        case '\f': buffer_ += "\\f"; continue;
        case '\n': buffer_ += "\\n"; continue;
        case '\r': buffer_ += "\\r"; continue;
        case '\t': buffer_ += "\\t"; continue;
        default: break;
      }
      static constexpr char kHex[] = "0123456789abcdef";
      buffer_ += "\\u00";
      buffer_ += kHex[c >> 4];
      buffer_ += kHex[c & 15];
    }
    buffer_.append(text.substr(plainFrom));
    buffer_ += '"';
  }

  void open(char bracket) {
    element();
    buffer_ += bracket;
    empty_.push_back(true);
  }

  void close(char bracket) {
    const bool wasEmpty = empty_.back();
    empty_.pop_back();
    if (!wasEmpty) newline();
    buffer_ += bracket;
  }

  // Places what follows: right after its key, or on a line of its own inside a container.
  void element() {
    if (keyPending_) {
      keyPending_ = false;
      return;
    }
    if (empty_.empty()) return;
    if (!empty_.back()) buffer_ += ',';
    empty_.back() = false;
    newline();
  }

  void newline() {
    buffer_ += '\n';
    buffer_.append(2 * empty_.size(), ' ');
  }

  std::ostream& out_;
  std::string buffer_;
  std::vector<bool> empty_;  // one per open container: nothing written in it yet
  bool keyPending_ = false;
};

void writeChange(StreamingJSONWriter& json, const AnyChange& change) {
  json.beginObject();
  json.member("kind", change.kind().rawValue());
  json.member("category", rawValue(change.category()));
  json.member("impact", impactName(change.impact()));
  json.member("confidence", name(change.confidence()));
  json.member("summary", drevalonLocalized(change.summary()));
  std::optional<ChangeLocation> location = change.location();
  json.member("location", location ? std::optional<std::string>(location->description()) : std::nullopt);
  json.key("details");
  json.beginArray();
  for (const ChangeDetail& d : change.details()) {
    json.beginObject();
    json.member("name", d.name);
    json.member("old", d.old);
    json.member("new", d.new_);
    json.endObject();
  }
  json.endArray();
  json.endObject();
}

void writeReport(std::ostream& out, const Run& last, const std::vector<double>& elapsed) {
  const Verdict& verdict = *last.verdict;
  const CompareResult& result = verdict.result;
  StreamingJSONWriter json(out);
  json.beginObject();
  json.member("comparator", result.comparatorID.rawValue());
  json.member("identical", result.identical);
  json.member("truncated", result.truncated);
  json.member("headline", drevalonLocalized(verdict.headline));
  json.member("headlineKey", verdict.headline.key);
  json.member("confidence", name(verdict.confidence));
  json.key("reasoning");
  json.beginArray();
  for (const auto& reason : verdict.reasoning) json.value(drevalonLocalized(reason));
  json.endArray();
  json.key("insights");
  json.beginArray();
  for (const auto& insight : verdict.insights) {
    json.beginObject();
    json.member("rule", insight.ruleID.rawValue());
    json.member("headline", drevalonLocalized(insight.headline));
    json.endObject();
  }
  json.endArray();
  json.key("changes");
  json.beginArray();
  for (const auto& change : result.changes) writeChange(json, change);
  json.endArray();
  json.member("payload", result.payload ? std::optional<std::string>(result.payload->typeName()) : std::nullopt);
  json.key("events");
  json.beginArray();
  for (const std::string& event : last.events) json.value(event);
  json.endArray();
  json.key("elapsedSeconds");
  json.beginArray();
  for (double seconds : elapsed) json.value(seconds);
  json.endArray();
  json.endObject();
  json.flush();
  out << '\n';
}

// Writes the saved report of `verdict` to `path`, the file the caller named.
void writeSavedReport(const Verdict& verdict, const std::filesystem::path& path) {
  const std::string encoded = VerdictReport(verdict).encoded();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(encoded.data(), static_cast<std::streamsize>(encoded.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write the report to " + path.string());
}

// Written with the stream's own preallocated buffer only: no memory is left to ask for.
void reportOutOfMemory() {
  std::cerr << "error: out of memory: the comparison needs more memory than is available\n";
}

// Memory can also run out where an exception cannot travel (a destructor, a noexcept function or a
// worker thread), which ends in std::terminate. That is still the same clear error and exit 1, not
// an abort; any other reason to terminate keeps the default behaviour.
[[noreturn]] void terminateOnOutOfMemory() {
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      reportOutOfMemory();
      std::cerr.flush();
      std::_Exit(1);
    } catch (...) {
    }
  }
  std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(terminateOnOutOfMemory);
  try {
    Arguments args = parse(argc, argv);
    if (args.help) {
      std::cout << kUsage << '\n' << kOptions;
      std::cout.flush();
      return std::cout ? 0 : 1;
    }
    if (args.locale) DrevalonLocale::setCurrent(Locale(*args.locale));
    std::unique_ptr<CompareService> service = bench::makeService(args.rules);
    std::vector<double> elapsed;
    Run last;
    for (std::int64_t i = 0; i < args.repeat; ++i) {
      last = runOnce(*service, args);
      elapsed.push_back(last.seconds);
    }
    if (args.report) writeSavedReport(*last.verdict, *args.report);
    if (args.render) {
      std::cout << ReportWriter::render(*last.verdict, *args.render);
      return 0;
    }
    writeReport(std::cout, last, elapsed);
    std::cout.flush();
    if (!std::cout) throw std::runtime_error("cannot write the result to standard output");
    return 0;
  } catch (const std::bad_alloc&) {
    reportOutOfMemory();
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "error: " << errorDescription(e) << '\n';
    return 1;
  } catch (...) {
    std::cerr << "error: unknown failure\n";
    return 1;
  }
}
