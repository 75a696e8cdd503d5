// The input guide of `adopt materialize plan`.
#include <string>

#include "internal/command/adoptionmaterialization/adoptionmaterialization.h"

namespace corvane::adoptionmaterialization {
namespace {

// Every "{{cli}}" stands for the active launcher's command prefix.
constexpr std::string_view guideText = R"guide(Materialization input guide:
  Before materialization the owner reviews every requirement's meaning, and the
  agent inspects the declared native test paths, selectors and commands in the
  repository. Source-only authoring and admission may come before any witness is
  designed. The example below is neither an exhaustive schema nor an
  authorisation to write: only an explicit apply writes, and only the reviewed plan.

First obtain the source plan:
  {{cli}} adopt plan --repo-root <root> --mode <intent> --format json
  Choose "fresh" for a repository without product code yet, "audit-from-code" to
  describe what existing code already does, and "code-baseline" to freeze existing
  behaviour as the starting point. Replace sourcePlan (null in the template, which
  fails admission) with that entire output object, unchanged.

Rules of the connected example:
  - Replace every fictional value consistently: ids, owners, paths and texts.
  - requirementSources[] are inputs of requirement-source-admission; the binding
    and inventory records are the raw owner inputs of requirement-bindings and
    test-evidence-inventory.
  - Every path is repository-relative.
  - ID, path and nonClaims lists are sorted and unique; command argument vectors
    are not sorted.
  - requirementId, ownerId, claimLevel and nonClaims are identical in the source
    and in the binding, and the binding's specPath is its source's requirements
    path (specPackagePath followed by "/requirements.v2.json").
  - Each inventory entry's requirementRefs, witnessRefs, commandRefs and sourcePath
    meet on one binding route (the same requirement, witness, command and
    witnessPath).
  - The packet is the complete desired record set, not an additive patch.

Connected request template (sourcePlan is the only runtime placeholder):
  ```json
  {
    "schemaVersion": 2,
    "requestKind": "tessal.adoption-materialization-request",
    "requestId": "example.checkout.materialization",
    "projectId": "example.checkout",
    "sourcePlan": null,
    "requirementSources": [
      {
        "schemaVersion": 2,
        "kind": "tessal.requirement-source",
        "sourceId": "example.checkout",
        "specPackagePath": "specs/checkout",
        "sourceNonClaims": [
          "Refund handling is not specified here."
        ],
        "profiles": [
          {
            "profileId": "RPROF-CORE",
            "fields": {
              "nonClaims": [],
              "externalNonClaimRefs": [],
              "proofBindingRefs": [
                "tessal/requirement-bindings.json"
              ],
              "ownerId": "team.checkout",
              "claimLevel": "blocking",
              "riskClass": "medium",
              "nonClaimRefs": [],
              "lifecycle": {
                "state": "active"
              },
              "deferral": null,
              "updatePolicy": {
                "requiresImpactDeclaration": true,
                "requiresProofBindingReview": true,
                "reviewOwnerId": "team.checkout"
              }
            }
          }
        ],
        "groups": [
          {
            "groupId": "RGRP-CART",
            "profileId": "RPROF-CORE",
            "statementStem": "The cart",
            "sharedPremises": [],
            "members": [
              {
                "requirementId": "REQ-CART-001",
                "statementCompletion": "keeps every added item.",
                "fields": {}
              },
              {
                "requirementId": "REQ-CART-002",
                "statementCompletion": "shows the total price.",
                "fields": {}
              }
            ]
          }
        ],
        "scenarios": [
          {
            "scenarioId": "SCN-CART-ADD",
            "requirementIds": [
              "REQ-CART-001",
              "REQ-CART-002"
            ],
            "parameters": [],
            "preconditions": [
              "the cart is empty"
            ],
            "actionSequence": [
              "add one item"
            ],
            "expectedObservations": [
              "the cart holds one item",
              "the total shows its price"
            ],
            "forbiddenObservations": [],
            "examples": [],
            "vocabularyRefs": [],
            "nonClaimRefs": []
          }
        ]
      }
    ],
    "requirementProofBinding": {
      "path": "tessal/requirement-bindings.json",
      "record": {
        "schemaVersion": 1,
        "bindingId": "example.checkout.bindings",
        "requirements": [
          {
            "requirementId": "REQ-CART-001",
            "ownerId": "team.checkout",
            "specPath": "specs/checkout/requirements.v2.json",
            "claimLevel": "blocking",
            "proofState": "witness_backed",
            "nonClaims": []
          },
          {
            "requirementId": "REQ-CART-002",
            "ownerId": "team.checkout",
            "specPath": "specs/checkout/requirements.v2.json",
            "claimLevel": "blocking",
            "proofState": "witness_backed",
            "nonClaims": []
          }
        ],
        "bindings": [
          {
            "requirementId": "REQ-CART-001",
            "scenarioId": "SCN-CART-ADD",
            "witnessId": "witness.cart_add",
            "witnessKind": "contract",
            "witnessPath": "tests/cart_add_test.py",
            "commandIds": [
              "cmd.pytest"
            ],
            "environmentClasses": [
              "local"
            ],
            "witnessSelectors": [
              {
                "command": "python3 -m pytest tests/cart_add_test.py -k test_cart_keeps_item",
                "selector": "test_cart_keeps_item"
              }
            ]
          },
          {
            "requirementId": "REQ-CART-002",
            "scenarioId": "SCN-CART-ADD",
            "witnessId": "witness.cart_add",
            "witnessKind": "contract",
            "witnessPath": "tests/cart_add_test.py",
            "commandIds": [
              "cmd.pytest"
            ],
            "environmentClasses": [
              "local"
            ],
            "witnessSelectors": [
              {
                "command": "python3 -m pytest tests/cart_add_test.py -k test_cart_keeps_item",
                "selector": "test_cart_keeps_item"
              }
            ]
          }
        ],
        "witnessCommands": [
          {
            "commandId": "cmd.pytest",
            "command": "python3 -m pytest",
            "environmentClasses": [
              "local"
            ]
          }
        ],
        "nonClaims": [
          "Bindings name witnesses; they do not run them."
        ]
      }
    },
    "testEvidenceInventory": {
      "path": "tessal/test-evidence-inventory.json",
      "record": {
        "schemaVersion": 1,
        "authority": "caller_owned_inventory",
        "inventoryId": "example.checkout.inventory",
        "ownerId": "team.checkout",
        "nonClaims": [
          "Example inventory only."
        ],
        "entries": [
          {
            "testId": "cart_add",
            "selector": "tests/cart_add_test.py::test_cart_keeps_item",
            "sourcePath": "tests/cart_add_test.py",
            "ownerId": "team.checkout",
            "evidenceClass": "declared_semantic_falsifier_route",
            "requirementRefs": [
              "REQ-CART-001"
            ],
            "ownerInvariantRefs": [],
            "commandRefs": [
              "cmd.pytest"
            ],
            "witnessRefs": [
              "witness.cart_add"
            ],
            "nonClaims": [],
            "falsifier": {
              "falsifierId": "fals.cart_add",
              "negativeCaseId": "neg.dropped_item",
              "wrongImplementationClassId": "wrong.drops_item",
              "dominanceGroup": "group.cart",
              "supersedes": []
            },
            "oracle": {
              "oracleId": "oracle.cart_items",
              "oracleKind": "exact_output",
              "assertionSummary": "The cart lists the added item.",
              "expectedPublicOutcome": "One item listed."
            }
          }
        ]
      }
    },
    "nonClaims": [
      "Example request: every value is synthetic."
    ]
  }
  ```

Validate the completed packet (replace <packet> with its scratch file path):
  {{cli}} requirement-source-admission --input <packet> --input-pointer /requirementSources/0
  {{cli}} requirement-bindings --input <packet> --input-pointer /requirementProofBinding/record
  {{cli}} test-evidence-inventory --input <packet> --input-pointer /testEvidenceInventory/record
  {{cli}} adopt materialize plan --input <packet> --repo-root <root>
  Each child admission exits 0 with state "passed"; the plan exits 0 with state
  "ready". On a rejection fix the named record in the packet and validate again;
  never edit the plan output.

Review the plan:
  Check transaction.operations (action and path of every file) and the manifest's
  routes. Only the requirement sources, the binding, the inventory and
  tessal/project.v1.json are written; no test, overview, receipt or CI script is
  generated.

Apply only after explicit approval, with the same packet (never the plan output):
  {{cli}} adopt materialize apply --input <packet> --repo-root <root> --expect-transaction <transaction.transactionId> --expect-desired-state <transaction.desiredStateId>
  A receipt in state "passed" is done. For "recovery_required" or
  "cleanup_required" read {{cli}} adopt materialize recover --help and never
  delete a journal under .corvane. For "durability_unknown" keep the receipt,
  inspect the repository and escalate to the owner.
)guide";

}  // namespace

// The guide is expanded in one left-to-right pass: stretches of the constant text are copied as
// they stand and the launcher's command goes in at every placeholder. The constant itself stays
// untouched, so each call builds a fresh string and two renderers can give two different guides.
// Nothing checks the text here: the paths, field names and exit codes it describes have to be kept
// in step with the commands by hand.
std::string InputGuide(const cliexec::Renderer& renderer) {
  // The empty argument list asks for the bare launcher command. It is rendered once, before the
  // loop, so that every command line of the guide shows the same prefix. The guide text supplies
  // the space after each placeholder, so the prefix needs no trailing one: with a prefix of
  // "tool", the first command reads "tool adopt plan --repo-root <root> --mode <intent> --format
  // json".
  const std::string cli = renderer.DisplayCommand({});
  // The spelling must match the one in guideText byte for byte. A variant such as "{{ cli }}"
  // would not be found and would reach the reader as it stands, without an error. The braces of
  // the JSON template do not collide with it, because the search needs all seven characters in a
  // row.
  constexpr std::string_view placeholder = "{{cli}}";
  std::string out;
  // Marks the first byte of guideText that has not been dealt with yet. At the start of every
  // round, out holds the finished expansion of everything before this position, and the copy of
  // the tail after the loop relies on the same rule.
  size_t at = 0;
  // The condition assigns next before anything reads it, which is why it is declared without a
  // value. Each round moves at forward by at least the seven characters of the placeholder, so the
  // loop ends. Only guideText is searched, not out, so a prefix that itself contained "{{cli}}"
  // would be neither expanded again nor loop. For the text "a {{cli}} b", next is 2, "a " and the
  // prefix are appended, at becomes 9, and the second search finds nothing.
  for (size_t next; (next = guideText.find(placeholder, at)) != std::string_view::npos;
       at = next + placeholder.size()) {
    // The second argument of substr is a length, not an end position, hence the subtraction. It is
    // zero when a placeholder stands at the very start or directly after another one, and then
    // nothing is appended. The piece is a view into the constant, so it is copied only once, into
    // out.
    out.append(guideText.substr(at, next - at));
    // The prefix goes in without any escaping. That fits the present text, where placeholders
    // stand only in prose and command lines; one placed inside the JSON template would need its
    // quotes and backslashes escaped for the example to stay valid JSON.
    out += cli;
  }
  // Copies what follows the last placeholder, here the closing advice on recovery; without this
  // step the guide would break off at its last command prefix. The position is either 0 or just
  // past a match, so it cannot exceed the text's length and substr cannot throw. Were there no
  // placeholder at all, this line alone would copy the whole text.
  out.append(guideText.substr(at));
  // The text already ends in a line feed, because the raw literal closes on a line of its own, and
  // it starts without a blank line, because the literal's text begins right after the opening
  // parenthesis.
  return out;
}

}  // namespace corvane::adoptionmaterialization
