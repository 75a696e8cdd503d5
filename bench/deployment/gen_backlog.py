#!/usr/bin/env python3
"""Writes a readiness-closeout input whose backlog text is about MEGABYTES MB of
Markdown with ROWS table rows between prose paragraphs, and RULES phrase rules.

  gen_backlog.py OUT MEGABYTES ROWS RULES
"""
import json
import sys


def main():
    out, megabytes, rows, rules = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    target = int(megabytes * 1024 * 1024)
    prose = ("The service team reviewed the rollout notes for region {i}; latency stayed within budget "
             "and the runbook was updated &amp; linked. Owners confirmed the alert routes for shard {i}.\n")
    lines = ["# Readiness backlog", "", "### Launch readiness", "| Status | Row | Owner | Condition |",
             "| --- | --- | --- | --- |"]
    per_row = max(1, (target // max(rows, 1)) // len(prose.format(i=0)))
    size = 0
    for r in range(rows):
        lines.append(f"| DONE | READY-{r + 1} | team-{r % 9} | gate {r} closed and signed off |")
        for p in range(per_row):
            line = prose.format(i=r * per_row + p)
            lines.append(line.rstrip("\n"))
            size += len(line)
    lines.append("| OPEN | CLOSE-1 | release | frontier open; this row does not prove deployment readiness |")
    doc = {
        "schemaVersion": 1,
        "frontier": {"rowId": "CLOSE-1", "openStatus": "OPEN", "closedStatus": "DONE",
                     "openRequiredText": ["frontier open"], "closedRequiredText": [], "closedRowRequiredText": []},
        "inputDefinitions": [{"rowId": f"READY-{r + 1}", "expectedStatus": "DONE", "classification": "passed",
                              "evidenceClass": "caller.evidence", "reason": "caller review",
                              "requiredText": ["signed off"]} for r in range(0, rows, 5)],
        "phraseRules": [{"ruleId": f"overclaim.rule{k:02d}", "failureMessage": f"overclaim {k}",
                         "subjectPhrases": [f"subsystem {k}", f"component {k}"],
                         "evidencePhrases": ["production", "customer traffic"],
                         "predicatePhrases": ["is proven", "is guaranteed"],
                         "directClaimPhrases": [f"certified {k}"]} for k in range(rules)],
        "markdownText": "\n".join(lines) + "\n",
        "reportId": "bench.closeout", "exactCommand": "make closeout", "runIdentity": "bench.run",
        "environmentPreconditions": [], "readinessSections": ["Launch readiness"], "readinessRowPrefixes": [],
        "negatedNonClaimPhrases": ["does not prove deployment readiness"], "nonClaims": [],
    }
    with open(out, "w") as f:
        json.dump(doc, f)


if __name__ == "__main__":
    main()
