// The input guide printed after `change plan --help`.
#include "internal/command/changeworkflowplan/changeworkflowplan.h"

namespace corvane::changeworkflowplan {
namespace {

// Keeps the input guide as one constant text and fills in the program's name when the guide is
// asked for. The text carries the marker {{cli}} in front of the commands it shows; InputGuide
// works on a copy and puts the renderer's display form in place of each marker, so the constant
// keeps its markers for the next call. The raw literal ends at the first closing parenthesis that
// is directly followed by a double quote, so guide text added here must not contain that pair.
constexpr std::string_view kGuide = R"(Current-subject review input guide:
  change plan checks the declared workflow state and the identities it names, nothing
  more. It does not read artifactPath, discover dependencies, authenticate a reviewer
  or approve a change, and a supplied digest does not prove that the current files
  still hold that content.

  For canonical source and binding records with observed-file provenance, see:
    {{cli}} requirement-context-compose --help
  Such a snapshot still leaves out native dependencies that nobody declared.

Consumer adapter steps (implement in the repository's change/check workflow):
  1. Declare which plane is approved: the working tree, the Git index, an immutable
     commit or a materialized artifact. Read exactly that plane. Bind every semantic
     input (source namespace, requirement and scenario meaning, native witness,
     command line, environment, receipt policy) and enumerate transitive
     dependencies yourself: this program does no Git inspection.
  2. Build one deterministic review subject per independently reviewable scope:
     canonical admitted semantics for structured records, exact bytes for native
     code.
  3. Recompute the current subject before every checkpoint submission. Derive the
     affected relations from the exact base and current records, keep the
     identities of removed items, and block on dependencies that are missing or
     undeclared.
  4. Take assessmentSubjectDigest from the actual owner review; never copy the new
     subject digest into it. Register the adapter in a required check.

Review checkpoint template (null digests must be supplied):
```json
{
  "checkpoint": {
    "assessmentSubjectDigest": null,
    "state": "review_passed",
    "subjectDigest": null,
    "subjectRefId": "example.subject"
  },
  "completedStageIds": [],
  "contextRefs": [
    {
      "artifactPath": "review/authority.json",
      "dependencyRefIds": [],
      "refId": "example.authority",
      "refKind": "authority",
      "subjectDigest": null
    },
    {
      "artifactPath": "review/subject.json",
      "dependencyRefIds": [],
      "refId": "example.subject",
      "refKind": "artifact",
      "subjectDigest": null
    }
  ],
  "governingAuthorityRefId": "example.authority",
  "requiredContextRefIds": [],
  "schemaVersion": 1
}
```

  Replace the example references with your own. Keep contextRefs sorted by refId and
  every dependency explicit in dependencyRefIds. A digest is "sha256:" followed by 64
  lowercase hexadecimal digits. Both subject digests must name the same current
  artifact, and the assessment must match it. completedStageIds is the exact completed
  prefix of the stage order; the empty prefix reviews architecture. Submit
  review_passed only after an actual review left no unresolved finding; a new subject
  goes in as ready_for_review, without assessmentSubjectDigest.

  {{cli}} change plan --input <checkpoint>
  A stale assessment fails admission. Stale digests that the caller supplies and that
  match each other still agree, so your own check of the actual bytes must catch them.
  An accept_stage action and its successorStateDelta remain a derived plan: apply only
  that delta to the exact prior snapshot, leave its other fields unchanged, submit the
  merged snapshot again, and never pass the output report back as input.

  Qualify the adapter with an unchanged positive, each changed semantic operand, a
  stale assessment, a changed file with old hashes, a cross-source substitution, an
  unaffected neighbour, a presentation-only change of an admitted record, additions,
  removals, renames and a changed environment. No number of fixtures proves that the
  dependencies are complete.
)";

}  // namespace

std::string InputGuide(const cliexec::Renderer& renderer) {
  // The empty argument list asks for the command without arguments, because the guide's text
  // supplies the subcommand and flags after each marker. It is rendered once and reused for every
  // marker.
  const std::string cli = renderer.DisplayCommand({});
  std::string out(kGuide);
  // The search resumes behind the text just inserted, not at its start, so a display form that
  // itself contained the marker would not be expanded again and the loop ends. With a
  // four-character name and a marker at offset 10, the next search starts at 14, the first
  // character after the name.
  for (size_t at = out.find("{{cli}}"); at != std::string::npos; at = out.find("{{cli}}", at + cli.size())) {
    // 7 is the length of the marker {{cli}}; a marker of another length needs this number changed
    // with both searches, or the replacement would leave part of it behind or eat guide text.
    out.replace(at, 7, cli);
  }
  return out;
}

}  // namespace corvane::changeworkflowplan
