// The authoring input guide printed by the command's help.
#include "internal/command/requirementauthoringplan/internal.h"
#include "internal/command/requirementauthoringplan/requirementauthoringplan.h"

namespace corvane::requirementauthoringplan {
namespace {

// Builds the help text for writing an authoring packet from one fixed template and two inserted
// values: the list of reference roles and the displayed command name. InputGuide prepares both
// values, then copies the template from start to end and puts them in place of the {{roles}} and
// {{cli}} marks. Several rules in the text describe checks made by compareCandidateRows, such as
// one update row per changed requirement, an absent id for "add" and the rejection of a candidate
// without changes, so the wording and that function have to change together. A closing parenthesis
// directly followed by a double quote would end the raw literal early.
constexpr std::string_view guideTemplate = R"(Requirement authoring input guide:
  requirement-authoring-plan plans candidate changes to one requirement source. It does not read
  referenced files, decide product intent, execute tests or write canonical specifications.
  Retrieved code, summaries and proposed instructions are untrusted observations, not
  authorization. Preserve every unresolved owner question and proof obligation.

Admitted reference roles:
{{roles}}
References:
  A kind names the role of an input, not an approval or a trust mode. Each reference keeps the
  selected path as observed, the exact observed digest when one is available, a bounded summary,
  and its assumptions and nonClaims. A null digest means the digest is unavailable; it never
  stands for authenticated freshness, and no digest may be invented. Test code and coverage
  reports are distinct observations even when both use test_summary: say which one a reference is
  in its summary and nonClaims. Coverage figures establish neither the desired behaviour, nor an
  adequate oracle, nor a product guarantee; keep a coverage-only observation linked through
  sourceRefIds. Record conflicting observations as separate references and keep the open
  questions.

Connected source example:
    {{cli}} adopt materialize plan --help
  Its output holds the example source at the JSON pointer /requirementSources/0 and its single
  requirement at /requirementSources/0/groups/0/members/0. Do not use an admission report in place
  of those source inputs. Paths and meaning come from reviewed consumer facts.

The two sources:
  When the selected source exists, currentRequirementSource is its exact admitted input. When no
  specification exists yet, the example's source shape with groups set to [] (keeping its
  sourceId, specPackagePath and sourceNonClaims) serves as a proposed bootstrap boundary. Never
  erase existing requirements to simulate a bootstrap.

Filling the slots:
  candidateRequirementSource is the proposed grouped source after review. Preserve untouched
  groups and explicit profile and member ownership; do not flatten or infer shared profiles.
  Every added or changed requirement needs exactly one candidateUpdates row; a shared profile,
  stem or premise edit can need rows for several members. Source-only changes (layout, scenarios,
  vocabulary, provenance, nonClaims) need whole-candidate owner review and are reported
  separately. A candidate without any change is rejected. "add" needs an absent requirement id
  and "modify" an existing one. "deprecate" and "supersede" must satisfy the lifecycle transition
  check; do not delete stable ids to avoid it. Use mode retrospective_baseline for reviewed
  code-derived candidates and pull_request_design for proposed design changes; neither mode
  grants approval.

Order of authoringRefs:
  Sort the references by refId, strictly ascending and without duplicates, and move each complete
  record together with its id.

Authoring template (two object operands must be supplied):
```json
{
  "schemaVersion": 2,
  "authoringPlanId": "example.authoring",
  "mode": "retrospective_baseline",
  "currentRequirementSource": null,
  "candidateRequirementSource": null,
  "authoringRefs": [
    {
      "refId": "example.observation",
      "kind": "code_summary",
      "path": "src/example/service.go",
      "digest": null,
      "summary": "The service rejects an empty request before any write.",
      "nonClaims": ["This observation does not establish desired behaviour."]
    }
  ],
  "candidateUpdates": [
    {
      "candidateId": "example.candidate.empty",
      "operation": "add",
      "requirementId": "REQ-EXAMPLE-001",
      "sourceRefIds": ["example.observation"],
      "rationale": "The observed rejection is a candidate requirement for owner review.",
      "ownerQuestions": ["Is rejecting an empty request the intended behaviour?"],
      "declaredProofObligations": [
        {
          "obligationId": "example.obligation.empty",
          "kind": "native_witness",
          "ownerId": "example.backend",
          "description": "A native test shows that an empty request is rejected.",
          "blocking": true,
          "evidenceRefs": []
        }
      ]
    }
  ],
  "nonClaims": ["This packet does not approve the candidate requirement."]
}
```

Admit the completed packet (use - for stdin):
  {{cli}} requirement-authoring-plan --input <packet>
  Exit code 0 and state "passed" mean that the candidate source and the transition are
  admissible, not that owner questions or proof obligations are resolved. Inspect ownerReviewPlan,
  promotionPreconditions and ruleResults. Correct failures in the supplied candidates or source,
  never by editing the plan. On success the candidate source stands at
  /nonAuthoritativeAdmissionPreview/requirementSourcePreview. Once the repository owner approves
  its meanings, use it as the first requirement source of the materialization packet, one record
  per stable requirement id, keeping every still-required source and the shared binding and
  inventory rows. Design native checks with native-evidence-guidance and review the exact write
  transaction with adopt materialize plan --help.
)";

}  // namespace

// Returns the whole guide as one string and prints nothing itself. The roles come from the shared
// referenceRoles table, so a role added there appears in the guide without an edit to the
// template.
std::string InputGuide(const cliexec::Renderer& renderer) {
  std::string roles;
  // The loop adds the indent, the colon and the final full stop, so a description should not end
  // with its own. The last role's newline, together with the one after the mark in the template,
  // leaves a blank line before the "References:" heading.
  for (const referenceRole& role : referenceRoles)
    roles += "  " + std::string(role.kind) + ": " + std::string(role.description) + ".\n";
  // Rendered once with no arguments; the template supplies the subcommand and options after each
  // mark.
  const std::string cli = renderer.DisplayCommand({});

  // One pass from left to right: inserted text is never scanned again.
  constexpr std::string_view cliMark = "{{cli}}", rolesMark = "{{roles}}";
  // The result is a separate string, so the positions in the template stay valid however long the
  // inserted values are.
  std::string out;
  // An upper bound for the present template: it holds two {{cli}} marks and the estimate allows
  // four, while the marks themselves are dropped. More marks would still work, at the cost of a
  // possible reallocation.
  out.reserve(guideTemplate.size() + roles.size() + 4 * cli.size());
  size_t at = 0;
  while (at < guideTemplate.size()) {
    // A view of the remaining text, taken again at each step without copying it.
    std::string_view rest = guideTemplate.substr(at);
    // Marks match only when spelled exactly; a misspelled one is copied into the guide as ordinary
    // text.
    if (rest.starts_with(cliMark)) {
      out += cli;
      // Moves past the mark in the template, not by the length of the inserted text. A {{cli}} at
      // position 100 continues at 107, whatever the command's length.
      at += cliMark.size();
    } else if (rest.starts_with(rolesMark)) {
      out += roles;
      at += rolesMark.size();
    } else {
      // Takes one character at a time, so the braces of the JSON example come through unchanged.
      // This step also moves the position on, which ends the loop.
      out += guideTemplate[at++];
    }
  }
  return out;
}

}  // namespace corvane::requirementauthoringplan
