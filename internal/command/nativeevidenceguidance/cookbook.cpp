// The native traceability cookbook shown in the help of native-evidence-guidance.
#include "internal/command/nativeevidenceguidance/nativeevidenceguidance.h"

namespace corvane::nativeevidenceguidance {
namespace {

// Holds the cookbook as one raw string template and turns it into help text for a given launcher.
// TraceabilityGuide asks the renderer for its prefix once, then copies the template from front to
// back, putting that prefix wherever the marker stands. The marker here and its spelling inside
// the raw string have to match exactly, because a differently spelled one would be copied into the
// help as it is.
constexpr std::string_view placeholder = "{{cli}}";

// Every "{{cli}}" starts a command line and is replaced by the launcher prefix.
constexpr std::string_view cookbook = R"(Native traceability cookbook:
  Use the repository-approved installed launcher, and read the connected
  materialization example first:
    {{cli}} adopt materialize plan --help
  Keep exactly one editable meaning for each requirement. Code, tests, existing
  specifications, design documents and implementation plans are candidate
  sources, not approval; unresolved contradictions wait for owner review.
  Adopting from a code baseline needs an explicit owner decision to trust the
  existing behaviour. Route candidate source changes through:
    {{cli}} requirement-authoring-plan --help

  Reading declarations without materializing: the materialization example owns
  the source, binding and inventory shapes. These two commands read only the
  selected records of a scratch packet and no native files:
    {{cli}} requirement-bindings --input <packet> --input-pointer /requirementProofBinding/record
    {{cli}} evidence-graph --input <packet> --input-pointer /requirementProofBinding/record
  Exit code 0 proves declaration admission only. The graph groups scenario rows
  per requirementId, and each row's key is the triple (requirementId,
  scenarioId, witnessId), not the scenario id alone. commandIds,
  environmentClasses, witnessPath and the optional witnessSelectors stay
  together. Command ids resolve against witnessCommands of the admitted binding
  input; display strings are not approved argv arrays and are never executed as
  shell text. A wrapper's witness path need not equal the discovered native
  path.

Repository-specific adapter template (implement under consumer authority):
  1. Discover the selected native tests with the test framework's own
     inventory. Keep missing, skipped, excluded and discovered-but-unmapped
     cases distinct from passed ones.
  2. Keep stable scenario references beside the native declarations and derive
     the inventory from them and the admitted binding records; never keep a
     second editable copy.
  3. Define the native selector convention explicitly. Match full binding rows,
     keep many-to-many edges, reject references without a match and ambiguous
     ones, and build the index once.
  4. Regenerate the derived inventory, compare it with any saved one, keep
     unbound rows for review, and inspect declaration coverage with:
       {{cli}} requirement-coverage-input-compose --help
  5. Run an independent positive control and a behaviour-breaking near miss
     with the approved argv, root, environment and bounds from the
     evidence-guidance slots, plus removal, addition and replay cases; each of
     them must fail in the expected way.
  6. Record the actual status, exit code, streams and subject identities, and
     never turn a failed or not-run receipt into a success:
       {{cli}} proof-receipt-admission --help
       {{cli}} spec-proof-bundle-admission --help
       {{cli}} receipt-currentness-scope --help
     Declaration coverage, execution, currentness, producer trust and merge
     approval are separate predicates.
  7. For a changed requirement, test, binding, command or environment, keep the
     exact base and current records and review the affected routes with:
       {{cli}} requirement-impact-input-compose --help
     Never rewrite specification meaning automatically from a test change;
     build and check a current subject before a checkpoint with:
       {{cli}} change plan --help

  This recipe is not a generic discovery importer, a native runner, a
  persistent confirmation store or a claim of complete coverage. Compact proof
  contracts use their own versioned resolver and identities and are not fed to
  this v1 recipe.
)";

}  // namespace

// The output is built in a new string from alternating pieces of template and prefix. For a
// template "{{cli}} change plan --help" and the prefix "corvane", the first round finds the marker
// at 0, appends an empty piece and the prefix and sets at to 7; the tail " change plan --help"
// follows after the loop.
std::string TraceabilityGuide(const cliexec::Renderer& renderer) {
  const std::string prefix = renderer.DisplayCommand({});
  std::string out;
  // Ten is the number of markers in the template, so one reservation holds the whole result. It is
  // slightly too large, as the seven bytes of each marker are counted but not copied. With more
  // markers the string would just grow, and the text would still be right.
  out.reserve(cookbook.size() + 10 * prefix.size());
  size_t at = 0;
  // The search runs over the template and not over the output, so text brought in by the prefix is
  // never searched again. Resuming behind the whole marker makes each round advance, which ends
  // the loop.
  for (size_t next; (next = cookbook.find(placeholder, at)) != std::string_view::npos; at = next + placeholder.size()) {
    out.append(cookbook.substr(at, next - at));
    out.append(prefix);
  }
  // Copies what follows the last marker; without a marker at would still be 0 and this would be
  // the whole text.
  out.append(cookbook.substr(at));
  return out;
}

}  // namespace corvane::nativeevidenceguidance
