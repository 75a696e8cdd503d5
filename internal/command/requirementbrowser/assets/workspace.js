// The workspace page: reads the session capability, loads the manifest, and
// drives the four views, the navigation, the selection of invariant text and
// the handoff packet. Everything it shows comes from the session's own API.
import { emptySelection, targetsFromRange, transition, wholeTarget } from "./selection-authority.js";
import { createGraphView } from "./workspace-graph.js";
import { coverageSummary, renderCoverageRows } from "./workspace-coverage.js";
import { renderDiff } from "./workspace-diff.js";
import { renderHandoffPreview } from "./workspace-handoff.js";
import { decorateIcons, element, iconButton } from "./workspace-icons.js";
import { count, displayValue } from "./workspace-json.js";
import { createNavigation, fillFacets } from "./workspace-navigation.js";
import { setupPanels } from "./workspace-panels.js";
import { RequestFailure, createClient, isAbort } from "./workspace-requests.js";

const LOOKUP_PAGE = 64;
const DIFF_PAGE = 512;
const GRAPH_PAGE = 64;
const GRAPH_EDGES = 128;
const VIEW_PATHS = {
  specifications: "/api/v1/requirements",
  coverage: "/api/v1/coverage",
  diff: "/api/v1/diff",
  graph: "/api/v1/graph",
};
const UNAVAILABLE = {
  coverage: ["coverageAvailable", "No admitted coverage report was supplied."],
  diff: ["diffAvailable", "No admitted semantic diff was supplied."],
  graph: ["graphAvailable", "No admitted traceability graph was supplied."],
};

const body = document.body;
const content = document.getElementById("workspace-content");
const question = document.getElementById("annotation-question");
const submitButton = document.getElementById("submit-question");
const clearButton = document.getElementById("clear-selection");
const handoffStatus = document.getElementById("handoff-status");
const handoffPreview = document.getElementById("handoff-preview");
const handoffPacket = document.getElementById("handoff-packet");
const selectedContext = document.getElementById("selected-context");
const inspector = document.getElementById("workspace-inspector");

// The capability is read once and its element removed, so that nothing else
// on the page can read it from the document.
const capabilityElement = document.querySelector('meta[name="tessal-browser-capability"]');
const capability = capabilityElement ? capabilityElement.getAttribute("content") || "" : "";
if (capabilityElement) capabilityElement.remove();

const state = {
  manifest: null,
  activeRequestId: null,
  viewAbort: null,
  selection: emptySelection,
  requestsLocked: false,
  handoffPending: false,
  lookupView: "specifications",
  filters: {},
  view: null,
  viewGeneration: 0,
};

const setState = (value) => body.setAttribute("data-state", value);

const client = createClient({ capability, onLock: lockPage });
let panels = null;
let navigation = null;

// Protected controls are enabled once the manifest has loaded and stay
// disabled for good once requests are locked.
function syncProtected() {
  const enabled = state.manifest !== null && !state.requestsLocked;
  for (const control of document.querySelectorAll("[data-protected-request]")) {
    control.disabled = !enabled || control.hasAttribute("data-unavailable");
  }
  const handoffEnabled = enabled && !state.handoffPending;
  submitButton.disabled = !handoffEnabled;
  question.disabled = state.handoffPending;
  clearButton.disabled = state.handoffPending || state.selection.targets.length === 0;
  for (const button of document.querySelectorAll("[data-view]")) {
    button.setAttribute("aria-pressed", String(button.getAttribute("data-view") === state.view));
  }
}

function failureBlock(failure, retry) {
  const block = element("div", { class: "failure", role: "alert", "data-failure-kind": failure.kind || "unavailable" });
  block.append(element("p", { text: failure.message }));
  if (failure.action === "reload") {
    block.append(iconButton("refresh-cw", "Reload workspace", () => window.location.reload(), { "data-reload": "" }));
  } else if (failure.action === "retry" && retry && !state.requestsLocked) {
    block.append(iconButton("refresh-cw", "Retry", retry, { "data-retry": "", "data-protected-request": "" }));
  }
  return block;
}

function lockPage(failure) {
  state.requestsLocked = true;
  state.viewAbort?.abort();
  navigation?.abortAll();
  state.activeRequestId = null;
  content.setAttribute("aria-busy", "false");
  content.replaceChildren(element("h2", { text: "Workspace locked" }), failureBlock(failure, null));
  decorateIcons(content);
  setState(state.handoffPending ? "handoff-failed" : "view-failed");
  syncProtected();
}

function asFailure(error) {
  if (error instanceof RequestFailure) return error;
  return new RequestFailure({ kind: "unavailable", status: -1, message: "The admitted workspace is unavailable." });
}

// ---- selection -------------------------------------------------------------

function setSelection(next) {
  state.selection = next;
  selectedContext.replaceChildren(
    ...next.targets.map((t) =>
      element(
        "li",
        { "data-target-anchor": t.anchorId },
        element("q", { text: t.exactQuote }),
        element("span", { class: "muted", text: ` ${t.anchorId}, code points ${t.startCodePoint}-${t.endCodePoint}` }),
      ),
    ),
  );
  if (next.targets.length === 0) selectedContext.append(element("li", { class: "muted", text: "Nothing selected" }));
  selectedContext.setAttribute("data-selection-mode", next.mode);
  syncProtected();
}

const commitFocus = () => [question, submitButton, clearButton].includes(document.activeElement);

document.addEventListener("selectionchange", () => {
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) {
    setSelection(transition(state.selection, { type: commitFocus() ? "commit" : "collapse" }));
    return;
  }
  const range = selection.getRangeAt(0);
  // Text selected inside the inspector (the packet, the question) is not a new
  // quote and keeps the current one.
  if (inspector.contains(range.commonAncestorContainer)) return;
  setSelection(transition(state.selection, { type: "text", targets: targetsFromRange(range, content) }));
});
for (const control of [question, submitButton, document.getElementById("open-inspector")]) {
  control.addEventListener("pointerdown", () => setSelection(transition(state.selection, { type: "commit" })));
  control.addEventListener("focus", () => setSelection(transition(state.selection, { type: "commit" })));
}
clearButton.addEventListener("click", () => {
  document.getSelection()?.removeAllRanges();
  setSelection(transition(state.selection, { type: "clear" }));
});

function selectWhole(invariantElement) {
  setSelection(transition(state.selection, { type: "button", targets: [wholeTarget(invariantElement)] }));
}

// ---- views -----------------------------------------------------------------

function clearHandoff() {
  handoffPreview.replaceChildren();
  handoffPacket.textContent = "";
  handoffStatus.textContent = "";
}

function pager({ summary, previous, next }) {
  const bar = element("div", { class: "pager" });
  bar.append(
    iconButton("arrow-left", "Previous", previous, {
      "data-page": "previous",
      "data-protected-request": "",
      "data-unavailable": !previous,
      disabled: !previous,
    }),
    element("span", { class: "pager-summary", text: summary }),
    iconButton("arrow-right", "Next", next, {
      "data-page": "next",
      "data-protected-request": "",
      "data-unavailable": !next,
      disabled: !next,
    }),
  );
  return bar;
}

function showView(name, heading, ...children) {
  content.replaceChildren(element("h2", { text: heading }), ...children);
  decorateIcons(content);
  content.setAttribute("aria-busy", "false");
  setState(name);
  syncProtected();
}

// Opens a view: aborts the view request before it, clears the selection and the
// preview, and shows the answer only when it still belongs to the latest request.
async function openView(name, paging = {}) {
  if (state.requestsLocked || !state.manifest) return;
  state.viewAbort?.abort();
  state.viewAbort = null;
  state.activeRequestId = null;
  state.viewGeneration += 1;
  state.view = name;
  document.getSelection()?.removeAllRanges();
  setSelection(transition(state.selection, { type: "clear" }));
  clearHandoff();
  content.setAttribute("aria-busy", "true");
  setState(`${name}-loading`);
  syncProtected();

  const unavailable = UNAVAILABLE[name];
  if (unavailable && state.manifest[unavailable[0]] !== true) {
    content.replaceChildren(
      element("h2", { text: VIEW_TITLES[name] }),
      element("p", { class: "notice", role: "status", text: unavailable[1] }),
    );
    content.setAttribute("aria-busy", "false");
    setState(`${name}-unavailable`);
    return;
  }

  const query = viewQuery(name, paging);
  const requestId = client.nextRequestId(`browser.${name}`);
  const abort = new AbortController();
  state.viewAbort = abort;
  state.activeRequestId = requestId;
  content.replaceChildren(
    element("h2", { text: VIEW_TITLES[name] }),
    element("p", { role: "status", class: "muted", text: "Loading..." }),
  );
  try {
    const { value } = await client.post(
      VIEW_PATHS[name],
      { requestId, snapshotId: state.manifest.snapshotId, query },
      { signal: abort.signal, view: name },
    );
    if (state.activeRequestId !== requestId) return;
    state.viewAbort = null;
    RENDERERS[name](value.projection || {}, paging, value);
  } catch (error) {
    if (isAbort(error) || state.activeRequestId !== requestId) return;
    state.viewAbort = null;
    const failure = asFailure(error);
    if (failure.locks || state.requestsLocked) return;
    showView("view-failed", VIEW_TITLES[name], failureBlock(failure, () => openView(name, paging)));
  }
}

const VIEW_TITLES = {
  specifications: "Specifications",
  coverage: "Coverage",
  diff: "Semantic diff",
  graph: "Traceability",
};

function viewQuery(name, paging) {
  if (name === "specifications" || name === "coverage") {
    return { ...state.filters, maxRecords: LOOKUP_PAGE, offset: paging.offset || 0 };
  }
  if (name === "diff") return { maxRecords: DIFF_PAGE, offset: paging.offset || 0 };
  return { maxRecords: GRAPH_PAGE, maxEdges: GRAPH_EDGES, offset: paging.offset || 0, edgeOffset: paging.edgeOffset || 0 };
}

function lookupPager(name, projection, paging) {
  const offset = paging.offset || 0;
  const history = paging.history || [];
  const selected = count(projection.selectedRequirementCount);
  const matching = count(projection.matchingRequirementCount);
  const first = selected === 0 ? 0 : offset + 1;
  const summary = `Showing ${first}-${offset + selected} of ${matching} matching requirements`;
  return pager({
    summary,
    previous:
      history.length > 0 ? () => openView(name, { offset: history.at(-1), history: history.slice(0, -1) }) : null,
    next:
      offset + selected < matching ? () => openView(name, { offset: offset + selected, history: [...history, offset] }) : null,
  });
}

function noMatch() {
  return element("p", { role: "status", class: "notice", "data-state": "no-match", text: "No requirements matched the admitted query." });
}

function definitionsOf(projection) {
  const bySource = new Map();
  for (const entry of Array.isArray(projection.nonClaimDefinitionsBySource) ? projection.nonClaimDefinitionsBySource : []) {
    const definitions = new Map();
    for (const d of Array.isArray(entry.definitions) ? entry.definitions : []) definitions.set(d.nonClaimId, d.statement);
    bySource.set(entry.sourceId, definitions);
  }
  return bySource;
}

function textList(values, empty) {
  const items = Array.isArray(values) ? values : [];
  if (items.length === 0) return element("p", { class: "muted", text: empty });
  return element("ul", {}, ...items.map((v) => element("li", { text: displayValue(v) })));
}

function requirementArticle(row, definitions) {
  const article = element("article", { class: "requirement", "data-requirement-id": row.requirementId });
  article.append(
    element(
      "header",
      { class: "requirement-head" },
      element("h3", { text: displayValue(row.requirementId) }),
      element("span", { class: "badge", text: displayValue(row.lifecycleState) }),
      element("span", { class: "badge badge-quiet", text: displayValue(row.claimLevel) }),
    ),
  );
  const invariant = element("p", { class: "invariant", "data-anchor-id": row.anchor.anchorId, text: row.invariant });
  article.append(invariant);
  if (Array.isArray(row.sharedPremises) && row.sharedPremises.length > 0) {
    article.append(element("h4", { text: "Shared premises" }), textList(row.sharedPremises, ""));
  }
  const boundary = element("details", { class: "boundary" }, element("summary", { text: "Boundary" }));
  boundary.append(
    element("p", {}, "Owned by ", element("strong", { text: displayValue(row.ownerId) }), ` at claim level ${displayValue(row.claimLevel)}.`),
    element("h4", { text: "Source non-claims" }),
    textList(row.sourceNonClaims, "None declared"),
    element("h4", { text: "Non-claims" }),
    textList(row.nonClaims, "None declared"),
  );
  const refs = Array.isArray(row.nonClaimRefs) ? row.nonClaimRefs : [];
  if (refs.length > 0) {
    const known = definitions.get(row.anchor.sourceId) || new Map();
    boundary.append(
      element("h4", { text: "Referenced non-claims" }),
      element(
        "dl",
        { class: "fields" },
        ...refs.flatMap((id) => [
          element("dt", { text: displayValue(id) }),
          element("dd", { text: known.has(id) ? displayValue(known.get(id)) : "Definition unavailable" }),
        ]),
      ),
    );
  }
  const external = Array.isArray(row.externalNonClaimRefs) ? row.externalNonClaimRefs : [];
  if (external.length > 0) boundary.append(element("h4", { text: "External references" }), textList(external, ""));
  article.append(boundary);
  article.append(
    element(
      "div",
      { class: "row-actions" },
      iconButton("check", "Select invariant", () => {
        selectWhole(invariant);
        panels.open("inspector");
      }, { "data-select-invariant": "" }),
    ),
  );
  return article;
}

const RENDERERS = {
  specifications(projection, paging) {
    const rows = Array.isArray(projection.requirements) ? projection.requirements : [];
    const definitions = definitionsOf(projection);
    const parts = [lookupPager("specifications", projection, paging)];
    if (rows.length === 0) parts.push(noMatch());
    parts.push(element("div", { class: "rows" }, ...rows.map((row) => requirementArticle(row, definitions))));
    showView("specifications", "Specifications", ...parts);
  },
  coverage(projection, paging) {
    const rows = renderCoverageRows(projection, (row, invariant) => {
      selectWhole(invariant);
      if (question.value.trim() === "") question.value = `What evidence supports ${row.requirementId}?`;
      panels.open("inspector");
    });
    const parts = [
      element("p", { class: "summary", "data-coverage-summary": "", text: coverageSummary(projection) }),
      lookupPager("coverage", projection, paging),
    ];
    if (rows.length === 0) parts.push(noMatch());
    parts.push(element("div", { class: "rows" }, ...rows));
    showView("coverage", "Coverage", ...parts);
  },
  diff(projection, paging) {
    const diff = renderDiff(projection);
    const offset = paging.offset || 0;
    const first = diff.selected === 0 ? 0 : offset + 1;
    showView(
      "diff",
      "Semantic diff",
      diff.summary,
      diff.classes,
      pager({
        summary: `Showing changes ${first}-${offset + diff.selected} of ${diff.available}`,
        previous: offset > 0 ? () => openView("diff", { offset: Math.max(0, offset - DIFF_PAGE) }) : null,
        next: offset + diff.selected < diff.available ? () => openView("diff", { offset: offset + diff.selected }) : null,
      }),
      element("div", { class: "rows" }, ...diff.rows),
    );
  },
  graph(projection, paging) {
    const offset = paging.offset || 0;
    const view = createGraphView(projection, {
      selectedNodeId: paging.selectNodeId || null,
      onReference: (ref) => {
        if (typeof ref.targetOffset === "number" && ref.targetOffset >= 0) {
          openView("graph", { offset: ref.targetOffset, selectNodeId: ref.targetNodeId });
        }
      },
    });
    const c = view.counts;
    const first = c.primary === 0 ? 0 : offset + 1;
    const edgeFirst = c.selectedEdges === 0 ? 0 : c.edgeOffset + 1;
    showView(
      "graph",
      "Traceability",
      pager({
        summary: `Nodes ${first}-${offset + c.primary} of ${c.available}`,
        previous: offset > 0 ? () => openView("graph", { offset: Math.max(0, offset - GRAPH_PAGE) }) : null,
        next: offset + c.primary < c.available ? () => openView("graph", { offset: offset + c.primary }) : null,
      }),
      pager({
        summary: `Relations ${edgeFirst}-${c.edgeOffset + c.selectedEdges} of ${c.incidentEdges}`,
        previous:
          c.edgeOffset > 0
            ? () => openView("graph", { offset, edgeOffset: Math.max(0, c.edgeOffset - GRAPH_EDGES) })
            : null,
        next:
          c.edgeOffset + c.selectedEdges < c.incidentEdges
            ? () => openView("graph", { offset, edgeOffset: c.edgeOffset + c.selectedEdges })
            : null,
      }),
      view.root,
    );
  },
};

function lookup(filters) {
  state.filters = filters;
  openView(state.lookupView);
}

for (const button of document.querySelectorAll("[data-view]")) {
  button.addEventListener("click", () => {
    const name = button.getAttribute("data-view");
    if (name === "specifications" || name === "coverage") state.lookupView = name;
    openView(name);
  });
}

// ---- handoff ---------------------------------------------------------------

submitButton.addEventListener("click", async () => {
  if (state.handoffPending || state.requestsLocked) return;
  const text = question.value.trim();
  const targets = state.selection.targets;
  if (targets.length === 0 || text === "") {
    handoffStatus.textContent = "Select invariant text and enter a question.";
    return;
  }
  const generation = state.viewGeneration;
  const annotations = targets.map((t) => ({
    anchorId: t.anchorId,
    exactQuote: t.exactQuote,
    startCodePoint: t.startCodePoint,
    endCodePoint: t.endCodePoint,
    question: text,
  }));
  state.handoffPending = true;
  handoffStatus.textContent = "Creating handoff packet...";
  syncProtected();
  try {
    const { value, text: answer } = await client.handoff({ annotations });
    state.handoffPending = false;
    if (generation !== state.viewGeneration) return syncProtected();
    handoffPacket.textContent = answer;
    handoffPreview.replaceChildren(renderHandoffPreview(value, answer, (message) => (handoffStatus.textContent = message)));
    handoffStatus.textContent = "Handoff packet created.";
    setState("handoff-result");
  } catch (error) {
    state.handoffPending = false;
    if (generation !== state.viewGeneration && !state.requestsLocked) return syncProtected();
    const failure = asFailure(error);
    handoffStatus.textContent = failure.locks ? failure.message : "The handoff packet could not be created.";
    setState("handoff-failed");
  }
  syncProtected();
});

// ---- start-up --------------------------------------------------------------

function showAuthority(manifest) {
  const authority = document.querySelector("[data-authority]");
  authority.textContent =
    `This view is a ${displayValue(manifest.authority)} over snapshot ${displayValue(manifest.snapshotId)}, ` +
    `with ${displayValue(manifest.expectedDigestCoverage)} expected-digest coverage.`;
  const list = document.querySelector("[data-non-claims]");
  list.replaceChildren(...(Array.isArray(manifest.nonClaims) ? manifest.nonClaims : []).map((c) => element("li", { text: displayValue(c) })));
}

async function start() {
  setState("bootstrap-loading");
  content.setAttribute("aria-busy", "true");
  try {
    const { value } = await client.manifest();
    if (value === null || typeof value !== "object" || typeof value.snapshotId !== "string") {
      throw new RequestFailure({ kind: "unavailable", status: -1, message: "The admitted workspace is unavailable." });
    }
    state.manifest = value;
  } catch (error) {
    const failure = asFailure(error);
    content.replaceChildren(
      element("h2", { text: "Workspace unavailable" }),
      failureBlock(failure, failure.locks ? null : () => start()),
    );
    // The retry of a failed start is not a protected control: no manifest yet.
    for (const retry of content.querySelectorAll("[data-retry]")) retry.removeAttribute("data-protected-request");
    decorateIcons(content);
    content.setAttribute("aria-busy", "false");
    setState("bootstrap-failed");
    return;
  }
  showAuthority(state.manifest);
  fillFacets(state.manifest);
  syncProtected();
  navigation.loadRoot();
  openView("specifications");
}

decorateIcons(document);
panels = setupPanels();
navigation = createNavigation({
  client,
  snapshotId: () => state.manifest.snapshotId,
  lookup,
  onFailure: () => {},
  afterRender: syncProtected,
});
setSelection(emptySelection);
start();
