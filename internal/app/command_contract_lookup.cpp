// Lookups over the generated contract metadata table: one record by command id
// (a binary search over the compiled-in entries), the descriptor's share of a
// record as views, and the whole table as a map built on first use.
#include "internal/app/command_contract_generated.h"

#include <algorithm>
#include <cstddef>

namespace corvane::app {
namespace {

using contracttable::kEntries;
using contracttable::kEntryCount;
using contracttable::metadataEntry;

std::vector<std::string> toStrings(const std::string_view* data, std::size_t size) {
  return std::vector<std::string>(data, data + size);
}

generatedCommandContractMetadata toRecord(const metadataEntry& e) {
  generatedCommandContractMetadata m;
  m.InputContractSHA256 = std::string(e.input);
  m.InputSchemaSummary = toStrings(e.summary.data, e.summary.size);
  m.OutputContractSHA256 = std::string(e.output);
  for (std::size_t i = 0; i < e.choices.size; ++i) {
    m.FlagChoices.emplace(std::string(e.choices.data[i].flag), e.choices.data[i].values.strings());
  }
  m.RouteTokens = toStrings(e.route.data, e.route.size);
  return m;
}

const metadataEntry* findEntry(std::string_view name) {
  const metadataEntry* end = kEntries + kEntryCount;
  const metadataEntry* it =
      std::lower_bound(kEntries, end, name, [](const metadataEntry& e, std::string_view n) { return e.name < n; });
  return it == end || it->name != name ? nullptr : it;
}

}  // namespace

std::optional<generatedCommandContractMetadata> generatedCommandContractMetadataFor(std::string_view name) {
  const metadataEntry* e = findEntry(name);
  if (e == nullptr) return std::nullopt;
  return toRecord(*e);
}

bool viewGeneratedContractFields(std::string_view name, descriptorTextList& routeTokens,
                                 descriptorTextList& inputSchemaSummary, flagChoiceList& flagChoices) {
  const metadataEntry* e = findEntry(name);
  if (e == nullptr) return false;
  routeTokens = descriptorTextList(e->route.data, e->route.size);
  inputSchemaSummary = descriptorTextList(e->summary.data, e->summary.size);
  flagChoices = flagChoiceList(e->choices.data, e->choices.size);
  return true;
}

const generatedCommandContractMetadataMap& generatedCommandContractMetadataByName() {
  // Built on first use and kept for the whole process; never destroyed.
  static const generatedCommandContractMetadataMap& table = *[] {
    auto* m = new generatedCommandContractMetadataMap;
    for (std::size_t i = 0; i < kEntryCount; ++i) m->emplace(std::string(kEntries[i].name), toRecord(kEntries[i]));
    return m;
  }();
  return table;
}

}  // namespace corvane::app
