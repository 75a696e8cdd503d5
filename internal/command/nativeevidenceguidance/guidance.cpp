// Validation, the JSON document, the reference and the text projection.
#include <set>

#include "internal/command/nativeevidenceguidance/internal.h"
#include "internal/command/nativeevidenceguidance/nativeevidenceguidance.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::nativeevidenceguidance {
namespace {

// Turns the built-in table into checked slots and renders them as JSON, as text lines and as a
// digest reference. Build copies the stored rows and throws on a faulty table; GuidanceReference
// and TextProjection both start from a fresh Build, so a fault stops them too. The digest is taken
// over the JSON form, so a change to a key or value there changes what adoption plans cite.
[[noreturn]] void tableFault() { throw errors::Error("native evidence guidance table is invalid"); }

bool nonEmpty(std::string_view s) { return !admit::TrimWhiteSpace(s).empty(); }

// Of the non-claims only the first is checked for text, the one that TextProjection prints.
void validateGuidanceTable(const std::vector<Slot>& slots, const std::vector<std::string>& nonClaims) {
  if (nonClaims.empty() || !nonEmpty(nonClaims.front())) tableFault();
  std::set<std::string, std::less<>> seen;
  for (size_t i = 0; i < slots.size(); ++i) {
    const Slot& s = slots[i];
    bool known = false;
    for (std::string_view c : applicabilityClasses) known = known || c == s.ApplicabilityClass;
    // Order must be the position counted from 1, so the third row has to carry 3. The insert
    // stands last because it changes the set: it is reached only when the other checks hold, and a
    // false result marks a repeated id.
    if (s.Order != static_cast<int64_t>(i) + 1 || !nonEmpty(s.SlotID) || !known || !nonEmpty(s.Question) ||
        !nonEmpty(s.RequiredConsumerDecision) || !nonEmpty(s.CompletionCriterion) || !seen.insert(s.SlotID).second) {
      tableFault();
    }
  }
  if (static_cast<int64_t>(slots.size()) != SlotCount) tableFault();
}

}  // namespace

json::Value Guidance::JSONValue() const {
  json::List slots;
  for (const Slot& s : Slots) {
    json::Object o;
    o["applicabilityClass"] = s.ApplicabilityClass;
    o["completionCriterion"] = s.CompletionCriterion;
    o["order"] = s.Order;
    o["question"] = s.Question;
    o["requiredConsumerDecision"] = s.RequiredConsumerDecision;
    o["slotId"] = s.SlotID;
    slots.emplace_back(std::move(o));
  }
  json::Object o;
  o["guidanceId"] = GuidanceID;
  o["nonClaims"] = admit::StringSliceToAny(NonClaims);
  o["schemaVersion"] = SchemaVersion;
  o["slots"] = std::move(slots);
  return json::Value(std::move(o));
}

json::Value Reference::JSONValue() const {
  json::Object o;
  o["commandId"] = CommandID;
  o["contentSha256"] = ContentSHA256;
  o["guidanceId"] = GuidanceID;
  o["slotCount"] = SlotCount;
  return json::Value(std::move(o));
}

Guidance Build() {
  Guidance g;
  int64_t order = 0;
  for (const storedSlot& s : guidanceTable) {
    // The values go to Slot's fields by position, and five of them are strings, so a swapped pair
    // would still compile.
    g.Slots.push_back({++order, std::string(s.SlotID), std::string(s.ApplicabilityClass), std::string(s.Question),
                       std::string(s.RequiredConsumerDecision), std::string(s.CompletionCriterion)});
  }
  g.NonClaims = {std::string(guidanceNonClaim)};
  validateGuidanceTable(g.Slots, g.NonClaims);
  g.SchemaVersion = SchemaVersion;
  g.GuidanceID = std::string(GuidanceID);
  return g;
}

Reference GuidanceReference() {
  Guidance g = Build();
  std::string ref;
  // Build stays outside the try so that its table error keeps its own text. A digest failure goes
  // to PassEnvironmentFailure first; the fixed message is thrown only if that call returns.
  try {
    ref = digest::StableJSONSHA256Ref(g.JSONValue());
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    throw errors::Error("digest native evidence guidance");
  }
  return Reference{std::string(CommandID), ref, std::string(GuidanceID), SlotCount};
}

// The question is left out here and appears only in the JSON form. The 22 slots give 44 lines and
// the non-claim one more, which stays within MaximumTextLines.
std::vector<TextLine> TextProjection() {
  Guidance g = Build();
  std::vector<TextLine> lines;
  for (const Slot& s : g.Slots) {
    lines.push_back({s.SlotID, "applicability: " + s.ApplicabilityClass + "; decision: " + s.RequiredConsumerDecision});
    lines.push_back({"completion", s.CompletionCriterion});
  }
  lines.push_back({"non-claim", g.NonClaims.front()});
  return lines;
}

}  // namespace corvane::nativeevidenceguidance
