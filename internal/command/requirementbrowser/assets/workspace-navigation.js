// The search form, the owner and lifecycle filters and the specification tree.
//
// The tree is a list of branches, one per expanded level, and shows at most 256
// rows in all of them together. Loading a level drops the deeper branches and,
// when the rows above would leave less than a full page, reduces the earliest
// branches to their expanded row first.
import { decorateIcons, element, iconButton } from "./workspace-icons.js";
import { count, displayValue } from "./workspace-json.js";
import { isAbort } from "./workspace-requests.js";

export const ROW_BUDGET = 256;
export const PAGE_ROWS = 64;
export const MAX_DEPTH = 256;
const LIMIT_MESSAGE = "The navigation path reached its display limit. Collapse a branch to continue.";

// The filters of the lookup views as the form holds them; only those set.
export function readFilters() {
  const filters = {};
  const search = document.getElementById("requirement-search").value;
  const owner = document.getElementById("requirement-owner").value;
  const lifecycle = document.getElementById("requirement-lifecycle").value;
  if (search !== "") filters.searchText = search;
  if (owner !== "") filters.ownerId = owner;
  if (lifecycle !== "") filters.lifecycleState = lifecycle;
  return filters;
}

export function fillFacets(manifest) {
  const facets = manifest.lookupFacets || {};
  const fill = (id, values) => {
    const select = document.getElementById(id);
    for (const value of Array.isArray(values) ? values : []) {
      select.append(element("option", { value: String(value), text: String(value) }));
    }
  };
  fill("requirement-owner", facets.ownerIds);
  fill("requirement-lifecycle", facets.lifecycleStates);
}

// `ctx`: client, snapshotId(), lookup(filters) re-runs the lookup view,
// onFailure(failure) for failures that lock the page.
export function createNavigation(ctx) {
  const container = document.getElementById("spec-navigation");
  const scopeSection = document.getElementById("selected-scope");
  let branches = [];
  let limitReached = false;
  let scope = null; // {nodeId, labels}

  const filters = () => ({ ...readFilters(), ...(scope ? { nodeId: scope.nodeId } : {}) });

  function usedRows(upTo) {
    let total = 0;
    for (let i = 0; i < upTo; i++) total += branches[i].rows.length;
    return total;
  }

  function reduce(branch) {
    const kept = branch.rows.filter((row) => row.nodeId === branch.expandedNodeId);
    if (kept.length === 0 || branch.rows.length <= kept.length) return false;
    branch.rows = kept;
    branch.reduced = true;
    return true;
  }

  function dropFrom(depth) {
    for (const branch of branches.slice(depth)) branch.abort?.abort();
    branches = branches.slice(0, depth);
  }

  // Loads the level under `parentNodeId` (null at the root) as branch `depth`.
  async function loadLevel(depth, parentNodeId, offset = 0, history = []) {
    if (ctx.client.locked) return;
    dropFrom(depth);
    limitReached = false;
    if (depth > 0) branches[depth - 1].expandedNodeId = parentNodeId;
    if (depth >= MAX_DEPTH) {
      limitReached = true;
      return render();
    }
    for (let i = 0; i < depth && usedRows(depth) + PAGE_ROWS > ROW_BUDGET; i++) reduce(branches[i]);
    const left = ROW_BUDGET - usedRows(depth);
    if (left <= 0) {
      limitReached = true;
      return render();
    }
    const query = { offset, maxRecords: Math.min(PAGE_ROWS, left) };
    if (parentNodeId !== null) query.parentNodeId = parentNodeId;
    const branch = {
      query,
      history,
      rows: [],
      available: 0,
      reduced: false,
      ready: false,
      abort: new AbortController(),
      requestId: ctx.client.nextRequestId("browser.navigation"),
      error: null,
      expandedNodeId: null,
    };
    branches.push(branch);
    render();
    try {
      const { value } = await ctx.client.post(
        "/api/v1/navigation",
        { requestId: branch.requestId, snapshotId: ctx.snapshotId(), query },
        { signal: branch.abort.signal },
      );
      if (branches[depth] !== branch) return;
      const projection = value.projection || {};
      const parent = projection.parent && typeof projection.parent === "object" ? projection.parent.nodeId : null;
      if ((parent ?? null) !== parentNodeId || !Array.isArray(projection.nodes)) {
        throw new Error("Navigation response identity mismatch");
      }
      branch.rows = projection.nodes;
      branch.available = count(projection.availableNodeCount);
      branch.ready = true;
    } catch (error) {
      if (isAbort(error) || branches[depth] !== branch) return;
      branch.error = error;
      if (error.locks) ctx.onFailure(error);
    }
    render();
  }

  function pathLabels(depth, row) {
    const labels = [];
    for (let i = 0; i < depth; i++) {
      const expanded = branches[i].rows.find((r) => r.nodeId === branches[i].expandedNodeId);
      if (expanded) labels.push(String(expanded.label));
    }
    labels.push(String(row.label));
    return labels;
  }

  function select(depth, row) {
    scope = { nodeId: row.nodeId, labels: pathLabels(depth, row) };
    renderScope();
    render();
    ctx.lookup(filters());
  }

  function renderScope() {
    scopeSection.replaceChildren();
    if (scope) {
      scopeSection.append(element("p", { class: "scope-path", text: scope.labels.join(" / ") }));
    } else {
      scopeSection.append(element("p", { class: "scope-path muted", text: "All requirements" }));
    }
  }

  // The rows of branch `depth` and, after its expanded row, those of the
  // branches below it, as one flat list: deep paths stay shallow in the DOM.
  function renderBranch(depth, out) {
    const branch = branches[depth];
    const reload = () => loadLevel(depth, branch.query.parentNodeId ?? null, branch.query.offset, branch.history);
    const line = (className, ...children) => {
      const item = element("li", { class: className, "data-depth": String(depth) }, ...children);
      item.style.setProperty("--depth", String(depth));
      out.push(item);
      return item;
    };
    if (branch.reduced) {
      const button = element("button", { type: "button", class: "link-button", "data-protected-request": "", text: "Show siblings" });
      button.addEventListener("click", reload);
      line("tree-note", button);
    }
    if (branch.error) {
      const item = line("tree-note error", branch.error.message);
      if (branch.error.action === "retry") {
        const retry = element("button", { type: "button", class: "link-button", "data-protected-request": "", text: "Retry" });
        retry.addEventListener("click", reload);
        item.append(" ", retry);
      }
      return;
    }
    if (!branch.ready) {
      line("tree-note muted", "Loading...");
      return;
    }
    if (branch.rows.length === 0) line("tree-note muted", "No child specifications.");
    for (const row of branch.rows) {
      const expanded = branch.expandedNodeId === row.nodeId && depth + 1 < branches.length;
      const item = line("tree-item");
      item.setAttribute("data-node-id", String(row.nodeId));
      const rowLine = element("div", { class: "tree-row" });
      if (count(row.childCount) > 0) {
        rowLine.append(
          iconButton(expanded ? "chevron-down" : "chevron-right", `${expanded ? "Collapse" : "Expand"} ${row.label}`, () =>
            expanded ? collapse(depth) : loadLevel(depth + 1, row.nodeId),
            { iconOnly: true, "data-protected-request": "", "data-tree-toggle": "", "aria-expanded": String(expanded) },
          ),
        );
      } else {
        rowLine.append(element("span", { class: "tree-spacer" }));
      }
      const label = element("button", {
        type: "button",
        class: "tree-label",
        "data-protected-request": "",
        "data-tree-select": "",
        title: String(row.nodeId),
      });
      label.append(element("span", { text: displayValue(row.label) }));
      if (count(row.childCount) > 0) label.append(element("span", { class: "count", text: displayValue(row.childCount) }));
      if (scope && scope.nodeId === row.nodeId) label.setAttribute("aria-current", "true");
      label.addEventListener("click", () => select(depth, row));
      rowLine.append(label);
      item.append(rowLine);
      if (expanded) renderBranch(depth + 1, out);
    }
    const shownEnd = branch.query.offset + branch.rows.length;
    if (!branch.reduced && (branch.history.length > 0 || shownEnd < branch.available)) {
      const pager = line("tree-pager");
      if (branch.history.length > 0) {
        pager.append(
          iconButton("arrow-left", "Previous nodes", () => {
            const history = branch.history.slice(0, -1);
            loadLevel(depth, branch.query.parentNodeId ?? null, branch.history.at(-1), history);
          }, { iconOnly: true, "data-protected-request": "" }),
        );
      }
      pager.append(element("span", { class: "muted", text: `${branch.query.offset + 1}-${shownEnd} of ${branch.available}` }));
      if (shownEnd < branch.available) {
        pager.append(
          iconButton("arrow-right", "Next nodes", () =>
            loadLevel(depth, branch.query.parentNodeId ?? null, shownEnd, [...branch.history, branch.query.offset]),
            { iconOnly: true, "data-protected-request": "" },
          ),
        );
      }
    }
  }

  function collapse(depth) {
    dropFrom(depth + 1);
    branches[depth].expandedNodeId = null;
    limitReached = false;
    render();
  }

  function render() {
    const parts = [];
    if (branches.length > 0) {
      const rows = [];
      renderBranch(0, rows);
      parts.push(element("ul", { class: "tree-level" }, ...rows));
    }
    if (limitReached) parts.push(element("p", { class: "tree-note notice", "data-navigation-limit": "", text: LIMIT_MESSAGE }));
    container.replaceChildren(...parts);
    decorateIcons(container);
    ctx.afterRender();
  }

  document.getElementById("workspace-search").addEventListener("submit", (event) => {
    event.preventDefault();
    ctx.lookup(filters());
  });
  for (const id of ["requirement-owner", "requirement-lifecycle"]) {
    document.getElementById(id).addEventListener("change", () => ctx.lookup(filters()));
  }
  document.getElementById("reset-filters").addEventListener("click", () => {
    document.getElementById("requirement-search").value = "";
    document.getElementById("requirement-owner").value = "";
    document.getElementById("requirement-lifecycle").value = "";
    ctx.lookup(filters());
  });
  document.getElementById("all-requirements").addEventListener("click", () => {
    scope = null;
    renderScope();
    render();
    ctx.lookup(filters());
  });
  renderScope();

  return {
    loadRoot: () => loadLevel(0, null),
    abortAll: () => {
      for (const branch of branches) branch.abort?.abort();
    },
    filters,
    // For tests and the inspector: the rows each branch holds.
    rowCounts: () => branches.map((b) => b.rows.length),
  };
}
