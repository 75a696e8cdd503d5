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
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::app {

// A read-only list of compiled-in texts, valid for the whole process. Copying
// it copies a pointer and a length; `strings()` (or the conversion) builds an
// owned copy for a caller that needs one.
class staticTextList {
 public:
  using value_type = std::string_view;
  using const_iterator = const std::string_view*;
  using iterator = const_iterator;
  using size_type = std::size_t;

  constexpr staticTextList() = default;
  constexpr staticTextList(const std::string_view* data, std::size_t size) : data_(data), size_(size) {}

  constexpr const_iterator begin() const { return data_; }
  constexpr const_iterator end() const { return data_ + size_; }
  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr std::string_view operator[](std::size_t i) const { return data_[i]; }

  // Returns the texts as owned strings.
  std::vector<std::string> strings() const { return std::vector<std::string>(begin(), end()); }
  operator std::vector<std::string>() const { return strings(); }

  friend bool operator==(const staticTextList& a, const staticTextList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const staticTextList& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  const std::string_view* data_ = nullptr;
  std::size_t size_ = 0;
};

// Flag (with its leading dashes) to its value list, in ascending flag order.
using flagChoiceMap = std::map<std::string, std::vector<std::string>, std::less<>>;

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

using generatedCommandContractMetadataMap =
    std::map<std::string, generatedCommandContractMetadata, std::less<>>;

// Returns the record of command id `name` (never a route), or nullopt when the
// table holds none. Cheap: builds only the record asked for.
std::optional<generatedCommandContractMetadata> generatedCommandContractMetadataFor(std::string_view name);

// Copies the route tokens and the generated flag choices of command id `name`
// into the given fields and points `inputSchemaSummary` at the compiled-in
// summary lines, the descriptor constructor's share of a record; returns false
// when the table holds none.
bool copyGeneratedContractFields(std::string_view name, std::vector<std::string>& routeTokens,
                                 staticTextList& inputSchemaSummary, flagChoiceMap& flagChoices);

// Returns the whole table, keyed by command id: exactly one record per command
// of the command table. Built on first use, read-only afterwards.
const generatedCommandContractMetadataMap& generatedCommandContractMetadataByName();

}  // namespace corvane::app
