// The coverage view: per requirement its invariant and the coverage the
// admitted report gives it, and a control that asks about its evidence.
import { element, iconButton } from "./workspace-icons.js";
import { count, displayValue } from "./workspace-json.js";

const list = (values) => (Array.isArray(values) ? values : []);

function unique(values) {
  return [...new Set(values.map((v) => displayValue(v)))];
}

function field(dl, term, value) {
  dl.append(element("dt", { text: term }), element("dd", { text: value }));
}

function textList(values, empty) {
  if (values.length === 0) return element("p", { class: "muted", text: empty });
  return element("ul", {}, ...values.map((v) => element("li", { text: displayValue(v) })));
}

// The summary line of a coverage answer.
export function coverageSummary(projection) {
  const reported = count(projection.matchingReportedRequirementCount);
  const notReported = count(projection.matchingNotReportedRequirementCount);
  const matching = count(projection.matchingRequirementCount);
  return `${reported} reported, ${notReported} not reported of ${matching} matching requirements; proof mode ${displayValue(projection.proofMode) || "unknown"}.`;
}

// One article per requirement row. `askAboutEvidence(row, invariantElement)`
// runs for the row's "Ask about evidence" control.
export function renderCoverageRows(projection, askAboutEvidence) {
  const compact = projection.proofMode === "compact";
  return list(projection.requirements).map((row) => {
    const coverage = row.coverage && typeof row.coverage === "object" ? row.coverage : null;
    const article = element("article", { class: "requirement coverage-row", "data-requirement-id": row.requirementId });
    const header = element("header", { class: "requirement-head" }, element("h3", { text: displayValue(row.requirementId) }));
    header.append(
      element("span", {
        class: `badge ${!coverage ? "badge-warn" : String(coverage.coverageState).startsWith("mapped_") ? "badge-ok" : "badge-quiet"}`,
        text: coverage ? displayValue(coverage.coverageState) : "Not reported",
      }),
    );
    article.append(header);
    const invariant = element("p", { class: "invariant", "data-anchor-id": row.anchor.anchorId, text: row.invariant });
    article.append(invariant);

    const dl = element("dl", { class: "fields" });
    field(dl, "Coverage", coverage ? displayValue(coverage.coverageState) : "Not reported");
    field(dl, "Evidence class", coverage ? displayValue(coverage.evidenceClass) : "Not reported");
    field(dl, "Claim", displayValue(coverage ? coverage.claimLevel : row.claimLevel));
    field(dl, "Lifecycle", displayValue(coverage ? coverage.lifecycleState : row.lifecycleState));
    field(dl, "Scenarios", coverage ? displayValue(coverage.scenarioCount) : "0");
    field(dl, "Tests", String(coverage ? list(coverage.testIds).length : 0));
    if (coverage) {
      if (compact) {
        const routes = list(coverage.declaredWitnessRoutes).map((r) => displayValue(r && r.witnessRouteId ? r.witnessRouteId : r));
        field(dl, "Declared witness routes", routes.length ? routes.join(", ") : "None declared");
      } else {
        const refs = list(coverage.witnessRefs).map(displayValue);
        field(dl, "Witness references", refs.length ? refs.join(", ") : "None declared");
      }
    }
    article.append(dl);

    const details = element("details", { class: "boundary" }, element("summary", { text: "Evidence details" }));
    if (coverage) {
      details.append(element("h4", { text: "Commands" }), textList(list(coverage.commandIds), "None declared"));
      details.append(element("h4", { text: "Environments" }), textList(list(coverage.environmentClasses), "None declared"));
      details.append(element("h4", { text: "Verify commands" }), textList(list(coverage.verifyCommands), "None declared"));
      details.append(element("h4", { text: "Failures" }), textList(list(coverage.failures), "None reported"));
      if (!compact) details.append(element("h4", { text: "Proof state" }), element("p", { text: displayValue(coverage.proofState) }));
    } else {
      details.append(element("p", { class: "muted", text: "The admitted coverage report does not list this requirement." }));
    }
    const boundaries = unique([
      ...list(row.sourceNonClaims),
      ...list(row.nonClaims),
      ...(coverage ? list(coverage.nonClaims) : []),
    ]);
    details.append(element("h4", { text: "Boundaries" }), textList(boundaries, "None declared"));
    article.append(details);
    article.append(
      element(
        "div",
        { class: "row-actions" },
        iconButton("message-square", "Ask about evidence", () => askAboutEvidence(row, invariant), {
          "data-ask-evidence": "",
        }),
      ),
    );
    return article;
  });
}
