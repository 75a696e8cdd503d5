// The stored table, shared by the package's files.
#pragma once

#include <array>
#include <string_view>

namespace corvane::nativeevidenceguidance {

// Declares the row type and the constants from which Build makes its owned Slot copies. A row
// stores no order number, since Build counts it from the position.
struct storedSlot {
  std::string_view SlotID;
  std::string_view ApplicabilityClass;
  std::string_view Question;
  std::string_view RequiredConsumerDecision;
  std::string_view CompletionCriterion;
};

extern const std::array<storedSlot, 22> guidanceTable;
extern const std::string_view guidanceNonClaim;
extern const std::array<std::string_view, 5> applicabilityClasses;

}  // namespace corvane::nativeevidenceguidance
