// The planning hint and its strict re-admission.
#include "internal/command/stackpreset/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::stackpreset {

// AdmitPlanningHint compares against the encoding of this object, so adding, renaming or dropping
// a key here also changes which hints it accepts.
json::Value PlanningHint::JSONValue() const {
  json::Object o;
  o["presetId"] = PresetID;
  o["primaryLanguages"] = admit::StringSliceToAny(PrimaryLanguages);
  o["starterEnvironmentClasses"] = admit::StringSliceToAny(StarterEnvironmentClasses);
  o["starterWitnessKinds"] = admit::StringSliceToAny(StarterWitnessKinds);
  return json::Value(std::move(o));
}

std::pair<PlanningHint, bool> PlanningHintFor(std::string_view id) {
  const preset* p = findPreset(id);
  if (p == nullptr) return {PlanningHint{}, false};
  // The members are filled by position, and the three lists share one type, so their order must
  // follow the declaration of PlanningHint.
  return {PlanningHint{std::string(p->ID), copyTexts(p->PrimaryLanguages), copyTexts(p->StarterEnvironmentClasses),
                       copyTexts(p->StarterWitnessKinds)},
          true};
}

PlanningHint AdmitPlanningHint(const json::Value& raw) {
  if (!raw.IsObject()) throw errors::Error("stack planning hint must be an object");
  // The id is looked up in the form NonEmptyText returns, while raw keeps its own spelling. A
  // padded " python_typescript_service " therefore finds its preset and is refused only by the
  // final comparison.
  std::string id = admit::NonEmptyText(admit::Member(raw, "presetId"), "stack planning hint presetId");
  auto [hint, found] = PlanningHintFor(id);
  if (!found) throw errors::Error("stack planning hint presetId is unknown");
  std::string given;
  try {
    given = stablejson::Marshal(raw);
  } catch (const errors::Error& cause) {
    // The cause has to be handed over before the next line replaces it with a fixed message.
    errors::PassEnvironmentFailure(cause);
    throw errors::Error("encode stack planning hint");
  }
  std::string expected;
  try {
    expected = stablejson::Marshal(hint.JSONValue());
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    throw errors::Error("encode expected stack planning hint");
  }
  // One comparison of the encoded texts covers an extra key, a missing key, and a reordered or
  // shortened list. The hint returned is the one built from the catalogue.
  if (given != expected) throw errors::Error("stack planning hint does not match its preset owner");
  return hint;
}

}  // namespace corvane::stackpreset
