// Opens the HTML coverage page that `corvane requirement-coverage-view --format
// html` writes for a small view input, and uses it as a reader would: the
// search, the filters and the table narrow the rows shown.
//
// Usage: node coverage_page_test.mjs <corvane> <view input> <screenshot.png>
// Chromium and playwright-core as ../session.mjs finds them.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { runPageTest } from "../session.mjs";

const [corvane, input, screenshot] = process.argv.slice(2);
if (!corvane || !existsSync(corvane) || !input || !existsSync(input) || !screenshot) {
  console.error("usage: node coverage_page_test.mjs <corvane> <view input> <screenshot.png>");
  process.exit(2);
}

await runPageTest({
  name: "coverage page test",
  prepare: (work) => {
    // A record whose state is "failed" still has its page; exit code 1 says so.
    const run = spawnSync(corvane, ["requirement-coverage-view", "--format", "html", "--input", input], {
      encoding: "utf8",
      maxBuffer: 64 << 20,
    });
    assert.ok(run.status === 0 || run.status === 1, `corvane exited ${run.status}: ${run.stderr}`);
    assert.equal(run.stderr, "");
    writeFileSync(join(work, "coverage.html"), run.stdout);
    return join(work, "coverage.html");
  },
  drive: async ({ page, check, pageErrors, requests }) => {

    const visibleCards = () =>
      page.$$eval("[data-tessal-card]", (cards) =>
        cards.filter((c) => c.checkVisibility()).map((c) => c.querySelector(".tessal-id").textContent),
      );
    const visibleRows = () =>
      page.$$eval("[data-tessal-table-row]", (rows) =>
        rows.filter((r) => r.checkVisibility()).map((r) => r.querySelector("td").textContent),
      );
    const count = () => page.textContent("#tessal-visible-count");
    const all = ["REQ-CART-001", "REQ-CART-002", "REQ-CART-003", "REQ-CART-004"];

    await check("at load every requirement row is a visible card", async () => {
      assert.deepEqual(await visibleCards(), all);
      assert.equal(await count(), "4");
      assert.match(await page.title(), /^Requirement Coverage View: /);
    });

    await check("typing into the search narrows the cards", async () => {
      await page.locator("#tessal-search").pressSequentially("Removes");
      assert.deepEqual(await visibleCards(), ["REQ-CART-003"]);
      assert.equal(await count(), "1");
      await page.fill("#tessal-search", "");
      assert.deepEqual(await visibleCards(), all);
    });

    await check("the coverage filter keeps the rows of that state, combined with the search", async () => {
      await page.selectOption("#tessal-filter-coverage-state", "missing_proof_binding_route");
      assert.deepEqual(await visibleCards(), ["REQ-CART-002", "REQ-CART-004"]);
      await page.fill("#tessal-search", "tax");
      assert.deepEqual(await visibleCards(), ["REQ-CART-004"]);
      await page.fill("#tessal-search", "");
    });

    await check("the evidence filter and the table view narrow the table rows alike", async () => {
      await page.selectOption("#tessal-filter-coverage-state", "");
      await page.selectOption("#tessal-filter-evidence-class", "declared_semantic_falsifier_route");
      await page.selectOption("#tessal-view-mode", "table");
      assert.equal(await page.isVisible("[data-tessal-card-section]"), false);
      assert.deepEqual(await visibleRows(), ["REQ-CART-001", "REQ-CART-003"]);
      await page.selectOption("#tessal-filter-evidence-class", "");
      assert.deepEqual(await visibleRows(), all);
      await page.selectOption("#tessal-view-mode", "cards");
    });

    await check("the page ran without script errors and loaded nothing beyond file: and blob:", async () => {
      assert.deepEqual(pageErrors, []);
      assert.deepEqual(
        requests.filter((u) => !u.startsWith("file:") && !u.startsWith("blob:")),
        [],
      );
    });

    await check("a screenshot of the page is written", async () => {
      await page.setViewportSize({ width: 1200, height: 900 });
      await page.screenshot({ path: screenshot, fullPage: true });
      assert.ok(existsSync(screenshot));
    });
  },
});
