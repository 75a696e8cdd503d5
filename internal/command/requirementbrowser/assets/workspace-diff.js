// The semantic diff view: counts of the page's changes and, per change, its
// class, entity and pointer, with the digests and values on demand.
import { element } from "./workspace-icons.js";
import { count, displayValue } from "./workspace-json.js";

// The JSON pointer token of a text: "~" as "~0" and "/" as "~1".
export function pointerToken(text) {
  return String(text).replaceAll("~", "~0").replaceAll("/", "~1");
}

export function diffCounts(changes) {
  const requirements = new Set();
  const classes = new Map();
  let risk = 0;
  let lifecycle = 0;
  for (const change of changes) {
    if (change.entityKind === "requirement") requirements.add(change.entityId);
    classes.set(change.changeClass, (classes.get(change.changeClass) || 0) + 1);
    if (
      change.changeClass === "scalar_changed" &&
      change.jsonPointer === `/requirements/${pointerToken(change.entityId)}/riskClass`
    ) {
      risk++;
    }
    if (change.changeClass === "lifecycle_transition") lifecycle++;
  }
  const byClass = [...classes.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
  return { changes: changes.length, requirements: requirements.size, risk, lifecycle, byClass };
}

function valueBlock(label, value) {
  const text = value === undefined ? "absent" : JSON.stringify(value, null, 2);
  return element("div", { class: "diff-value" }, element("h4", { text: label }), element("pre", { text }));
}

export function renderDiff(projection) {
  const changes = Array.isArray(projection.changes) ? projection.changes : [];
  const counts = diffCounts(changes);
  const summary = element("section", { class: "summary-grid", "aria-label": "Changes on this page" });
  for (const [label, value] of [
    ["Changes", counts.changes],
    ["Requirements", counts.requirements],
    ["Risk changes", counts.risk],
    ["Lifecycle transitions", counts.lifecycle],
  ]) {
    summary.append(element("div", { class: "stat" }, element("span", { class: "stat-value", text: String(value) }), element("span", { text: label })));
  }
  const classes = element(
    "ul",
    { class: "class-counts" },
    ...counts.byClass.map(([name, n]) => element("li", {}, element("code", { text: displayValue(name) }), ` ${n}`)),
  );
  const rows = changes.map((change) => {
    const article = element("article", { class: "change", "data-change-class": displayValue(change.changeClass) });
    article.append(
      element(
        "header",
        { class: "requirement-head" },
        element("span", { class: "badge", text: displayValue(change.changeClass) }),
        element("h3", { text: `${displayValue(change.entityKind)} ${displayValue(change.entityId)}` }),
      ),
      element("p", {}, element("code", { class: "pointer", text: displayValue(change.jsonPointer) })),
    );
    const details = element("details", { class: "boundary" }, element("summary", { text: "Digests and values" }));
    const dl = element("dl", { class: "fields" });
    dl.append(
      element("dt", { text: "Base source digest" }),
      element("dd", { class: "digest", text: change.baseSourceDigest ? displayValue(change.baseSourceDigest) : "not-recorded" }),
      element("dt", { text: "Current source digest" }),
      element("dd", {
        class: "digest",
        text: change.currentSourceDigest ? displayValue(change.currentSourceDigest) : "not-recorded",
      }),
    );
    details.append(dl, element("div", { class: "diff-values" }, valueBlock("Before", change.before), valueBlock("After", change.after)));
    article.append(details);
    return article;
  });
  return {
    summary,
    classes,
    rows,
    selected: count(projection.selectedChangeCount),
    available: count(projection.availableChangeCount),
  };
}
