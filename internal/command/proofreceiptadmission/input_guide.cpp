// The input guide that the command's help prints.
#include <string>
#include <string_view>

#include "internal/command/proofreceiptadmission/proofreceiptadmission.h"

namespace corvane::proofreceiptadmission {
namespace {

// Holds the help text that shows a caller how to fill in a proof receipt document, and returns it
// through the renderer's CLI expansion. The text restates in prose the rules that admitReceipt,
// exitCode, sortedList and receiptFailures enforce, such as the exit code range of 0 to 255, and
// nothing ties the two together at build time. A rule, key or artifact kind changed there must be
// changed here too. Line breaks and indentation inside the raw string are part of the text, and a
// closing parenthesis directly followed by a double quote would end it early.
constexpr std::string_view kGuide = R"(Proof receipt input guide:
  Start only after the repository owner has approved the native witness and the policy
  for running it. `native-evidence-guidance` explains what a native witness run is, and
  `adopt materialize plan --help` shows the binding and requirement source shapes a
  receipt refers to. Never invent a passing result, a timestamp, a digest or a producer
  approval: a receipt records a run that happened, as it happened.

  Identity:
    receiptSetId names this set of receipts and becomes the report id.
    receiptId names one run attempt; ids are unique within the set.
    proofPlanId is the witness scheduler plan id the run belongs to, receiptKind is the
    command id of the binding that ran, and each witnessSelectors entry is a requirement
    or scenario id that this command covers. Native test selectors (file names, test
    names) belong in the binding, not here; spec-proof-bundle-admission joins receipts
    to bindings through these three fields.

  Lists:
    witnessSelectors, evidenceRefs and both nonClaims lists are sorted ascending by bytes
    with no repeats; witnessSelectors and evidenceRefs must not be empty.
    artifactRefs may come in any order; a kind and path pair appears once.

  Digests:
    Every digest reads "sha256:" and 64 lowercase hexadecimal digits.
    proofBindingDigest covers the proof binding input, commandDigest the command line
    as run, environmentDigest the environment description, preconditionDigest the
    declared preconditions, witnessSelectorDigest the selector list, toolchainDigest
    the compiler and runner versions, and the optional dependencyDigest and
    lockfileDigest the resolved dependencies and the lock file. Record how each subject
    was encoded and keep its source bytes among the evidenceRefs, so that a reviewer
    can recompute the digest; this command does not.

  Runs:
    startedAt and finishedAt are UTC timestamps such as 2024-05-01T09:30:00.25Z (upper
    case T and Z, up to nine fraction digits); a run may not finish before it starts.
    status is blocked, failed, not_run or passed. passed and failed need an exitCode
    (0 for passed, non-zero for failed) and at least one artifact ref; blocked and
    not_run have no exitCode and need a receipt non-claim saying what was not proved.
    An exitCode is an integer from 0 to 255.
    producerAdmissionClass merge_satisfying needs a provenanceRef.

  Paths are repository-relative POSIX paths. No secrets, tokens or credentials may
  appear in any field.

Template (fill every null; unchanged it fails admission):
  ```json
  {
    "schemaVersion": 1,
    "receiptSetId": null,
    "receipts": [
      {
        "receiptId": null,
        "receiptKind": null,
        "sourceRevision": null,
        "proofPlanId": null,
        "proofBindingDigest": null,
        "commandDigest": null,
        "environmentClass": null,
        "environmentDigest": null,
        "preconditionDigest": null,
        "witnessSelectors": null,
        "witnessSelectorDigest": null,
        "toolchainDigest": null,
        "dependencyDigest": null,
        "lockfileDigest": null,
        "runnerIdentity": null,
        "runnerClass": null,
        "producerId": null,
        "producerAdmissionClass": "advisory",
        "provenanceRef": null,
        "startedAt": null,
        "finishedAt": null,
        "status": null,
        "exitCode": null,
        "artifactRefs": [],
        "evidenceRefs": [],
        "nonClaims": [
          "This receipt does not prove behaviour outside its witness selectors."
        ]
      }
    ],
    "nonClaims": [
      "These receipts record caller-run witnesses; they are not a merge approval."
    ]
  }
  ```

Artifact reference:
  {"kind": "artifact" | "log" | "report", "path": "<repository path>", "sha256": "sha256:<64 hex>"}

Admit the completed input:
  {{cli}} proof-receipt-admission --input <receipts.json>

Reading the result:
  Exit code 0 with state "passed" means the receipts are structurally admissible, even
  when a receipt records failed or not_run. Keep the receipt input: the report does not
  replace it. Currentness and trust class are separate checks (receipt-currentness-scope,
  receipt-trust-class). A producer class stays advisory unless a separately admitted
  producer policy and provenance justify more.
)";

}  // namespace

// Passes the whole text through ExpandCLI because the sample command line holds a {{cli}} marker
// in place of a program name; returning kGuide directly would show that marker to the reader.
// Anything added to the text in the same marker form reaches the renderer too. The view refers to
// a string literal, which lives as long as the program, and the caller receives a string of its
// own. The template in the text is a form to complete, not an example that passes: its null
// proofBindingDigest, for one, is refused by digestRef, which accepts nothing but a string of 71
// characters.
std::string InputGuide(const cliexec::Renderer& renderer) { return renderer.ExpandCLI(kGuide); }

}  // namespace corvane::proofreceiptadmission
