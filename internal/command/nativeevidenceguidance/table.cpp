// The 22 guidance slots and the guidance non-claim, in slot order.
#include "internal/command/nativeevidenceguidance/internal.h"

namespace corvane::nativeevidenceguidance {

// Supplies constant text for a proof-guidance template: a closed set of applicability classes, one
// disclaimer, and a table of questions a witness author must settle. Each table row names its
// class in its second field, so a consumer can tell which questions apply to a given witness; 15
// rows are "always", four are "external_process", and the other three classes have one row each.
// That link is by spelling alone, and a mistyped class in a row would still compile, so a class
// renamed here must be renamed in its rows too. Nothing here computes or changes state.
const std::array<std::string_view, 5> applicabilityClasses = {
    "always", "external_process", "mutable_artifacts", "declared_input_channels", "environment_or_network_access",
};

// Limits what a filled-in template may be taken to mean: answering the slots records choices,
// while showing that the script, oracle or cleanup really meets them stays with the consuming
// repository. The two literals are joined by the compiler into one line of text, so the space
// after "consuming" is what keeps it apart from "repository's"; keep such a space at the break
// when rewording. The view points at a literal, which lives as long as the program, so holding on
// to it is fine.
const std::string_view guidanceNonClaim =
    "The template does not generate, execute, approve, authenticate, or prove adequacy of a consuming "
    "repository's script, witness, oracle, receipt, policy, or cleanup implementation.";

// Each row gives, by position, a slot id, its applicability class, the question, what to select,
// and the condition that shows the selection holds. Swapping two texts still compiles, so keep
// that order. The size is fixed: a 23rd row is a compile error, but dropping one without lowering
// the 22 leaves a blank slot at the end. Some rows lean on others: near_miss_falsifier wants the
// mutated subject to fail while the subject of positive_control still passes. output_bounds and
// receipt_identity are "always" even where a channel is absent, because the absence itself is
// recorded as not_applicable.
const std::array<storedSlot, 22> guidanceTable = {{
    {"semantic_owner", "always", "Who owns the invariant and its change authority?",
     "Select exactly one stable semantic owner and one change authority.",
     "Both stable IDs are recorded and no second owner can independently change the same meaning."},
    {"subject_identity_currentness", "always", "Which exact subject is proved and when is it current?",
     "Select the subject identity, digest algorithm, and freshness rule.",
     "The exact subject digest is bound and the freshness rule deterministically rejects a stale subject."},
    {"execution_root_source_snapshot", "always", "Which execution root and immutable source snapshot are admitted?",
     "Select one root and one immutable revision or complete source-digest set.",
     "The witness binds the admitted root and revision or digests and rejects execution over a different "
     "snapshot."},
    {"exact_argv", "external_process", "Which process invocation is admitted?",
     "Select one argv array without shell interpolation.",
     "The executed argv equals the admitted array element-for-element and no shell parses it."},
    {"stdin_input_bytes", "declared_input_channels", "Which stdin and input bytes are admitted?",
     "Select exact bytes or digests and byte bounds for every input channel.",
     "The witness binds each input channel and rejects missing, substituted, or over-bound bytes."},
    {"toolchain_environment", "always", "Which toolchain and deterministic environment are fixed?",
     "Select exact tool versions, platform, locale, timezone, and dependency identities.",
     "The witness records and validates every selected identity before execution."},
    {"positive_control", "always", "Which known-good subject proves the witness can succeed?",
     "Select one independently justified positive fixture and expected oracle result.",
     "The fixture executes and produces the exact passing oracle result."},
    {"near_miss_falsifier", "always", "Which plausible wrong subject must fail?",
     "Select one independent near-miss mutation and expected failure rule.",
     "The mutated subject executes and fails under the selected stable rule while the positive control still "
     "passes."},
    {"oracle_rule", "always", "Which executable oracle decides the outcome?",
     "Select one stable rule ID and deterministic observation mapping.",
     "Every admitted observation maps to exactly one verdict and the near-miss activates the intended rule."},
    {"input_work_bounds", "always", "Which cardinality and work bounds prevent excess work?",
     "Select numeric bounds and the point at which they dominate semantic processing.",
     "Boundary fixtures pass, one-over fixtures fail before expensive per-item work, and no partial output is "
     "written."},
    {"environment_network_policy", "environment_or_network_access",
     "Which environment variables and network accesses are allowed?", "Select explicit allow and deny inventories.",
     "Allowed accesses are observed, one denied environment read and one denied network access fail under "
     "stable rules, and undeclared access is denied."},
    {"resource_bounds", "external_process", "Which CPU, memory, disk, file-descriptor, and PID limits apply?",
     "Select numeric limits and cleanup obligations.",
     "Boundary use succeeds, one-over use fails deterministically, and allocated resources are released."},
    {"output_bounds", "always", "Which report-visible output channels and bounds apply?",
     "For each declared channel, select an exact byte cap and overflow behavior; record every absent channel "
     "as not_applicable.",
     "Each declared channel passes at its boundary and fails one-over before partial output; absent channels "
     "emit no output."},
    {"process_lifecycle", "external_process", "How are timeout and child processes contained?",
     "Select timeout, process-group termination, and detached-child policy.",
     "Timeout terminates the process group, no detached child survives, and cleanup completion is observed "
     "before success."},
    {"exit_mapping", "external_process", "How do native exit classes map to proof states?",
     "Select an exhaustive disjoint exit-class mapping.",
     "Every native exit class maps to exactly one declared state and an unknown class fails closed."},
    {"nondisclosure", "always", "Which finite values and derived fragments must never reach visible sinks?",
     "Select a finite exact secret, control, and sentinel corpus, a finite derived-fragment list with "
     "derivation and minimum length, and every report-visible sink.",
     "No exact corpus member or declared derived fragment appears in any selected sink."},
    {"cleanup_crash_inventory", "mutable_artifacts", "Which outputs may remain after success, failure, or crash?",
     "Select exact terminal inventories plus rollback or recovery rules.",
     "Each terminal mode leaves exactly its inventory and interrupted mutation is rolled back or recovered by "
     "the declared rule."},
    {"receipt_identity", "always", "Which operation and channel identities must the receipt bind?",
     "Select operation, subject, and witness identities; bind each declared argv, input, and output channel "
     "by digest and mark each absent channel not_applicable.",
     "The receipt binds every applicable identity, rejects any one-field substitution, and carries no identity "
     "for an absent channel."},
    {"currentness_trust", "always", "Which currentness and trust class is admitted?",
     "Select a closed class and its evidence predicates.",
     "The class is owner-admitted from evidence, stale or weaker evidence is rejected, and the witness does not "
     "escalate the class."},
    {"escalation", "always", "Which unknowns block and who resolves them?",
     "Select an owner, blocking condition, and required evidence for every unresolved state.",
     "Each unresolved state blocks the pass path and names exactly one owner, condition, and evidence "
     "requirement."},
    {"retirement", "always", "When may this witness be replaced or removed?",
     "Select replacement identity, parity predicates, owner approval, and retirement gate.",
     "Replacement parity passes on the exact subject, the owner approval is bound, and the retirement gate "
     "rejects premature removal."},
    {"non_claims", "always", "Which conclusions remain explicitly denied?",
     "Select the denied authority, scope, and readiness claims.",
     "The exact non-claims remain in the report contract and no positive report language implies a denied "
     "claim."},
}};

}  // namespace corvane::nativeevidenceguidance
