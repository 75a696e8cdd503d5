// Opens the HTML page of `corvane requirement-spec-tree-view --format html` for
// the spec tree fixture and uses it as a reader would: search, filters, the
// table, and the two embedded downloads.
//
// Usage: node spectree_page_test.mjs <corvane> <tests/cli> <screenshot.png>
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { runPageTest } from "../session.mjs";
import { corvaneOutput, finalChecks, visibleCards, visibleCount, visibleRows } from "./common.mjs";

const [corvane, cases, screenshot] = process.argv.slice(2);
if (!corvane || !existsSync(corvane) || !cases || !screenshot) {
  console.error("usage: node spectree_page_test.mjs <corvane> <tests/cli> <screenshot.png>");
  process.exit(2);
}
const tree = join(cases, "requirement-spec-tree", "passed", "files", "tree.json");
let markdown;

await runPageTest({
  name: "spec tree page test",
  acceptDownloads: true,
  prepare: (work) => {
    const base = ["requirement-spec-tree-view", "--input", tree];
    markdown = corvaneOutput(corvane, [...base, "--format", "markdown"]);
    writeFileSync(join(work, "tree.html"), corvaneOutput(corvane, [...base, "--format", "html"]));
    return join(work, "tree.html");
  },
  drive: async (session) => {
    const { page, check } = session;
    const all = ["cap.checkout", "mod.cart", "mod.pay", "sub.card"];

    await check("at load every node is a card, grouped by kind", async () => {
      assert.deepEqual(await visibleCards(page), all);
      assert.equal(await visibleCount(page), "4");
      assert.equal(await page.title(), "Requirement Spec Tree View: tree.checkout");
      const groups = await page.$$eval("[data-tessal-card-group] > h2", (hs) => hs.map((h) => h.textContent));
      assert.equal(groups.length, 3);
      assert.match(groups[1], /^Kind: module_spec/);
    });

    await check("the hostile label is shown as text, not run as markup", async () => {
      assert.equal(await page.$$eval("script", (s) => s.filter((x) => x.textContent.includes("alert")).length), 0);
      const titles = await page.$$eval("[data-tessal-card] .tessal-title", (hs) => hs.map((h) => h.textContent));
      assert.ok(titles.some((t) => t.includes("<script>alert('x')</script>")), titles.join(" | "));
    });

    await check("typing into the search narrows the cards", async () => {
      await page.locator("#tessal-search").pressSequentially("payment");
      assert.deepEqual(await visibleCards(page), ["mod.pay", "sub.card"]);
      assert.equal(await visibleCount(page), "2");
      await page.fill("#tessal-search", "");
      assert.deepEqual(await visibleCards(page), all);
    });

    await check("the node kind and source role filters narrow cards and table rows", async () => {
      await page.selectOption("#tessal-filter-node-kind", "module_spec");
      assert.deepEqual(await visibleCards(page), ["mod.cart", "mod.pay"]);
      await page.selectOption("#tessal-filter-source-role", "proof_binding");
      assert.deepEqual(await visibleCards(page), ["mod.pay"]);
      await page.selectOption("#tessal-view-mode", "table");
      assert.deepEqual(await visibleRows(page), ["mod.pay"]);
      await page.selectOption("#tessal-filter-node-kind", "");
      await page.selectOption("#tessal-filter-source-role", "");
      assert.deepEqual(await visibleRows(page), all);
      await page.selectOption("#tessal-view-mode", "cards");
    });

    await check("the Markdown download holds the bytes of --format markdown", async () => {
      const [download] = await Promise.all([
        page.waitForEvent("download"),
        page.click("[data-tessal-download] >> nth=0"),
      ]);
      assert.equal(download.suggestedFilename(), "tree.checkout.md");
      assert.ok(readFileSync(await download.path()).equals(markdown));
    });

    await check("the HTML download is the same page without download buttons", async () => {
      const [download] = await Promise.all([
        page.waitForEvent("download"),
        page.click("[data-tessal-download] >> nth=1"),
      ]);
      assert.equal(download.suggestedFilename(), "tree.checkout.html");
      const plain = readFileSync(await download.path(), "utf8");
      assert.match(plain, /<title>Requirement Spec Tree View: tree\.checkout<\/title>/);
      assert.ok(!plain.includes("<button type=\"button\" data-tessal-download"));
      assert.ok(plain.endsWith("</html>\n"));
    });

    await finalChecks(session, screenshot, existsSync);
  },
});
