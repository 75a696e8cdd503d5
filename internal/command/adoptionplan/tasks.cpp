// The intents, their trust declarations and their authoring tasks.
#include <array>

#include "internal/command/adoptionplan/internal.h"

namespace corvane::adoptionplan {
namespace {

// Must agree with the branches of intentPlanFor. A value listed here without a branch would pass
// IsIntent and the admission check, and then be refused by Build.
constexpr std::array<std::string_view, 3> intentValues = {"audit-from-code", "code-baseline", "fresh"};

// A task as constant data. It holds no order number, because that comes from its position in the
// table, and its suffix becomes a full identifier in newTask.
struct storedTask {
  std::string_view suffix;
  std::string_view commandID;  // empty: the task names no command
  std::string_view outputKind;
  std::string_view instruction;
};

// Tasks for "fresh", numbered 1 to 3 as they stand, so moving a row renumbers it. Instructions in
// all these tables must contain no line break: they become values of text lines, and RenderText
// refuses a value with a carriage return or line feed.
constexpr std::array<storedTask, 3> freshTasks = {{
    {"author-product-contract", "", "candidate_behavior_statements",
     "Ask the consuming repository owner for observable outcomes, supported scenarios, guarantees, limits, edge "
     "cases, stable identifiers, owners, risk classes, and explicit non-claims. Do not infer product meaning from "
     "inventory filenames."},
    {"materialize-requirement-source", "requirement-source-admission", "candidate_requirement_source",
     "Materialize only owner-approved statements as a candidate requirement source, then admit that source before "
     "creating bindings or claiming coverage."},
    {"design-native-evidence", "native-evidence-guidance", "repository_specific_evidence_design",
     "For every admitted invariant, design a falsifier and native witness by resolving the referenced "
     "evidence-guidance slots under consuming-repository authority."},
}};

// Begins with a space because codeTasks appends it directly to an observation text that ends in a
// full stop.
constexpr std::string_view codeObservationSuffix =
    " Before authoring the packet, read capability-map-admission --help for complete synthetic input examples; "
    "replace example facts only with reviewed observations and never invent missing witnesses.";

// Asks for current behavior as baseline candidates, which matches the caller's declaration that
// the code is the baseline.
constexpr std::string_view codeBaselineObservation =
    "Use the inventory only as non-semantic routing context. Ask the repository owner to select an explicit "
    "bounded code, test, and documentation scope, including a module root when root entries are opaque; "
    "materialize current behavior only from that scope as caller-declared baseline candidates, and keep every "
    "statement candidate-only until owner review and source admission.";

// Shares its opening with the baseline text but asks for observations alone, since this intent
// doesn't take observed behavior as truth.
constexpr std::string_view auditFromCodeObservation =
    "Use the inventory only as non-semantic routing context. Ask the repository owner to select an explicit "
    "bounded code, test, and documentation scope, including a module root when root entries are opaque; inspect "
    "only that scope and materialize caller-owned capability observations without treating observed behavior as "
    "product truth.";

// Tasks 2 to 4 of both code intents; the first task differs by intent and is made in codeTasks.
// The last row has the same identifier as the last fresh task, but speaks of owner-approved
// invariants and not of admitted ones.
constexpr std::array<storedTask, 3> laterCodeTasks = {{
    {"admit-capability-observations", "capability-map-admission", "candidate_requirement_and_binding_seeds",
     "Run capability-map-admission with the plan's exact capabilityMapTrustMode; preserve unresolved owner "
     "questions and do not promote candidate seeds."},
    {"review-and-author-requirements", "requirement-authoring-plan", "owner_reviewed_requirement_candidates",
     "Require the consuming repository owner to accept, reject, or rewrite each candidate meaning before "
     "materializing stable requirement-source changes."},
    {"design-native-evidence", "native-evidence-guidance", "repository_specific_evidence_design",
     "For every owner-approved invariant, design a falsifier and native witness by resolving the referenced "
     "evidence-guidance slots under consuming-repository authority."},
}};

// Written to the record and, one line each, to the text form. A code intent already uses 22 of the
// 24 text lines, so there is room for two more entries here; a third would make TextProjection
// throw.
constexpr std::array<std::string_view, 4> planNonClaims = {
    "Adoption plans do not infer or generate requirement meaning, invariant text, product promises, owner "
    "decisions, or proof adequacy from repository inventory or stack hints.",
    "Adoption plans do not read source trees, write files, execute commands or witnesses, promote candidate data, "
    "approve merge, release, rollout, or production readiness.",
    "Selecting code-baseline records an explicit caller declaration; it does not independently prove that current "
    "code is correct or suitable as product truth.",
    "Stack hints are optional non-authoritative suggestions and cannot change the selected source-trust intent.",
};

// Turns an empty command into an unset CommandID, which the record shows as null. For example, the
// suffix "design-native-evidence" gives the identifier
// "tessal.adoption-plan.design-native-evidence". The owner is the same for all tasks.
Task newTask(int64_t order, std::string_view suffix, std::string_view commandID, std::string_view outputKind,
             std::string instruction) {
  Task t;
  if (!commandID.empty()) t.CommandID = std::string(commandID);
  t.Instruction = std::move(instruction);
  t.Order = order;
  t.OutputKind = std::string(outputKind);
  t.Owner = "consuming_repository_owner";
  t.TaskID = "tessal.adoption-plan." + std::string(suffix);
  return t;
}

// Builds the first task by hand because its instruction is joined from two texts, the intent's
// observation and the shared suffix, then appends the common rows.
std::vector<Task> codeTasks(std::string_view observation) {
  std::vector<Task> tasks;
  tasks.push_back(newTask(1, "materialize-capability-observations", "", "caller_owned_capability_map",
                          std::string(observation) + std::string(codeObservationSuffix)));
  // Starts at the number already used, so the increment before use gives the table rows 2, 3 and
  // 4.
  int64_t order = 1;
  for (const storedTask& t : laterCodeTasks) {
    tasks.push_back(newTask(++order, t.suffix, t.commandID, t.outputKind, std::string(t.instruction)));
  }
  return tasks;
}

}  // namespace

// Copies the constant views into strings that the caller owns.
std::vector<std::string> IntentValues() { return {intentValues.begin(), intentValues.end()}; }

// Compares the whole text exactly, so "Fresh" and "fresh " with a trailing space are both refused.
bool IsIntent(std::string_view value) {
  for (std::string_view v : intentValues) {
    if (v == value) return true;
  }
  return false;
}

std::vector<std::string> boundaryNonClaims() { return {planNonClaims.begin(), planNonClaims.end()}; }

// Picks trust mode, declaration class and tasks together, so they can't be combined across
// intents. An unknown intent gives an empty result, not an error; Build turns that into its
// message.
std::optional<intentPlan> intentPlanFor(std::string_view intent) {
  if (intent == "fresh") {
    // No trust mode here: the fresh tasks don't use capability-map-admission, the command that
    // takes one.
    intentPlan p{std::nullopt, "owner_intent_required", {}};
    // Starts at 0, so the first row gets number 1.
    int64_t order = 0;
    for (const storedTask& t : freshTasks) {
      p.Tasks.push_back(newTask(++order, t.suffix, t.commandID, t.outputKind, std::string(t.instruction)));
    }
    return p;
  }
  if (intent == "code-baseline") {
    return intentPlan{"code_baseline", "caller_declared_code_baseline", codeTasks(codeBaselineObservation)};
  }
  if (intent == "audit-from-code") {
    return intentPlan{"audit_from_code", "untrusted_code_observation", codeTasks(auditFromCodeObservation)};
  }
  return std::nullopt;
}

}  // namespace corvane::adoptionplan
