#!/usr/bin/env python3
"""Writes internal/app/command_family_catalog_generated.cpp, the command family rows.

FAMILIES below gives each family's id, label and purpose; a purpose too long for
one source line is given as the pieces its literal is written in. A family's
command ids are the rows under its comment in the row files (command_rows.py),
written in ascending byte order. The writer checks that family ids are in
ascending byte order and that the row files open exactly the families given.

  scripts/make_command_families.py           # rewrites the file
  scripts/make_command_families.py --check   # exits 1 when the file differs
"""

import pathlib
import sys

import command_rows
import generated_file

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUTPUT = ROOT / "internal/app/command_family_catalog_generated.cpp"
SCRIPT = "scripts/make_command_families.py"
# Command lists are filled to this column, which keeps them within the 120
# columns of the source style.
COLUMN_LIMIT = 114

# (id, label, purpose or its pieces)
FAMILIES = [
    ("adoption-lifecycle", "Adoption lifecycle",
     "Select and assess repository adoption stages."),
    ("adoption-materialization", "Adoption materialization",
     "Plan, apply, and recover confined candidate adoption artifacts."),
    ("agent-integrations", "Agent integrations",
     ("Generate and check portable bootstrap source, then explicitly plan, apply or recover its managed file ",
      "lifecycle without claiming native host activation.")),
    ("agent-workflow-planning", "Agent workflow planning",
     "Plan bounded engineering-change stages and expose repository-neutral native-evidence guidance."),
    ("cli-metadata-and-conformance", "CLI metadata and conformance",
     "Expose, route, generate, and self-check CLI contract surfaces."),
    ("deployment-and-readiness", "Deployment and readiness",
     "Admit deployment evidence and bounded closeout decisions."),
    ("migration-and-retirement", "Migration and retirement",
     "Prove parity and plan retirement of consumer-local infrastructure."),
    ("project-state-navigation", "Project state navigation",
     ("Classify a materialized project, expose one bounded next action and inspect its captured specifications ",
      "in a local browser.")),
    ("proof-artifact-governance", "Proof artifact governance",
     "Govern custom rules, document lifecycle, freshness, and witness plans."),
    ("proof-binding-topology", "Proof binding topology",
     "Admit, resolve, partition, and inspect requirement proof topology."),
    ("receipt-authority", "Receipt authority",
     "Admit receipts, producer compatibility, currentness, and trust classes."),
    ("release-artifact-consumption", "Release artifact consumption",
     "Check package release facts and external or registry consumption."),
    ("repository-facts-and-scanning", "Repository facts and scanning",
     "Admit explicit repository facts and bounded policy scans."),
    ("requirement-context-and-traceability", "Requirement context and traceability",
     "Compose bounded semantic context and derive diff and traceability projections."),
    ("requirement-navigation-and-rendering", "Requirement navigation and rendering",
     "Build and present requirement, proof, and coverage views."),
    ("requirement-source-lifecycle", "Requirement source lifecycle",
     "Author, admit, transition, and check requirement source claims."),
    ("scaffolding-and-capability-capture", "Scaffolding and capability capture",
     "Produce candidate adoption structures and capability seeds."),
    ("selective-evidence-and-obligations", "Selective evidence and obligations",
     "Admit selective evidence and decide proof obligations."),
    ("selective-impact-planning", "Selective impact planning",
     "Convert explicit change facts into bounded verification plans."),
    ("test-evidence-and-coverage-input", "Test evidence and coverage input",
     "Admit test evidence and compose coverage inputs."),
    ("workspace-topology-and-package-policy", "Workspace topology and package policy",
     "Model workspace topology, shards, and package runtime policy."),
]


def quoted(text):
    if any(c in text for c in '"\\') or any(ord(c) < 0x20 for c in text):
        sys.exit(f"{SCRIPT}: text needs escaping, which the writer does not do: {text!r}")
    return f'"{text}"'


def packed(items, first_prefix, next_prefix, suffix):
    """Returns lines holding `items` joined by ", ", as many per line as fit."""
    lines = []
    line = first_prefix
    for i, item in enumerate(items):
        text = item + ("," if i + 1 < len(items) else suffix)
        if line not in (first_prefix, next_prefix) and len(line) + 1 + len(text) > COLUMN_LIMIT:
            lines.append(line)
            line = next_prefix
        line += ("" if line in (first_prefix, next_prefix) else " ") + text
    lines.append(line)
    return lines


def families():
    """Returns (id, label, purpose, command ids) of each family, checked."""
    ids = [family[0] for family in FAMILIES]
    if ids != sorted(set(ids)):
        sys.exit(f"{SCRIPT}: family ids are not strictly ascending")
    commands = {family_id: [] for family_id in ids}
    for row in command_rows.read():
        if row.family not in commands:
            sys.exit(f"{SCRIPT}: row {row.name} is in family {row.family}, which FAMILIES does not give")
        commands[row.family].append(row.name)
    for family_id, names in commands.items():
        if not names:
            sys.exit(f"{SCRIPT}: family {family_id} has no rows")
    return [(family_id, label, purpose, sorted(commands[family_id])) for family_id, label, purpose in FAMILIES]


def render():
    out = [
        f"// GENERATED BY {SCRIPT}; DO NOT EDIT.",
        "//",
        "// The command family rows. Family ids and the command ids within a family",
        "// are in ascending byte order, and every command of the descriptor table",
        "// belongs to exactly one family.",
        '#include "internal/app/command_family_catalog_generated.h"',
        "",
        "#include <array>",
        "#include <initializer_list>",
        "#include <string_view>",
        "",
        "namespace corvane::app::familytable {",
        "",
        "const familyRow kFamilies[] = {",
    ]
    for family_id, label, purpose, commands in families():
        pieces = [purpose] if isinstance(purpose, str) else list(purpose)
        head = f"    {{{quoted(family_id)}, {quoted(label)},"
        if len(pieces) == 1 and len(head) + 1 + len(quoted(pieces[0])) + 1 <= COLUMN_LIMIT:
            out.append(f"{head} {quoted(pieces[0])},")
        else:
            out.append(head)
            for i, piece in enumerate(pieces):
                out.append(f"     {quoted(piece)}" + ("," if i + 1 == len(pieces) else ""))
        out.extend(packed([quoted(c) for c in commands], "     {", "      ", "}},"))
    out += [
        "};",
        "const std::size_t kFamilyCount = std::size(kFamilies);",
        "",
        "}  // namespace corvane::app::familytable",
    ]
    for line in out:
        if len(line) > COLUMN_LIMIT:
            sys.exit(f"{SCRIPT}: line longer than {COLUMN_LIMIT} columns: {line}")
    return "\n".join(out) + "\n"


def main():
    return generated_file.run(__doc__.splitlines()[0], render, OUTPUT, ROOT, SCRIPT)


if __name__ == "__main__":
    sys.exit(main())
