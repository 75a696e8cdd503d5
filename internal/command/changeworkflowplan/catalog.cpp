// The workflow catalog: seven stages, four checkpoint states, the action
// profiles, and the checkpoint relation built from them.
#include <cstdlib>
#include <iostream>

#include "internal/command/changeworkflowplan/workflow.h"

namespace corvane::changeworkflowplan {
namespace {

// A fault in the built-in tables stops the program: nothing can be planned.
[[noreturn]] void tableFault(std::string_view message) {
  std::cerr << message << '\n';
  std::abort();
}

// Fills each table by position, so the order of values in a brace list must follow the field order
// of its struct. Stage order matters as well: a stage's index doubles as the count of stages
// completed before it.
workflowCatalogDefinition makeCatalog() {
  workflowCatalogDefinition c;
  c.Stages = {
      {"architecture", "author", false},       {"design", "author", true},
      {"implementation_plan", "author", true}, {"implementation", "implement", true},
      {"verification", "verify", true},        {"pull_request", "open_pull_request", true},
      {"closeout", "closeout", true},
  };
  // Exactly one state, not_started, leaves its action empty and takes the first action of the
  // active stage instead. The other three name an action that is the same in every stage.
  c.CheckpointActions = {
      {"not_started", "", true, false, false, false},
      {"ready_for_review", "review", false, true, false, false},
      {"review_findings", "repair", false, true, true, true},
      {"review_passed", "accept_stage", false, true, true, false},
  };
  // Every action a stage or checkpoint can select needs an entry here, or building the relation
  // aborts. The eight entries are the five distinct first actions, with author shared by three
  // stages, plus review, repair and accept_stage.
  c.ActionProfiles = {
      {"author",
       {"Author only the active-stage artifact under the consuming repository's semantic owner and bind the result "
        "to a caller-owned artifact reference and digest.",
        false, "ready_for_review", false, "Stop after the artifact and digest are ready for independent review."}},
      {"implement",
       {"Implement only the accepted owner-scoped plan, preserving its non-claims and adding its native positive and "
        "negative proof paths.",
        false, "ready_for_review", false,
        "Stop after the implementation artifact and digest are ready for independent review."}},
      {"verify",
       {"Run the consuming repository's positive controls and independent near-miss falsifiers against the exact "
        "caller-declared subject.",
        false, "ready_for_review", true,
        "Stop after bounded verification evidence and its subject digest are ready for independent review."}},
      {"open_pull_request",
       {"Open a pull request only under consuming-repository policy for the exact reviewed head and expose its native "
        "checks without claiming merge authority.",
        false, "ready_for_review", false,
        "Stop after the pull-request artifact and exact head digest are ready for independent review."}},
      {"closeout",
       {"Assemble bounded closeout evidence for the exact reviewed subject without merging, releasing, rolling out, "
        "or declaring production readiness.",
        false, "ready_for_review", false,
        "Stop after the closeout artifact and digest are ready for independent review."}},
      {"review",
       {"Independently attempt to falsify the active-stage artifact under its declared owner, bounds, non-claims, and "
        "exact subject digest.",
        false, "review_findings_or_review_passed", false,
        "Stop with review_findings bound to every admitted finding, or review_passed bound to the unchanged assessed "
        "subject digest."}},
      {"repair",
       {"Repair every referenced finding under the same semantic owner, produce a new subject digest, and do not emit "
        "a pass claim.",
        false, "ready_for_review", false,
        "Stop when the repaired artifact and new digest are ready for another independent review."}},
      {"accept_stage",
       {"Apply only the reported successorStateDelta to the prior snapshot, preserve all context fields "
        "byte-for-byte, and submit the merged snapshot for ordinary admission.",
        true, "successor_state_delta", false,
        "Stop after constructing the merged immutable snapshot; do not infer execution, approval, merge, or release "
        "from stage acceptance."}},
  };
  c.ActiveActionsRequireGoverningAuthority = true;
  return c;
}

// Crosses every stage with every checkpoint state, then adds one terminal row: 7 * 4 + 1 = 29.
// Rows for stage i start at index i * 4, so the nesting of the two loops fixes the layout.
std::vector<stateRow> buildCheckpointRelation() {
  // The rows hold string views, so they depend on a catalog that lives as long as the program, not
  // on a local copy.
  const workflowCatalogDefinition& c = workflowCatalog();
  std::vector<stateRow> rows;
  for (size_t i = 0; i < c.Stages.size(); ++i) {
    const stageDefinition& stage = c.Stages[i];
    for (const checkpointDefinition& def : c.CheckpointActions) {
      stateRow row;
      row.CompletedCount = static_cast<int64_t>(i);
      row.ActiveStageID = stage.ID;
      row.CheckpointState = def.State;
      // For design, not_started gives author, while ready_for_review gives review whatever the
      // stage is.
      row.Action = def.UseStageAction ? stage.FirstAction : def.Action;
      row.RequiresSubject = checkpointRequiresSubject(def, stage);
      auto profile = c.ActionProfiles.find(row.Action);
      // Catches a table edit that adds or renames an action without its profile, before the
      // iterator is dereferenced.
      if (profile == c.ActionProfiles.end()) tableFault("workflow catalog action has no profile");
      row.RequiresWitness = profile->second.RequiresWitness;
      row.EmitsSuccessor = profile->second.EmitsSuccessorDelta;
      row.OutputKind = outputKind::nextAction;
      rows.push_back(row);
    }
  }
  // The action, stage and state keep their empty defaults, because a finished workflow has no
  // active stage. Its completed count is 7, one past the last stage index.
  stateRow terminal;
  terminal.CompletedCount = static_cast<int64_t>(c.Stages.size());
  terminal.OutputKind = outputKind::workflowComplete;
  terminal.Terminal = true;
  rows.push_back(terminal);
  return rows;
}

}  // namespace

// The local static is built on the first call and kept, so references and pointers into the
// catalog stay valid for later callers.
const workflowCatalogDefinition& workflowCatalog() {
  static const workflowCatalogDefinition catalog = makeCatalog();
  return catalog;
}

// Finds the starting state by its UseStageAction flag rather than by name, so renaming not_started
// in the table needs no change here.
const checkpointDefinition& initialCheckpointDefinition() {
  for (const checkpointDefinition& def : workflowCatalog().CheckpointActions) {
    if (def.UseStageAction) return def;
  }
  tableFault("workflow catalog has no initial checkpoint definition");
}

// Returns null for a state that is not in the table, so the caller must test the pointer. The
// match is exact and case-sensitive.
const checkpointDefinition* findCheckpointDefinition(std::string_view state) {
  for (const checkpointDefinition& def : workflowCatalog().CheckpointActions) {
    if (def.State == state) return &def;
  }
  return nullptr;
}

// A subject is needed if the state itself demands one, or if the stage's first action works on an
// earlier result. Thus not_started needs none for architecture but needs one for design.
bool checkpointRequiresSubject(const checkpointDefinition& def, const stageDefinition& stage) {
  return def.RequiresSubject || (def.UseStageAction && stage.RequiresIncomingSubject);
}

const std::vector<stateRow>& checkpointRelation() {
  static const std::vector<stateRow> relation = buildCheckpointRelation();
  return relation;
}

const std::vector<std::string_view>& boundaryNonClaims() {
  static const std::vector<std::string_view> texts = {
      "Change workflow plans do not authenticate caller assertions, context, digests, checkpoint state, or external "
      "state.",
      "Change workflow plans do not approve repository edits, merge, release, rollout, or production readiness.",
      "Change workflow plans do not execute or supervise agents, native witnesses, repository operations, providers, "
      "or CI.",
      "Change workflow prompts, reports, text, and envelopes are derived projections and are not semantic authority.",
      "The reviewed-change workflow is an optional built-in profile and is not a universal consuming-repository "
      "process policy.",
  };
  return texts;
}

namespace {
// The position of each text is the numeric value of its refKind, and both conversions below rely
// on it. Reordering one side without the other would silently swap kinds.
constexpr std::string_view kRefKindTexts[] = {"artifact", "authority", "finding", "witness"};
}  // namespace

// The kind must be an enumerator with an entry in the table, since its value is used directly as
// the index.
std::string_view refKindText(refKind kind) { return kRefKindTexts[static_cast<size_t>(kind)]; }

// Searches the same table in reverse: "finding" matches at index 2 and becomes the enumerator with
// that value. Unknown text such as "note" gives an empty optional, leaving the error to the
// caller.
std::optional<refKind> refKindFromText(std::string_view text) {
  for (size_t i = 0; i < std::size(kRefKindTexts); ++i) {
    if (kRefKindTexts[i] == text) return static_cast<refKind>(i);
  }
  return std::nullopt;
}

std::string_view outputKindText(outputKind kind) {
  return kind == outputKind::nextAction ? "next_action" : "workflow_complete";
}

// Joins the two parts into the text that callers and tests compare in full, such as
// "tessal.workflow.input_object: change workflow input must be an object".
void ruleError(std::string_view ruleID, std::string_view message) { errors::Fail("%s: %s", {ruleID, message}); }

}  // namespace corvane::changeworkflowplan
