#include "engine/default_engine.h"

#include "core/user_rules.h"
#include "engine/internal/format_modules.h"

// Format module headers, in the order of the table below. Each module adds its include and its
// line in the table when it lands.
#include "text/text_module.h"
#include "json/json_module.h"
#include "folder/folder_module.h"
#include "archive/archive_module.h"
#include "image/image_module.h"
#include "markdown/markdown_module.h"
#include "pdf/pdf_module.h"
#include "table/table_module.h"
#include "xml/xml_module.h"
#include "yaml/yaml_module.h"
#include "dmg/dmg_module.h"
#include "sqlite/sqlite_module.h"
#include "av/av_module.h"
#include "document/document_module.h"
#include "bundle/bundle_module.h"

namespace drevalon {

namespace engine_internal {

template <FormatModule M>
constexpr auto registration() {
  return [](ComparatorRegistry& registry, ExplanationRuleBook& rules) { M::registerInto(registry, rules); };
}

const std::vector<FormatModuleEntry>& formatModules() {
  // The registry's last tie-break is the order of registration, so this order is behaviour.
  // A module not built yet keeps its commented place; its own change replaces the comment.
  static const std::vector<FormatModuleEntry> modules{
      {"Text", registration<TextModule>()},
      {"JSON", registration<JSONModule>()},
      {"Image", registration<ImageModule>()},
      {"PDF", registration<PDFModule>()},
      {"Folder", registration<FolderModule>()},
      {"Table", registration<TableModule>()},
      {"XML", registration<XMLModule>()},
      {"YAML", registration<YAMLModule>()},
      {"Markdown", registration<MarkdownModule>()},
      {"Archive", registration<ArchiveModule>()},
      {"SQLite", registration<SQLiteModule>()},
      {"Bundle", registration<BundleModule>()},
      {"AV", registration<AVModule>()},
      {"Document", registration<DocumentModule>()},
      {"DMG", registration<DMGModule>()},
  };
  return modules;
}

}  // namespace engine_internal

std::unique_ptr<CompareService> DefaultEngine::make(const std::optional<std::filesystem::path>& userRulesURL) {
  ComparatorRegistry registry;
  ExplanationRuleBook rules = ExplanationRuleBook::core();
  for (const auto& module : engine_internal::formatModules()) module.registerInto(registry, rules);
  // After every module, so user rules sit behind the built-in ones of each pack.
  if (userRulesURL) loadUserRules(rules, *userRulesURL);
  return std::make_unique<CompareService>(std::move(registry), std::move(rules),
                                          std::make_shared<ComparisonCache>(cacheCostLimit));
}

}  // namespace drevalon
