// The generated contract metadata of every command: its route tokens, the
// generated value lists of its enumerated flags, the input schema summary that
// help prints, and the identities of its input and output contracts.
//
// The records are compiled-in constants. A lookup builds the one record it
// returns; the whole map is built only when a reader asks for it.
//
//   std::optional<generatedCommandContractMetadata> m =
//       generatedCommandContractMetadataFor("change-workflow-plan");
//   m->RouteTokens;           // {"change", "plan"}
//   m->InputContractSHA256;   // "sha256:" and 64 lower-case hex digits
//
// The table itself, command_contract_generated.cpp, is written by
// scripts/make_command_contracts.py from the definitions it holds; change those
// and run the script rather than editing the table. This header and the
// lookups (command_contract_lookup.cpp) are written by hand.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/app/descriptor_text_list.h"

namespace corvane::app {

struct generatedCommandContractMetadata {
  // "sha256:" and 64 lower-case hex digits; empty for commands without input.
  std::string InputContractSHA256;
  // Lines help prints under "Input schema summary:"; empty without input.
  std::vector<std::string> InputSchemaSummary;
  // "sha256:" and 64 lower-case hex digits; empty only for `help`.
  std::string OutputContractSHA256;
  // Generated value lists; an empty map for commands that have none.
  flagChoiceMap FlagChoices;
  // The route, one to three tokens, in route order.
  std::vector<std::string> RouteTokens;

  bool operator==(const generatedCommandContractMetadata&) const = default;
};

using generatedCommandContractMetadataMap = std::map<std::string, generatedCommandContractMetadata, std::less<>>;

// Returns the record of command id `name` (never a route), or nullopt when the
// table holds none. Cheap: builds only the record asked for.
std::optional<generatedCommandContractMetadata> generatedCommandContractMetadataFor(std::string_view name);

// Points the three fields at the compiled-in route tokens, input schema
// summary lines and generated flag choices of command id `name` (the
// descriptor constructor's share of a record, nothing copied); returns false
// when the table holds none.
bool viewGeneratedContractFields(std::string_view name, descriptorTextList& routeTokens,
                                 descriptorTextList& inputSchemaSummary, flagChoiceList& flagChoices);

// Returns the whole table, keyed by command id: exactly one record per command
// of the command table. Built on first use, read-only afterwards.
const generatedCommandContractMetadataMap& generatedCommandContractMetadataByName();

// The compiled-in form of the table, as the generated source writes it. Only
// the lookups above read it.
namespace contracttable {

struct textSpan {
  const std::string_view* data;
  std::size_t size;
};

struct choiceSpan {
  const flagChoice* data;
  std::size_t size;
};

struct metadataEntry {
  std::string_view name;
  std::string_view input;   // input contract identity, or empty
  std::string_view output;  // output contract identity, or empty
  textSpan summary;
  choiceSpan choices;
  textSpan route;
};

// The records in ascending command id order, kEntryCount of them.
extern const metadataEntry kEntries[];
extern const std::size_t kEntryCount;

}  // namespace contracttable

}  // namespace corvane::app
