// The adoption plan: what a repository owner (or an agent working for one)
// must author next to adopt the workflow, derived from a repository inventory,
// a source-trust intent and an optional stack preset.
//
// The plan proposes no requirement and no binding and its state is always
// "authoring_required". Its identifier is a digest of its content, and
// AdmitOutput accepts a plan document only when deriving it again from its own
// inputs gives the same bytes.
//
//   adoptionplan::Plan p = adoptionplan::Build("fresh", inventory, "");
//   json::Value doc = p.JSONValue();
//   std::string text = adoptionplan::RenderText(adoptionplan::TextProjection(p));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/nativeevidenceguidance/nativeevidenceguidance.h"
#include "internal/command/repositoryinventory/repositoryinventory.h"
#include "internal/command/stackpreset/stackpreset.h"
#include "internal/kernel/json/json.h"

namespace corvane::adoptionplan {

inline constexpr int64_t SchemaVersion = 1;
inline constexpr int64_t MaximumOutputBytes = 196608;
inline constexpr int64_t MaximumTextBytes = 8192;
inline constexpr int64_t MaximumTextLines = 24;

struct Task {
  std::optional<std::string> CommandID;
  std::string Instruction;
  int64_t Order = 0;
  std::string OutputKind;
  std::string Owner;
  std::string TaskID;
  bool operator==(const Task&) const = default;
};

struct AuthoringPacket {
  nativeevidenceguidance::Reference GuidanceReference;
  std::string InventoryRef;
  std::vector<Task> Tasks;
};

struct TrustDeclaration {
  std::optional<std::string> CapabilityMapTrustMode;
  std::string Class;
};

struct Plan {
  std::string Intent;
  repositoryinventory::Snapshot Inventory;
  AuthoringPacket Packet;
  std::string PlanID;
  std::optional<stackpreset::PlanningHint> StackHint;
  adoptionplan::TrustDeclaration TrustDeclaration;

  // Returns the canonical plan record (twelve members, planId included).
  // Never fails.
  json::Value JSONValue() const;
};

struct TextLine {
  std::string Label;
  std::string Value;
};

// Returns the plan for `intent`, `inventory` and `stackPresetID` (empty for
// none). Throws the first failure (inventory re-admission, intent, preset, limit).
Plan Build(std::string_view intent, const repositoryinventory::Snapshot& inventory, std::string_view stackPresetID);

// Returns the plan derived again from the document's own inputs when the
// document is exactly that plan. Throws the first failure.
Plan AdmitOutput(const json::Value& raw);

// Returns the labelled lines of the plan (21 for "fresh", 22 for a code intent).
// Throws AdmitOutput's errors or "adoption plan text exceeds line limit".
std::vector<TextLine> TextProjection(const Plan& plan);

// Returns the lines as text ("label: value" or the bare label), one line feed
// after each. Throws when a limit is exceeded or a line is malformed.
std::string RenderText(const std::vector<TextLine>& lines);

// Returns "audit-from-code", "code-baseline", "fresh".
// Never fails.
std::vector<std::string> IntentValues();

// Returns true when `value` is one of the intent values.
// Never fails.
bool IsIntent(std::string_view value);

}  // namespace corvane::adoptionplan
