// Opens the HTML page of `corvane requirement-source-view --format html` for
// the source view fixture and uses it as a reader would: search, filters, the
// table and the group links.
//
// Usage: node source_page_test.mjs <corvane> <tests/cli> <screenshot.png>
import assert from "node:assert/strict";
import { existsSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { runPageTest } from "../session.mjs";
import { corvaneOutput, finalChecks, visibleCards, visibleCount, visibleRows } from "./common.mjs";

const [corvane, cases, screenshot] = process.argv.slice(2);
if (!corvane || !existsSync(corvane) || !cases || !screenshot) {
  console.error("usage: node source_page_test.mjs <corvane> <tests/cli> <screenshot.png>");
  process.exit(2);
}
const doc = join(cases, "requirement-source-view", "json", "files", "doc.json");
const sorted = (ids) => [...ids].sort();

await runPageTest({
  name: "source view page test",
  prepare: (work) => {
    const page = corvaneOutput(corvane, ["requirement-source-view", "--input", doc, "--format", "html"]);
    writeFileSync(join(work, "source.html"), page);
    return join(work, "source.html");
  },
  drive: async (session) => {
    const { page, check } = session;
    const all = ["REQ-CART-001", "REQ-CART-002", "REQ-DEFER-001", "REQ-DEFER-002", "REQ-OLD-001", "REQ-PAY-001"];

    await check("at load every requirement is a card, grouped by source group", async () => {
      assert.deepEqual(sorted(await visibleCards(page)), all);
      assert.equal(await visibleCount(page), "6");
      assert.equal(await page.title(), "Requirement Source View: demo.views");
      const groups = await page.$$eval("[data-tessal-card-group] > h2", (hs) => hs.map((h) => h.textContent));
      assert.equal(groups.length, 3);
      assert.ok(groups.some((g) => g.startsWith("RGRP-PAY")), groups.join(" | "));
    });

    await check("the hostile invariant is shown as text, not run as markup", async () => {
      assert.equal(await page.$$eval("script", (s) => s.filter((x) => x.textContent.includes("alert")).length), 0);
      assert.equal(await page.$$eval("b", (b) => b.filter((x) => x.textContent === "view").length), 0);
      const titles = await page.$$eval("[data-tessal-card] .tessal-title", (hs) => hs.map((h) => h.textContent));
      assert.ok(titles.some((t) => t.includes('<script>alert("x")</script>')), titles.join(" | "));
    });

    await check("typing into the search narrows the cards", async () => {
      await page.locator("#tessal-search").pressSequentially("PAYMENT");
      assert.deepEqual(sorted(await visibleCards(page)), ["REQ-OLD-001", "REQ-PAY-001"]);
      assert.equal(await visibleCount(page), "2");
      await page.fill("#tessal-search", "");
      assert.deepEqual(sorted(await visibleCards(page)), all);
    });

    await check("the owner and lifecycle filters narrow cards and table rows", async () => {
      await page.selectOption("#tessal-filter-owner", "Team.Alpha");
      assert.deepEqual(sorted(await visibleCards(page)), ["REQ-DEFER-001", "REQ-DEFER-002"]);
      await page.selectOption("#tessal-filter-owner", "team.checkout");
      await page.selectOption("#tessal-filter-lifecycle", "removed");
      assert.deepEqual(await visibleCards(page), ["REQ-OLD-001"]);
      await page.selectOption("#tessal-view-mode", "table");
      assert.deepEqual(await visibleRows(page), ["REQ-OLD-001"]);
      await page.selectOption("#tessal-filter-owner", "");
      await page.selectOption("#tessal-filter-lifecycle", "");
      assert.deepEqual(sorted(await visibleRows(page)), all);
      await page.selectOption("#tessal-view-mode", "cards");
    });

    await check("each source group link names an anchor of the page", async () => {
      const hrefs = await page.$$eval("a[href^='#tessal-source-group-']", (as) => as.map((a) => a.getAttribute("href")));
      assert.equal(hrefs.length, 3);
      for (const h of hrefs) assert.equal(await page.locator(h).count(), 1, h);
    });

    await finalChecks(session, screenshot, existsSync);
  },
});
