// The input guide shown by the composer's help.
#include "internal/command/requirementcoverageinput/requirementcoverageinput.h"

namespace corvane::requirementcoverageinput {
namespace {

// Help text with `{{cli}}` standing wherever a command line needs the launcher prefix; InputGuide
// fills it in, so a new command line here should use the placeholder too. The text starts right
// after the opening delimiter, which keeps a blank line off the top: a test expects the first line
// to be the heading followed by a line feed. A closing parenthesis directly followed by a double
// quote would end the literal, so that pair must not occur in the prose or the template. Nothing
// derives these rules from the composer; a change to what Build admits has to be repeated here by
// hand.
constexpr std::string_view guide = R"(Declaration coverage input guide:
  This recipe uses the direct mode: a requirement proof binding input and a direct test evidence
  inventory, not compact proof contracts or inventory source sets.
  Take connected source, binding and inventory records from the packet described by
  `{{cli}} adopt materialize plan --help`: copy the whole records at the JSON pointers
  /requirementSources/0, /requirementProofBinding/record and /testEvidenceInventory/record into
  requirementSource, requirementProofBinding and testEvidenceInventory. The packet's source plan
  may stay null here.
  The inventory must use authority caller_owned_inventory. compactProofContract and
  normalizedTestEvidenceInventory must not appear in a direct-mode request, not even as null.
  Universe rules:
  - selectedOwnerIds must equal coverageUniverse.ownerIds, and every inventory entry must belong
    to one of those owners.
  - completenessDeclaration: full_repository only with a complete repository inventory;
    selected_owner_surfaces turns declared gaps into failures; selected_paths_advisory keeps
    dead-zone findings advisory. Do not narrow the scope to hide an absent test.
  - No files are scanned. Every surface needs a stable surfaceId, an ownerId and a
    repository-relative path. Declare required test surfaces independently of discovered entries,
    and expected command ids in commandRefs; the composer adds the inventory's test paths and
    command ids.
  - Id lists and non-claims are sorted and unique.
  Request template (the null members must be filled; the template itself is refused):
  {
    "schemaVersion": 3,
    "composerInputId": null,
    "viewInputId": null,
    "selectedOwnerIds": null,
    "requirementSource": null,
    "requirementProofBinding": null,
    "testEvidenceInventory": null,
    "coverageUniverse": {
      "schemaVersion": 1,
      "authority": "caller_owned_inventory",
      "universeId": null,
      "completenessDeclaration": "selected_owner_surfaces",
      "ownerIds": null,
      "codeSurfaces": [],
      "specSurfaces": [],
      "testSurfaces": [],
      "commandRefs": [],
      "nonClaims": ["Coverage universe is declared by the consumer repository."]
    },
    "ownerInvariantRegistry": null,
    "localEnvironmentPolicy": null,
    "options": null
  }
  A surface is {"surfaceId": "...", "ownerId": "...", "path": "repo/relative/path"}. A supplied
  local environment policy is {"authority": "caller_provided", "localEnvironmentClasses": [...]}.
  ownerInvariantRegistry, localEnvironmentPolicy and options may stay null. Secrets never belong
  in paths, records or diagnostics.
  Run:
    {{cli}} requirement-coverage-input-compose --input request.json > coverage-input.json
    {{cli}} requirement-coverage-view --input coverage-input.json --format json
  Keep the composer's output only after exit code 0.
  Exit code 0 of the composer proves that the view input is admitted, not that coverage succeeds:
  the view may exit 1 with state "failed". Retain the view's failures, warnings, unmapped tests
  and dead zones; an unmapped test need not fail the view, and a declared route is not an
  executed test. Native execution and receipt admission are explained by
  `{{cli}} native-evidence-guidance --help`.
)";

}  // namespace

// Expansion gives each caller a string of its own and leaves the constant as it was, so the guide
// can be rendered again with another prefix. The view passed in refers to a string literal and
// therefore stays valid for the whole run. With a default Renderer the composer line reads
// `corvane requirement-coverage-input-compose --input ...`, and a test checks that no `{{cli}}` is
// left behind.
std::string InputGuide(const cliexec::Renderer& renderer) { return renderer.ExpandCLI(guide); }

}  // namespace corvane::requirementcoverageinput
