// The traceability graph view: the four evidence planes as columns of one
// canvas, the page's nodes in node id order within their plane, the relations
// between them, and the references each node and relation holds.
import { element } from "./workspace-icons.js";
import { count, displayValue } from "./workspace-json.js";

export const PLANES = [
  ["specification_coverage", "Specification coverage"],
  ["proof_coverage", "Proof declarations"],
  ["code_traceability", "Code"],
  ["native_execution_coverage", "Native execution"],
];
export const COLUMN_SPACING = 260;
export const ROW_SPACING = 116;
export const CANVAS_WIDTH = 1040;
export const MIN_CANVAS_HEIGHT = 180;
const NODE_WIDTH = 220;
const NODE_HEIGHT = 64;
const TOP = 48;
const SVG = "http://www.w3.org/2000/svg";

function svg(tag, attributes = {}, text = null) {
  const node = document.createElementNS(SVG, tag);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, String(value));
  if (text !== null) node.textContent = text;
  return node;
}

const compare = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

function shorten(text, max) {
  const chars = [...text];
  return chars.length <= max ? text : `${chars.slice(0, max - 1).join("")}\u2026`;
}

// Node positions: plane column, then node id order within the column.
export function layoutGraph(nodes) {
  const positions = new Map();
  let rows = 0;
  PLANES.forEach(([plane], column) => {
    const inPlane = nodes.filter((n) => n.evidencePlane === plane).sort((a, b) => compare(a.nodeId, b.nodeId));
    inPlane.forEach((node, row) => {
      positions.set(node.nodeId, { x: column * COLUMN_SPACING + (COLUMN_SPACING - NODE_WIDTH) / 2, y: TOP + row * ROW_SPACING });
    });
    rows = Math.max(rows, inPlane.length);
  });
  const height = Math.max(MIN_CANVAS_HEIGHT, TOP + rows * ROW_SPACING);
  return { positions, height };
}

// `options`: selectedNodeId, onSelect(nodeId), onReference(reference).
export function createGraphView(projection, options) {
  const nodes = Array.isArray(projection.nodes) ? projection.nodes : [];
  const edges = Array.isArray(projection.edges) ? projection.edges : [];
  const references = Array.isArray(projection.references) ? projection.references : [];
  const primary = new Set(Array.isArray(projection.primaryNodeIds) ? projection.primaryNodeIds : []);
  const byId = new Map(nodes.map((n) => [n.nodeId, n]));
  const hidden = new Set();
  let neighboursOnly = false;
  let selected = options.selectedNodeId && byId.has(options.selectedNodeId) ? options.selectedNodeId : null;

  const root = element("div", { class: "graph-view" });
  const controls = element("fieldset", { class: "graph-controls" }, element("legend", { text: "Evidence planes" }));
  for (const [plane, label] of PLANES) {
    const box = element("input", { type: "checkbox", checked: true, "data-plane": plane });
    box.addEventListener("change", () => {
      if (box.checked) hidden.delete(plane);
      else hidden.add(plane);
      draw();
    });
    controls.append(element("label", { class: "check" }, box, ` ${label}`));
  }
  const neighbourBox = element("input", { type: "checkbox", "data-neighbours": "" });
  neighbourBox.addEventListener("change", () => {
    neighboursOnly = neighbourBox.checked;
    draw();
  });
  controls.append(element("label", { class: "check" }, neighbourBox, " Selected node and neighbors"));
  const canvasFrame = element("div", { class: "graph-canvas" });
  const lists = element("div", { class: "graph-lists" });
  root.append(controls, canvasFrame, lists);

  function visibleNodes() {
    let shown = nodes.filter((n) => !hidden.has(n.evidencePlane));
    if (neighboursOnly && selected) {
      const near = new Set([selected]);
      for (const e of edges) {
        if (e.fromNodeId === selected) near.add(e.toNodeId);
        if (e.toNodeId === selected) near.add(e.fromNodeId);
      }
      shown = shown.filter((n) => near.has(n.nodeId));
    }
    return shown;
  }

  function label(nodeId) {
    const node = byId.get(nodeId);
    return node ? displayValue(node.label) : displayValue(nodeId);
  }

  function referenceList(recordId) {
    const own = references.filter((r) => r.recordId === recordId);
    if (own.length === 0) return null;
    return element(
      "ul",
      { class: "references" },
      ...own.map((ref) => {
        const outside = ref.disposition === "outside_page";
        const button = element("button", {
          type: "button",
          class: "link-button",
          "data-reference-target": ref.targetNodeId,
          "data-disposition": ref.disposition,
          "data-protected-request": outside,
          text: `${displayValue(ref.field)}: ${outside ? displayValue(ref.targetNodeId) : label(ref.targetNodeId)}${outside ? " (other page)" : ""}`,
        });
        button.addEventListener("click", () => {
          if (outside) options.onReference(ref);
          else select(ref.targetNodeId);
        });
        return element("li", {}, button);
      }),
    );
  }

  function select(nodeId) {
    selected = nodeId;
    options.onSelect?.(nodeId);
    draw();
  }

  function draw() {
    const shown = visibleNodes();
    const shownIds = new Set(shown.map((n) => n.nodeId));
    const { positions, height } = layoutGraph(shown);
    const canvas = svg("svg", {
      width: CANVAS_WIDTH,
      height,
      viewBox: `0 0 ${CANVAS_WIDTH} ${height}`,
      role: "img",
      "aria-label": "Traceability graph of this page",
    });
    PLANES.forEach(([plane, name], column) => {
      if (hidden.has(plane)) return;
      canvas.append(svg("text", { x: column * COLUMN_SPACING + COLUMN_SPACING / 2, y: 22, class: "plane-label", "text-anchor": "middle" }, name));
    });
    for (const edge of edges) {
      const from = positions.get(edge.fromNodeId);
      const to = positions.get(edge.toNodeId);
      if (!from || !to) continue;
      const line = svg("line", {
        x1: from.x + NODE_WIDTH / 2,
        y1: from.y + NODE_HEIGHT / 2,
        x2: to.x + NODE_WIDTH / 2,
        y2: to.y + NODE_HEIGHT / 2,
        class: `edge${selected && (edge.fromNodeId === selected || edge.toNodeId === selected) ? " edge-selected" : ""}`,
      });
      line.append(svg("title", {}, `${displayValue(edge.edgeKind)}: ${label(edge.fromNodeId)} to ${label(edge.toNodeId)}`));
      canvas.append(line);
    }
    for (const node of shown) {
      const at = positions.get(node.nodeId);
      const boundary = !primary.has(node.nodeId);
      const group = svg("g", {
        class: `node${boundary ? " node-boundary" : ""}${node.nodeId === selected ? " node-selected" : ""}`,
        transform: `translate(${at.x} ${at.y})`,
        tabindex: 0,
        role: "button",
        "data-node-id": node.nodeId,
        "aria-label": `${label(node.nodeId)}${boundary ? " (boundary node)" : ""}`,
      });
      group.append(svg("rect", { width: NODE_WIDTH, height: NODE_HEIGHT, rx: 8 }));
      group.append(svg("text", { x: 12, y: 26, class: "node-label" }, shorten(label(node.nodeId), 26)));
      group.append(svg("text", { x: 12, y: 46, class: "node-kind" }, `${displayValue(node.kind)}${boundary ? " \u00b7 boundary" : ""}`));
      group.append(svg("title", {}, displayValue(node.nodeId)));
      group.addEventListener("click", () => select(node.nodeId));
      group.addEventListener("keydown", (event) => {
        if (event.key === "Enter" || event.key === " ") {
          event.preventDefault();
          select(node.nodeId);
        }
      });
      canvas.append(group);
    }
    canvasFrame.replaceChildren(canvas);

    const nodeItems = shown.map((node) => {
      const item = element("li", { "data-node-id": node.nodeId, class: node.nodeId === selected ? "selected" : null });
      const button = element("button", { type: "button", class: "link-button", text: label(node.nodeId) });
      button.addEventListener("click", () => select(node.nodeId));
      item.append(button, element("span", { class: "muted", text: ` ${displayValue(node.evidencePlane)}${primary.has(node.nodeId) ? "" : ", boundary"}` }));
      const refs = referenceList(node.nodeId);
      if (refs) item.append(refs);
      return item;
    });
    const edgeItems = edges
      .filter((e) => shownIds.has(e.fromNodeId) || shownIds.has(e.toNodeId))
      .map((edge) => {
        const item = element("li", { "data-edge-id": edge.edgeId });
        item.append(element("span", { text: `${label(edge.fromNodeId)} \u2192 ${label(edge.toNodeId)}` }), element("span", { class: "muted", text: ` ${displayValue(edge.edgeKind)}` }));
        const refs = referenceList(edge.edgeId);
        if (refs) item.append(refs);
        return item;
      });
    lists.replaceChildren(
      element("section", {}, element("h3", { text: `Nodes (${shown.length})` }), element("ul", { class: "graph-nodes" }, ...nodeItems)),
      element("section", {}, element("h3", { text: `Relations (${edgeItems.length})` }), element("ul", { class: "graph-edges" }, ...edgeItems)),
    );
  }

  draw();
  return {
    root,
    select,
    counts: {
      primary: count(projection.primaryNodeCount),
      available: count(projection.availableNodeCount),
      edgeOffset: count(projection.edgeOffset),
      selectedEdges: count(projection.selectedEdgeCount),
      incidentEdges: count(projection.availableIncidentEdgeCount),
    },
  };
}
