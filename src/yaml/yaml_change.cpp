/*
 * Builds the localized summary of a YAMLParseLimited change, putting the reader's reason text into
 * the module's bundle string.
 */
#include "yaml/yaml_change.h"

#include "yaml/yaml_module.h"

namespace drevalon {

LocalizedStringResource YAMLParseLimited::summary() const {
  return yaml_bundle::resource("yaml.change.parseLimited", "This YAML uses %@; compared as plain text instead.",
                            {LocalizedArgument(reason_)});
}

}  // namespace drevalon
