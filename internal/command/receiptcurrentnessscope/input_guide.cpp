// The input guide that the command's help prints.
#include <string>
#include <string_view>

#include "internal/command/receiptcurrentnessscope/receiptcurrentnessscope.h"

namespace corvane::receiptcurrentnessscope {
namespace {

// Holds the whole help text as one raw string, which InputGuide hands to the renderer. Nothing
// here checks input: the admission rules, verdict names and exit codes in the text describe what
// receiptcurrentnessscope.cpp does, so a change to a state name, digest form or required list
// there needs the same change here. Text between the delimiters is printed as written, so a C++
// comment placed inside would show up in the help, and a closing parenthesis followed directly by
// a double quote would end the literal early. The {{cli}} markers must stay spelled exactly as
// they are.
constexpr std::string_view kGuide = R"(Receipt currentness input guide:
  Currentness compares identities that you supply. It reads no files, computes no
  receipt age, authenticates no producer, runs no tests and approves no merge.
  Keep the receipt input exactly as it was first recorded, with its recorded subjects
  (see {{cli}} proof-receipt-admission --help). Keep its receiptId, take requirementId
  and proofRouteRef from the receipt's admitted binding route, and take obligationId
  and owner from the consumer's obligation policy. This command cannot check that
  mapping against the external receipt, and it cannot tell invented equal digests
  from honest ones.

Currentness checks:
  Add one uniquely identified check for every dependency that matters for reuse.
  Copy recordedDigest from the matching receipt subject (binding, command,
  environment, precondition, selectors, toolchain, dependency or lock file) and
  compute currentDigest independently from today's bytes in the same encoding.
  Never put the old digest in both fields. Stop when a required subject is not
  available, keep the evidence references that show how each digest was made, and
  claim no whole-repository freshness from an incomplete list.

Admission rules:
  currentnessChecks and scopeChecks are non-empty; check ids are unique within a
  receipt's list and obligation ids are unique over the input. checkClass and
  scopeClass name rules that the consumer owns. admissionState is one of
  admitted_current_scope, not_admitted_current_scope, not_applicable,
  unknown_current_scope. recordedScopeDigest and currentScopeDigest must both be
  present; null is allowed but does not prove an equal scope: an equal-scope claim
  needs both digests. Digests read "sha256:" and 64 lowercase hexadecimal digits.
  evidenceRefs are non-empty, unique repository-relative POSIX paths; every nonClaims
  list is non-empty and unique. No secrets, tokens or credentials in any field.

Template (its required null operands reject admission until you fill them):
  ```json
  {
    "schemaVersion": 1,
    "admissionId": null,
    "obligationReceipts": [
      {
        "obligationId": null,
        "requirementId": null,
        "proofRouteRef": null,
        "receiptId": null,
        "owner": null,
        "reason": null,
        "currentnessChecks": [
          {
            "checkId": null,
            "checkClass": null,
            "recordedDigest": null,
            "currentDigest": null,
            "evidenceRefs": null,
            "nonClaims": ["Consumer declarations require independent evidence."]
          }
        ],
        "scopeChecks": [
          {
            "checkId": null,
            "scopeClass": null,
            "admissionState": null,
            "recordedScopeDigest": null,
            "currentScopeDigest": null,
            "reason": null,
            "evidenceRefs": null,
            "nonClaims": ["Consumer declarations require independent evidence."]
          }
        ],
        "evidenceRefs": null,
        "nonClaims": ["Current subjects and scope are supplied by the consumer."]
      }
    ],
    "nonClaims": ["Currentness is not producer authentication or merge approval."]
  }
  ```

Run and read:
  {{cli}} receipt-currentness-scope --input <currentness-input>
  Use the completed input's path, or - for standard input. Malformed input exits 1
  with one diagnostic line. A stale receipt, an unknown scope or a scope that is not
  admitted exits 1 with a failed report: a digest mismatch yields stale_receipt and a
  scope mismatch unknown_scope. When every scope check is not_applicable the command
  can exit 0 with skipped rule results; that is not evidence of a current run. A
  current receipt may still record a failed or not-run status, so keep the receipt
  status and the trust policy as separate checks. To recover, restore the recorded
  subjects or run fresh approved checks; never fabricate success.
)";

}  // namespace

// The guide reaches the caller through ExpandCLI, the one step between the constant and the
// returned text. Two places depend on it: the pointer to proof-receipt-admission and the command
// line under "Run and read". New command examples should therefore use the same marker instead of
// a fixed program name. The template's null operands are a different thing and are not filled
// here; they stay in the printed text for the reader to replace. Left as it is, "recordedDigest":
// null is rejected because digest() accepts a string alone, whereas a null recordedScopeDigest
// would be admitted by optionalDigest().
std::string InputGuide(const cliexec::Renderer& renderer) { return renderer.ExpandCLI(kGuide); }

}  // namespace corvane::receiptcurrentnessscope
