// Private helpers shared by the package's source files.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/compactproofcontract/compactproofcontract.h"
#include "internal/kernel/json/json.h"

namespace corvane::compactproofcontract {

// Builds the model's values; the only code that writes their private fields.
struct contractAccess {
  using surfaceLists = Surface::sharedLists;
  // The lists are held by the surface, or by none when both are empty.
  static surfaceLists sharedLists(std::vector<std::string> required, std::vector<std::string> preconditioned) {
    if (required.empty() && preconditioned.empty()) return nullptr;
    return std::make_shared<const Surface::classLists>(
        Surface::classLists{std::move(required), std::move(preconditioned)});
  }
  static Surface makeSurface(std::string id, std::vector<std::string> required,
                             std::vector<std::string> preconditioned) {
    return makeSurface(std::move(id), sharedLists(std::move(required), std::move(preconditioned)));
  }
  static Surface makeSurface(std::string id, surfaceLists lists) {
    Surface s;
    s.surfaceID_ = std::move(id);
    s.lists_ = std::move(lists);
    return s;
  }
  static const surfaceLists& lists(const Surface& s) { return s.lists_; }
  using textLists = detail::SharedTextLists;
  // Returns a row's two lists: the row before's (`previous`, null for the
  // first row) where both cells were the same as its, else lists of their own,
  // each taken from the row before where its cell was the same, else the one
  // admitted.
  static textLists rowLists(const textLists* previous, bool sameClasses, bool sameCommands,
                            std::vector<std::string> classes, std::vector<std::string> commands) {
    if (sameClasses && sameCommands) return *previous;
    if (sameClasses) classes = previous->Classes();
    if (sameCommands) commands = previous->Commands();
    textLists out;
    if (!classes.empty() || !commands.empty()) {
      out.lists_ =
          std::make_shared<const textLists::textLists>(textLists::textLists{std::move(classes), std::move(commands)});
    }
    return out;
  }
  static const textLists& lists(const Witness& w) { return w.lists_; }
  static const textLists& lists(const Binding& b) { return b.lists_; }
  static Witness makeWitness(std::string selector, textLists lists, int64_t index) {
    Witness w;
    w.selector_ = std::move(selector);
    w.lists_ = std::move(lists);
    w.resolutionOrderIndex_ = index;
    return w;
  }
  struct bindingFields {
    std::string requirementID, surfaceID, scenarioID, invariantRole, ownedInvariant, blockingStatus;
    textLists lists;  // required classes and verify commands
    Witness positive, falsification;
    std::string claimID;
    std::string recordID, positiveRouteID, falsificationRouteID;
  };
  static Binding makeBinding(bindingFields f) {
    Binding b;
    b.recordID_ = std::move(f.recordID);
    b.requirementID_ = std::move(f.requirementID);
    b.surfaceID_ = std::move(f.surfaceID);
    b.scenarioID_ = std::move(f.scenarioID);
    b.invariantRole_ = std::move(f.invariantRole);
    b.ownedInvariant_ = std::move(f.ownedInvariant);
    b.blockingStatus_ = std::move(f.blockingStatus);
    b.lists_ = std::move(f.lists);
    b.positiveWitness_ = std::move(f.positive);
    b.positiveWitnessRouteID_ = std::move(f.positiveRouteID);
    b.falsificationWitness_ = std::move(f.falsification);
    b.falsificationWitnessRouteID_ = std::move(f.falsificationRouteID);
    b.declaredMutationResistanceClaimID_ = std::move(f.claimID);
    return b;
  }
  static Contract makeContract(std::string id, std::vector<std::string> nonClaims, std::vector<Surface> surfaces,
                               std::vector<Binding> bindings) {
    Contract c;
    c.contractID_ = std::move(id);
    c.nonClaims_ = std::move(nonClaims);
    c.surfaces_ = std::move(surfaces);
    c.bindings_ = std::move(bindings);
    return c;
  }
  static const std::vector<Surface>& surfaces(const Contract& c) { return c.surfaces_; }
  static const std::vector<Binding>& bindings(const Contract& c) { return c.bindings_; }
  static const Witness& positive(const Binding& b) { return b.positiveWitness_; }
  static const Witness& falsification(const Binding& b) { return b.falsificationWitness_; }
};

// Returns a JSON list of strings.
json::Value textList(const std::vector<std::string>& texts);

// The admission of a list of rule ids in any order, stored sorted, a repeat
// failing under `context`: the full checks (every item non-empty text, then a
// rule id), and the short path for a list whose items are all rule ids as they
// stand, which returns nullopt for any other list. Where the short path gives
// a list or fails, it gives the full checks' list or message.
std::vector<std::string> checkedRuleIDArray(const json::Value& raw, std::string_view context);
std::optional<std::vector<std::string>> plainRuleIDArray(const json::Value& raw, std::string_view context);

// Returns the texts sorted bytewise with repeats dropped.
std::vector<std::string> sortedUnique(std::vector<std::string> texts);

// Return the record id and the route id of parts already admitted, without
// admitting them again. Only the selector may hold text that JSON escapes.
std::string bindingRecordIDOf(std::string_view requirementID, std::string_view scenarioID, std::string_view surfaceID);
std::string witnessRouteIDOf(std::string_view bindingRecordID, std::string_view role, std::string_view selector);

// Returns normally when `text` is a selector AdmitWitnessSelector admits (it
// would return it unchanged); throws its error otherwise.
void checkWitnessSelector(std::string_view text, std::string_view context);

// Returns requirement id, surface id and scenario id joined by NUL.
std::string bindingSortKey(std::string_view requirementID, std::string_view surfaceID, std::string_view scenarioID);

}  // namespace corvane::compactproofcontract
