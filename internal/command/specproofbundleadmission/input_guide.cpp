// The input guide that the command's help prints.
#include <string>
#include <string_view>

#include "internal/command/specproofbundleadmission/specproofbundleadmission.h"

namespace corvane::specproofbundleadmission {
namespace {

// Holds the input guide as one raw string, which InputGuide returns once the renderer has filled
// in the {{cli}} marks. The line breaks, the indentation and the JSON template are part of the
// text and are printed as they stand. The guide restates in prose what admitBundle, optionalChild
// and link enforce, and nothing ties the two together: a change to the accepted keys, the null
// rules or a linkage check has to be made here too. The template's empty producers array, for
// instance, mirrors the check that refuses a child without one.
constexpr std::string_view kGuide = R"(Spec proof bundle input guide:
  Start with a reviewed requirement-bindings input, a witness-scheduler-plan input and
  a completed proof-receipt-admission input. This guide does not create a scheduler
  policy, execute commands or authenticate results: the bundle only checks that the
  pieces you already have agree with each other.

  Binding shapes are explained by `{{cli}} adopt materialize plan --help`; the receipt
  recipe by `{{cli}} proof-receipt-admission --help`.

  1. Admit each input on its own and keep each exact JSON output and exit code:
       {{cli}} requirement-bindings --input bindings.json
       {{cli}} witness-scheduler-plan --input scheduler.json
       {{cli}} proof-receipt-admission --input receipts.json
     Stop on an error or a failed child report and fix its input first.
  2. Fill the receiptAdmission child from the receipt run:
       report     the receipt command's exact JSON output
       exitCode   its process exit code (0 or 1)
       receipts   the receipts array of the receipt input itself
       nonClaims  the nonClaims array of the receipt input itself
       producers  an empty array
       failures   the value array of the report's diagnostic whose key is failures
     The report's reportId equals the receipt input's receiptSetId.
  3. Fill the template (every null is yours to replace):
  ```json
  {
    "schemaVersion": 1,
    "bundleId": null,
    "requirementBindings": null,
    "witnessPlan": null,
    "receiptAdmission": {
      "report": null,
      "exitCode": null,
      "receipts": null,
      "nonClaims": null,
      "producers": [],
      "failures": null
    },
    "receiptProducerAdmission": null,
    "mergeRequiredReceiptIds": [],
    "nonClaims": ["This bundle does not approve the merge."]
  }
  ```
  The bundle re-runs the bindings and the scheduler plan, rebuilds each child's input
  and runs its owner again; a recorded report that differs from what its owner prints
  now, byte for byte after canonical writing, refuses the bundle.

  Linkage rules:
    Every command id named by a binding scenario is a witness-plan command, and every
    witness-plan command is named by some binding scenario.
    A scenario declares exactly the environment classes its commands run in.
    Every receipt's proofPlanId is the scheduler plan id, its receiptKind is a binding
    command id, its environmentClass is one of that command's classes, and each of its
    witness selectors is a requirement or scenario id under which that command appears.
    Every merge-required receipt exists, passed and uses merge_satisfying producer
    admission; every merge_satisfying receipt has a producer admission row with the
    same producer, kind, environment and status that satisfies the merge obligation.

  4. Admit the finished bundle:
       {{cli}} spec-proof-bundle-admission --input -

  Notes:
    An empty mergeRequiredReceiptIds declares no merge-required receipt.
    Merge-required receipts need a matching receiptProducerAdmission child, built the
    same way from the receipt-producer-admission report and its input (receiptKinds and
    environmentClasses as in that input).
    Currentness and trust are judged elsewhere: run receipt-currentness-scope and
    receipt-trust-class separately.
)";

}  // namespace

// The whole guide goes through ExpandCLI on each call, and the returned string is the caller's
// own. Commands added to the guide should be written with the {{cli}} mark like the others, or
// they will not follow the renderer's form of the command. The literal has no delimiter of its
// own, so a closing parenthesis directly followed by a double quote inside the text would end it
// early.
std::string InputGuide(const cliexec::Renderer& renderer) { return renderer.ExpandCLI(kGuide); }

}  // namespace corvane::specproofbundleadmission
