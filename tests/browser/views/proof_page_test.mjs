// Opens the HTML pages of `corvane requirement-proof-view --format html` for
// the structured and the compact fixture and uses them as a reader would.
//
// Usage: node proof_page_test.mjs <corvane> <tests/cli> <screenshot.png>
import assert from "node:assert/strict";
import { existsSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { runPageTest } from "../session.mjs";
import { corvaneOutput, finalChecks, visibleCards, visibleCount, visibleRows } from "./common.mjs";

const [corvane, cases, screenshot] = process.argv.slice(2);
if (!corvane || !existsSync(corvane) || !cases || !screenshot) {
  console.error("usage: node proof_page_test.mjs <corvane> <tests/cli> <screenshot.png>");
  process.exit(2);
}
const fixtures = join(cases, "requirement-proof-view");

await runPageTest({
  name: "proof page test",
  prepare: (work) => {
    const structured = join(fixtures, "json-structured", "files", "bindings.json");
    const compact = join(fixtures, "json-compact", "files", "compact.json");
    const run = (args) => corvaneOutput(corvane, ["requirement-proof-view", "--format", "html", ...args]);
    writeFileSync(join(work, "compact.html"),
                  run(["--input", compact, "--local-environment-class", "ci", "--local-environment-class", "linux"]));
    writeFileSync(join(work, "structured.html"), run(["--input", structured, "--scope", "graph"]));
    return join(work, "structured.html");
  },
  drive: async (session) => {
    const { page, check } = session;
    const all = ["REQ-CART-001", "REQ-CART-002", "REQ-CART-003"];

    await check("the structured page shows every requirement, grouped by owner", async () => {
      assert.deepEqual(await visibleCards(page), all);
      assert.equal(await page.title(), "Requirement Proof View: demo.bindings");
    });

    await check("search finds a card by its scenario id, the proof state filter narrows rows", async () => {
      await page.locator("#tessal-search").pressSequentially("remove_item");
      assert.deepEqual(await visibleCards(page), ["REQ-CART-003"]);
      await page.fill("#tessal-search", "");
      await page.selectOption("#tessal-filter-proof-state", "not_bound");
      assert.deepEqual(await visibleCards(page), ["REQ-CART-002"]);
      await page.selectOption("#tessal-view-mode", "table");
      assert.deepEqual(await visibleRows(page), ["REQ-CART-002"]);
      await page.selectOption("#tessal-filter-proof-state", "");
      await page.selectOption("#tessal-view-mode", "cards");
    });

    await finalChecks(session, screenshot, existsSync);

    await check("the compact page lists the local classes as list items and filters by surface", async () => {
      await page.goto("file://" + join(session.work, "compact.html"));
      assert.match(await page.title(), /^Compact Requirement Proof View: demo\.contract/);
      const policy = await page.$$eval("dd li", (lis) => lis.map((li) => li.textContent));
      assert.ok(policy.includes("ci") && policy.includes("linux"), policy.join(","));
      assert.equal(await visibleCount(page), "2");
      await page.locator("#tessal-search").pressSequentially("removes");
      assert.equal(await visibleCount(page), "1");
      await page.fill("#tessal-search", "");
      await page.selectOption("#tessal-filter-surface", "api");
      assert.equal(await visibleCount(page), "2");
    });
  },
});
