#!/usr/bin/env python3
"""Writes internal/app/command_contract_generated.cpp, the contract metadata table.

The command ids and their input modes are the rows of the row files
(command_rows.py); the definitions below give each command's route tokens, its
input schema summary lines and the generated value lists of its enumerated
flags. The two contract identities of a command are derived from them:

  input contract:  SHA-256 of "<command id> input contract\\n" followed by each
                   input schema summary line and a line feed; only for commands
                   with a summary;
  output contract: SHA-256 of "<command id> output contract\\n"; every command
                   but `help`.

Both are written as "sha256:" and 64 lower-case hex digits. Run from anywhere:

  scripts/make_command_contracts.py           # rewrites the file
  scripts/make_command_contracts.py --check   # exits 1 when the file differs
"""

import hashlib
import pathlib
import sys

import command_rows
import generated_file

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUTPUT = ROOT / "internal/app/command_contract_generated.cpp"
SCRIPT = "scripts/make_command_contracts.py"

# Commands whose summary is the two root-shape lines, by input schema version.
ROOT_SHAPE = {
    1: [
        "adoption-checklist", "adoption-doctor", "adoption-workflow-plan", "binding-partition", "branch-authority",
        "capability-map-admission", "change-workflow-plan", "changed-path-set", "completion-criteria",
        "custom-rule-boundary", "deployment-evidence-admission", "document-lifecycle-boundary", "external-consumer",
        "gradual-adoption", "gradual-adoption-bootstrap", "gradual-adoption-guidance", "obligation-decision",
        "producer-policy-self-proof", "proof-obligation-algebra", "proof-receipt-admission", "readiness-closeout",
        "receipt-currentness-scope", "receipt-producer-admission", "receipt-trust-class", "registry-consumer",
        "registry-consumer-proof-input-compose", "release-authority", "rendered-artifact-freshness",
        "repo-profile-admission", "scaffold-profile-plan", "scaffold-project-structure", "selective-gate-evidence",
        "selective-gate-obligation-decision-input", "selective-gate-plan", "self-check", "spec-proof-bundle-admission",
        "text-policy", "witness-plan", "witness-scheduler-plan", "workspace-changed-package-plan",
        "workspace-manifest-facts", "workspace-registry", "workspace-shard-partition",
    ],
    2: [
        "adoption-contract-envelope", "conformance-profile", "impact", "pilot-admission", "requirement-proof-resolver",
        "requirement-proof-view",
    ],
    3: ["requirement-coverage-input-compose", "requirement-coverage-view", "requirement-impact-input-compose"],
}

# Commands whose summary names a structural JSON Schema definition: (version, definition id).
JSON_SCHEMA = {
    "evidence-graph": (1, "requirement-bindings"),
    "proof-slice": (1, "requirement-bindings"),
    "requirement-bindings": (1, "requirement-bindings"),
    "requirement-authoring-plan": (2, "requirement-authoring-plan"),
    "requirement-context-compose": (2, "requirement-context-compose"),
    "requirement-context-slice": (2, "requirement-context-slice"),
    "requirement-source-admission": (2, "requirement-source"),
    "requirement-source-transition": (2, "requirement-source-transition"),
    "requirement-source-view": (2, "requirement-source"),
    "requirement-spec-tree": (2, "requirement-spec-tree"),
    "requirement-spec-tree-view": (2, "requirement-spec-tree"),
    "requirement-semantic-diff": (3, "requirement-semantic-diff"),
    "requirement-traceability-graph": (3, "requirement-traceability-graph"),
}


def root_shape_sentence(definition, version):
    return (f"root-shape-only definition tessal.{definition}.input.v{version}.root-shape; "
            "nested fields, types, and cardinalities are non-claims")


def materialization_summary(kind):
    return [
        "schemaVersion=2",
        "owner-admitted adoption plan, requirement sources, proof bindings, and direct test inventory",
        f"root-shape-only definition tessal.adoption-materialization.{kind}-input.v2.root-shape; "
        "nested fields, types, cardinalities, and cross-record closure remain native-owner claims",
    ]


# Commands with summaries of their own, line by line in stored order.
OWN_SUMMARIES = {
    "adopt-materialize-apply": materialization_summary("apply"),
    "adopt-materialize-plan": materialization_summary("plan"),
    "agent-route": [
        "availableInputs", "browserMode", "goal", "knownChangedPaths", "mode", "nonClaims", "observedReports",
        "openBrowser", "routeId", "schemaVersion", root_shape_sentence("agent-route", 2),
    ],
    "migration-parity-admission": [
        "schemaVersion=1", "paritySetId", "sourceProofOwners[]", "targetTessalRefs[]", "parityRecords[]",
        "nonClaims[]", root_shape_sentence("migration-parity-admission", 1),
    ],
    "migration-plan": [
        "schemaVersion=1", "migrationId", "sourceProofOwners[]", "targetTessalRefs[]", "parityEvidenceRefs[]",
        "retainedOwners[]", "retirementCandidates[]", "followUpCommands[]", "nonClaims[]",
        root_shape_sentence("migration-plan", 1),
    ],
    "package-runtime-dependency-admission": [
        "schemaVersion=1", "reportId", "expectedDependencySpec", "expectedLockfileIntegrity", "expectedPackageName",
        "expectedPackageVersion", "admissibleLocations{}", "packageResolution{}", "nonClaims[]",
        root_shape_sentence("package-runtime-dependency-admission", 1),
    ],
    "requirement-browser-server": [
        "aggregate input contract v4; workspace schemaVersion=3 requires context4, optional diff3 and graph3; "
        "source2 and coverage3 delegate to their owners",
        "workspace mode: diffInput=tessal.requirement-semantic-diff-input schemaVersion=3 (optional)",
        "workspace mode: graphInput=tessal.requirement-traceability-graph-input schemaVersion=3 (optional)",
        "--session-mode values: browse|one-shot-question",
        "one-shot-question requires --view workspace --serve --open",
        "--session-timeout-seconds is 1..7200 and requires one-shot-question",
        "source|proof|coverage|spec-tree modes retain their owner input contracts",
        root_shape_sentence("requirement-browser-server", 4),
    ],
    "requirement-proof-source-set": [
        "canonicalEnvelope", "schemaVersion", "sourceSet", "sources",
        root_shape_sentence("requirement-proof-source-set", 2),
    ],
    "secret-scan": ["files", "nonClaims", "reportId", "schemaVersion", root_shape_sentence("secret-scan", 1)],
    "spec-overview-claims": [
        "schemaVersion=1", root_shape_sentence("spec-overview-claims", 1),
        "requirementsPath equals specPackagePath plus the requirement-source filename suffix",
    ],
    "test-evidence-inventory": [
        "aggregate input contract v3; direct inventory schemaVersion=1; proof-binding-derived projection "
        "schemaVersion=3; discovery-draft projection schemaVersion=1",
        root_shape_sentence("test-evidence-inventory", 3),
    ],
    "typescript-public-api-surfaces": [
        "schemaVersion=1",
        "machineContract=public_api_surfaces",
        "entries[].packageManifestPath",
        "entries[].packageName",
        "entries[].exportKey",
        "entries[].exportConditions[] (non-empty, sorted unique by condition)",
        "entries[].exportConditions[].condition",
        "entries[].exportConditions[].path",
        "entries[].exportConditions[].sourcePath (declared and canonical target .ts/.mts/.cts)",
        "entries[].runtimeExports[]",
        "entries[].typeExports[]",
        "entries[].deniedExportKeys[] (optional)",
        "sourceGrammar=bounded_lexical_advisory_exports_v1",
        "maxSourceFileBytes=8388608",
        "maxPackageManifestBytes=262144",
        "maxAggregateFileReadBytes=67108864",
        root_shape_sentence("typescript-public-api-surfaces", 1),
    ],
}

# Commands without an output contract.
NO_OUTPUT = {"help"}

# Routes other than the single token equal to the command id.
ROUTES = {
    "adopt-materialize-apply": ["adopt", "materialize", "apply"],
    "adopt-materialize-plan": ["adopt", "materialize", "plan"],
    "adopt-materialize-recover": ["adopt", "materialize", "recover"],
    "adopt-plan": ["adopt", "plan"],
    "change-workflow-plan": ["change", "plan"],
    "integration-apply": ["integration", "apply"],
    "integration-check": ["integration", "check"],
    "integration-plan": ["integration", "plan"],
    "integration-recover": ["integration", "recover"],
    "integration-source": ["integration", "source"],
}

# Value lists the flag choices share, by constant name, in the order they are written.
VALUE_LISTS = {
    "kAutoNever": ["auto", "never"],
    "kJsonText": ["json", "text"],
    "kResumeRollback": ["resume", "rollback"],
    "kInstallRemoveUpdate": ["install", "remove", "update"],
    "kClaudeCodex": ["claude", "codex"],
    "kAdoptionModes": ["audit-from-code", "code-baseline", "fresh"],
    "kStackPresets": [
        "generated_docs_contract_repo", "python_service", "python_typescript_service", "typescript_monorepo",
        "typescript_workspace", "velaric_runtime_repo",
    ],
}

_OUTPUT_MODES = {"--color": "kAutoNever", "--format": "kJsonText"}

# Generated flag choices: flag to the name of its value list.
FLAG_CHOICES = {
    "adopt-materialize-apply": dict(_OUTPUT_MODES),
    "adopt-materialize-plan": dict(_OUTPUT_MODES),
    "adopt-materialize-recover": {"--action": "kResumeRollback", **_OUTPUT_MODES},
    "adopt-plan": {**_OUTPUT_MODES, "--mode": "kAdoptionModes", "--stack": "kStackPresets"},
    "change-workflow-plan": dict(_OUTPUT_MODES),
    "integration-apply": {**_OUTPUT_MODES, "--operation": "kInstallRemoveUpdate", "--tool": "kClaudeCodex"},
    "integration-check": {"--format": "kJsonText", "--tool": "kClaudeCodex"},
    "integration-plan": {**_OUTPUT_MODES, "--operation": "kInstallRemoveUpdate", "--tool": "kClaudeCodex"},
    "integration-recover": {"--action": "kResumeRollback", **_OUTPUT_MODES},
    "integration-source": {"--format": "kJsonText", "--tool": "kClaudeCodex"},
    "native-evidence-guidance": dict(_OUTPUT_MODES),
    "next": dict(_OUTPUT_MODES),
    "stack-preset": {"--preset": "kStackPresets"},
    "status": dict(_OUTPUT_MODES),
}


def summaries(rows):
    """Returns command id to its input schema summary lines (empty without input)."""
    out = {}

    def add(name, lines):
        if name in out:
            sys.exit(f"{SCRIPT}: {name} is defined twice")
        out[name] = lines

    for version, names in ROOT_SHAPE.items():
        for name in names:
            add(name, [f"schemaVersion={version}", root_shape_sentence(name, version)])
    for name, (version, definition) in JSON_SCHEMA.items():
        add(name, [
            f"schemaVersion={version}",
            f"structural JSON Schema definition tessal.{definition}.input.v{version}.json-schema; "
            "canonicalization and semantic validity remain native admission obligations",
        ])
    for name, lines in OWN_SUMMARIES.items():
        add(name, lines)
    # A command that reads no input document has no summary and no input contract.
    for row in rows:
        if not row.reads_input:
            add(row.name, [])
    return out


def contract_ref(text):
    return "sha256:" + hashlib.sha256(text.encode("utf-8")).hexdigest()


def input_contract(name, summary):
    if not summary:
        return ""
    return contract_ref(f"{name} input contract\n" + "".join(line + "\n" for line in summary))


def output_contract(name):
    return "" if name in NO_OUTPUT else contract_ref(f"{name} output contract\n")


def quoted(text):
    if any(c in text for c in '"\\') or any(ord(c) < 0x20 for c in text):
        sys.exit(f"{SCRIPT}: text needs escaping, which the writer does not do: {text!r}")
    return f'"{text}"'


def check(table, rows):
    names = {row.name for row in rows}
    if set(table) != names:
        sys.exit(f"{SCRIPT}: rows without a definition: {sorted(names - set(table))}; "
                 f"definitions without a row: {sorted(set(table) - names)}")
    for name in list(ROUTES) + list(FLAG_CHOICES) + list(NO_OUTPUT):
        if name not in table:
            sys.exit(f"{SCRIPT}: {name} is not a defined command")
    for name, choices in FLAG_CHOICES.items():
        if list(choices) != sorted(choices):
            sys.exit(f"{SCRIPT}: flag choices of {name} are not in ascending flag order")
    for values in VALUE_LISTS.values():
        if values != sorted(set(values)):
            sys.exit(f"{SCRIPT}: value list {values} is not strictly ascending")


def render():
    rows = command_rows.read()
    table = summaries(rows)
    check(table, rows)
    names = sorted(table)
    out = []
    w = out.append
    w(f"// GENERATED BY {SCRIPT}; DO NOT EDIT.\n")
    w("//\n")
    w("// The generated contract metadata, one record per command id, as constants.\n")
    w("//\n")
    w("// Each contract identity is the SHA-256 of its definition text: for the input\n")
    w('// contract the line "<command id> input contract" followed by the input schema\n')
    w('// summary lines, for the output contract the line "<command id> output\n')
    w('// contract"; lines end with a line feed. They are written out as constants so\n')
    w("// that start-up computes nothing.\n")
    w('#include "internal/app/command_contract_generated.h"\n')
    w("\n")
    w("#include <array>\n")
    w("#include <cstddef>\n")
    w("\n")
    w("namespace corvane::app::contracttable {\n")
    w("namespace {\n")
    w("\n")
    w("// The flag choices are descriptorTextList entries, so that a descriptor's\n")
    w("// choice list can view them and hand out its value lists without copying them.\n")
    w("\n")
    w("// Value lists shared by several records.\n")
    for constant, values in VALUE_LISTS.items():
        w(f"constexpr std::string_view {constant}[] = {{{', '.join(quoted(v) for v in values)}}};\n")
    w("\n")
    for name in names:
        ident = name.replace("-", "_")
        w(f"// {name}\n")
        route = ROUTES.get(name, [name])
        w(f"constexpr std::string_view kRoute_{ident}[] = {{{', '.join(quoted(t) for t in route)}}};\n")
        if table[name]:
            w(f"constexpr std::string_view kSummary_{ident}[] = {{\n")
            for line in table[name]:
                w(f"    {quoted(line)},\n")
            w("};\n")
        if name in FLAG_CHOICES:
            w(f"const flagChoice kChoices_{ident}[] = {{\n")
            for flag, constant in FLAG_CHOICES[name].items():
                w(f"    {{{quoted(flag)}, {{{constant}, std::size({constant})}}}},\n")
            w("};\n")
    w("\n")
    w("}  // namespace\n")
    w("\n")
    w("// The records in ascending command id order, so that a lookup is a binary search.\n")
    w("constexpr metadataEntry kEntries[] = {\n")
    for name in names:
        ident = name.replace("-", "_")
        w(f"    {{{quoted(name)},\n")
        w(f"     {quoted(input_contract(name, table[name]))},\n")
        w(f"     {quoted(output_contract(name))},\n")
        if table[name]:
            w(f"     {{kSummary_{ident}, std::size(kSummary_{ident})}},\n")
        else:
            w("     {nullptr, 0},\n")
        if name in FLAG_CHOICES:
            w(f"     {{kChoices_{ident}, std::size(kChoices_{ident})}},\n")
        else:
            w("     {nullptr, 0},\n")
        w(f"     {{kRoute_{ident}, std::size(kRoute_{ident})}}}},\n")
    w("};\n")
    w("const std::size_t kEntryCount = std::size(kEntries);\n")
    w("\n")
    w(f"static_assert(std::size(kEntries) == {len(names)});\n")
    w("\n")
    w("}  // namespace corvane::app::contracttable\n")
    return "".join(out)


def main():
    return generated_file.run(__doc__.splitlines()[0], render, OUTPUT, ROOT, SCRIPT)


if __name__ == "__main__":
    sys.exit(main())
