// drevalon-bench: runs one comparison through the service's event stream and prints what came out
// as one JSON object. A test and benchmark instrument, not a product feature.
//
//   drevalon-bench [--deep] [--repeat N] [--rules FILE] [--locale ID] [--report FILE]
//                  [--render text|markdown|json] BEFORE AFTER
//
// Success: the JSON object on standard output, exit 0. The verdict, changes and events are those of
// the last run; "elapsedSeconds" holds the wall time of every run, from the request to the end of
// the stream. --report FILE also writes the saved report of the last verdict to FILE; --render
// prints the report writer's text of that verdict instead of the JSON object, and nothing else.
// Failure: "error: <reason>" on standard error, exit 1, nothing on standard output.
#include <chrono>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error_description.h"
#include "core/localization.h"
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
};

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr const char* kUsage =
    "usage: drevalon-bench [--deep] [--repeat N] [--rules FILE] [--locale ID] [--report FILE] "
    "[--render text|markdown|json] BEFORE AFTER";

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
  if (args.paths.size() != 2) throw UsageError(kUsage);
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

Json optionalText(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json changeJSON(const AnyChange& change) {
  Json details = Json::array();
  for (const ChangeDetail& d : change.details()) {
    details.push_back(Json{{"name", d.name}, {"old", optionalText(d.old)}, {"new", optionalText(d.new_)}});
  }
  std::optional<ChangeLocation> location = change.location();
  return Json{{"kind", change.kind().rawValue()},
              {"category", rawValue(change.category())},
              {"impact", impactName(change.impact())},
              {"confidence", name(change.confidence())},
              {"summary", drevalonLocalized(change.summary())},
              {"location", location ? Json(location->description()) : Json(nullptr)},
              {"details", details}};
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

Json report(const Run& last, const std::vector<double>& elapsed) {
  const Verdict& verdict = *last.verdict;
  const CompareResult& result = verdict.result;
  Json reasoning = Json::array();
  for (const auto& reason : verdict.reasoning) reasoning.push_back(drevalonLocalized(reason));
  Json insights = Json::array();
  for (const auto& insight : verdict.insights) {
    insights.push_back(Json{{"rule", insight.ruleID.rawValue()}, {"headline", drevalonLocalized(insight.headline)}});
  }
  Json changes = Json::array();
  for (const auto& change : result.changes) changes.push_back(changeJSON(change));
  return Json{{"comparator", result.comparatorID.rawValue()},
              {"identical", result.identical},
              {"truncated", result.truncated},
              {"headline", drevalonLocalized(verdict.headline)},
              {"headlineKey", verdict.headline.key},
              {"confidence", name(verdict.confidence)},
              {"reasoning", reasoning},
              {"insights", insights},
              {"changes", changes},
              {"payload", result.payload ? Json(result.payload->typeName()) : Json(nullptr)},
              {"events", last.events},
              {"elapsedSeconds", elapsed}};
}

// Writes the saved report of `verdict` to `path`, the file the caller named.
void writeReport(const Verdict& verdict, const std::filesystem::path& path) {
  const std::string encoded = VerdictReport(verdict).encoded();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(encoded.data(), static_cast<std::streamsize>(encoded.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write the report to " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Arguments args = parse(argc, argv);
    if (args.locale) DrevalonLocale::setCurrent(Locale(*args.locale));
    std::unique_ptr<CompareService> service = bench::makeService(args.rules);
    std::vector<double> elapsed;
    Run last;
    for (std::int64_t i = 0; i < args.repeat; ++i) {
      last = runOnce(*service, args);
      elapsed.push_back(last.seconds);
    }
    if (args.report) writeReport(*last.verdict, *args.report);
    if (args.render) {
      std::cout << ReportWriter::render(*last.verdict, *args.render);
      return 0;
    }
    // Invalid UTF-8 from file names is replaced, never fatal.
    std::cout << report(last, elapsed).dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "error: " << errorDescription(e) << '\n';
    return 1;
  } catch (...) {
    std::cerr << "error: unknown failure\n";
    return 1;
  }
}
