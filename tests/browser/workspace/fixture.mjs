// Builds the workspace inputs of the page test.
//
// `generatedWorkspace` writes a small repository (a specification tree, two
// requirement sources and their bindings), composes its context with the real
// executable and wraps it as a workspace input: five levels of 65 children
// along one path, 130 requirements on the root's source (two of them with
// other owners or lifecycle states, one holding a non-BMP character and a
// combining mark), and two on a second node. It has no coverage, diff or graph.
//
// `fullWorkspace` is the checked-in workspace of the end-to-end cases with a
// semantic diff and a traceability graph added.
import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";

export const LEVELS = 5;
export const CHILDREN = 65;
export const ROOT_REQUIREMENTS = 130;
export const SPECIAL_ID = "REQ-GEN-007";
// U+1F600 is one code point in two UTF-16 units; "x" + U+0301 (no precomposed
// form, so it stays two code points in NFC) is two code points in two units.
export const SPECIAL_INVARIANT = "The workspace keeps \u{1F600} and x\u0301 marks exactly as entered.";

const pad = (n) => String(n).padStart(3, "0");
export const nodeId = (level, index) => `gen.l${level}.n${pad(index)}`;

function write(root, path, value) {
  mkdirSync(dirname(join(root, path)), { recursive: true });
  writeFileSync(join(root, path), JSON.stringify(value, null, 1));
}

function source(sourceId, specPackagePath, members, profiles) {
  return {
    schemaVersion: 2,
    kind: "tessal.requirement-source",
    sourceId,
    specPackagePath,
    sourceNonClaims: [`The ${sourceId} source does not cover refunds.`],
    profiles: profiles.map(([profileId, ownerId, state]) => ({
      profileId,
      fields: {
        nonClaims: [],
        externalNonClaimRefs: [],
        proofBindingRefs: ["tessal/requirement-bindings.json"],
        ownerId,
        claimLevel: "advisory",
        riskClass: "medium",
        nonClaimRefs: [],
        lifecycle: state === "active" ? { state } : { state, evidenceRefs: ["docs/archive.md"] },
        deferral: null,
        updatePolicy: { requiresImpactDeclaration: true, requiresProofBindingReview: true, reviewOwnerId: ownerId },
      },
    })),
    groups: profiles.map(([profileId, , , stem]) => ({
      groupId: `RGRP-${profileId}`,
      profileId,
      statementStem: stem,
      sharedPremises: profileId === "RPROF-MAIN" ? ["The ledger is loaded."] : [],
      members: members
        .filter((m) => m.profile === profileId)
        .map((m) => ({ requirementId: m.id, statementCompletion: m.completion, fields: {} })),
    })),
    scenarios: [],
  };
}

export function generatedWorkspace(corvane, root) {
  const nodes = [{ nodeId: "gen.root", label: "Generated workspace", displayOrder: 1, source: "gen.main" }];
  const edges = [];
  let parent = "gen.root";
  for (let level = 1; level <= LEVELS; level++) {
    for (let i = 0; i < CHILDREN; i++) {
      const id = nodeId(level, i);
      nodes.push({ nodeId: id, label: `Level ${level} node ${pad(i)}`, displayOrder: i + 1, source: id === nodeId(1, 1) ? "gen.side" : null });
      edges.push({ parentNodeId: parent, childNodeId: id });
    }
    parent = nodeId(level, 0);
  }
  const tree = {
    callerAnnotations: [],
    edges,
    nodes: nodes.map((n) => ({
      callerAnnotations: [],
      displayOrder: n.displayOrder,
      label: n.label,
      nodeId: n.nodeId,
      nodeKind: n.nodeId === "gen.root" ? "meta_spec" : "capability_spec",
      sourceRefs: n.source
        ? [{ sourceId: n.source, sourceRefId: `${n.nodeId}.requirements`, sourceRefKind: "source_id", sourceRole: "requirements" }]
        : [{ sourceId: "gen.main", sourceRefId: `${n.nodeId}.overview`, sourceRefKind: "source_id", sourceRole: "overview" }],
    })),
    overlays: [],
    rootNodeId: "gen.root",
    schemaVersion: 2,
    treeId: "gen.tree",
  };
  const main = [];
  for (let i = 0; i < ROOT_REQUIREMENTS; i++) {
    const id = `REQ-GEN-${pad(i)}`;
    let profile = "RPROF-MAIN";
    if (i === 3 || i === 4) profile = "RPROF-OWNER";
    if (i === 5 || i === 6) profile = "RPROF-OLD";
    const completion = id === SPECIAL_ID ? SPECIAL_INVARIANT.slice("The workspace ".length) : `keeps record ${pad(i)} of the Ledger.`;
    main.push({ id, profile, completion });
  }
  const side = [
    { id: "REQ-SIDE-001", profile: "RPROF-SIDE", completion: "shows the side panel." },
    { id: "REQ-SIDE-002", profile: "RPROF-SIDE", completion: "hides the side panel on request." },
  ];
  write(root, "tessal/spec-tree.json", tree);
  write(
    root,
    "specs/main/requirements.v2.json",
    source("gen.main", "specs/main", main, [
      ["RPROF-MAIN", "team.alpha", "active", "The workspace"],
      ["RPROF-OWNER", "team.gamma", "active", "The audit trail"],
      ["RPROF-OLD", "team.alpha", "deprecated", "The archive"],
    ]),
  );
  write(root, "specs/side/requirements.v2.json", source("gen.side", "specs/side", side, [["RPROF-SIDE", "team.beta", "active", "The side view"]]));
  const all = [...main, ...side];
  write(root, "tessal/requirement-bindings.json", {
    schemaVersion: 1,
    bindingId: "gen.bindings",
    requirements: all.map((m) => ({
      requirementId: m.id,
      ownerId: m.profile === "RPROF-SIDE" ? "team.beta" : m.profile === "RPROF-OWNER" ? "team.gamma" : "team.alpha",
      specPath: m.profile === "RPROF-SIDE" ? "specs/side/requirements.v2.json" : "specs/main/requirements.v2.json",
      claimLevel: "advisory",
      proofState: "not_bound",
      nonClaims: [],
    })),
    bindings: [],
    witnessCommands: [],
    nonClaims: ["Bindings name witnesses; they do not run them."],
  });
  const packet = {
    catalog: {
      catalogId: "gen.context",
      proofBinding: { path: "tessal/requirement-bindings.json" },
      requirementSources: [
        { nodeId: "gen.root", path: "specs/main/requirements.v2.json" },
        { nodeId: nodeId(1, 1), path: "specs/side/requirements.v2.json" },
      ],
      schemaVersion: 2,
      specTree: { path: "tessal/spec-tree.json" },
    },
  };
  write(root, "packet.json", packet);
  const run = spawnSync(corvane, ["requirement-context-compose", "--input", "packet.json", "--input-pointer", "/catalog", "--repo-root", "."], {
    cwd: root,
    encoding: "utf8",
    maxBuffer: 64 << 20,
  });
  if (run.status !== 0) throw new Error(`requirement-context-compose exited ${run.status}: ${run.stderr}${run.stdout.slice(0, 2000)}`);
  const input = { schemaVersion: 3, workspaceId: "gen.workspace", context: JSON.parse(run.stdout) };
  write(root, "workspace.json", input);
  return join(root, "workspace.json");
}

export function fullWorkspace(sourceDir, root) {
  const read = (path) => JSON.parse(readFileSync(join(sourceDir, path), "utf8"));
  const workspace = read("tests/cli/requirement-browser-server/workspace-plan/files/input.json");
  const diff = read("tests/cli/requirement-semantic-diff/main-road/files/diff.json");
  workspace.diffInput = { baseContext: diff.baseContext, currentContext: workspace.context, diffId: "demo.diff", schemaVersion: 3 };
  workspace.graphInput = { context: workspace.context, graphId: "demo.graph", schemaVersion: 3 };
  write(root, "full.json", workspace);
  return join(root, "full.json");
}
