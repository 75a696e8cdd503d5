// Opens a rendered view page in headless Chromium and drives it as a reader
// would: typing into the search, choosing filters, toggling the boxes, switching
// to the table and downloading the embedded files.
//
// Usage: node browser_test.mjs <browser_page_generator>
// Chromium and playwright-core as session.mjs finds them.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";

import { runPageTest } from "./session.mjs";

const generator = process.argv[2];
if (!generator || !existsSync(generator)) {
  console.error("usage: node browser_test.mjs <browser_page_generator>");
  process.exit(2);
}

await runPageTest({
  name: "browser test",
  acceptDownloads: true,
  prepare: (work) => {
    execFileSync(generator, [work], { stdio: "inherit" });
    return join(work, "page.html");
  },
  drive: async ({ page, work, check, pageErrors, requests }) => {

    // The ids of the cards a reader can see, in page order.
    const visibleCards = () =>
      page.$$eval("[data-tessal-card]", (cards) =>
        cards.filter((c) => c.checkVisibility()).map((c) => c.querySelector(".tessal-id").textContent),
      );
    const visibleGroups = () =>
      page.$$eval("[data-tessal-card-group]", (groups) =>
        groups.filter((g) => g.checkVisibility()).map((g) => g.querySelector("h2").firstChild.textContent.trim()),
      );
    const visibleRows = () =>
      page.$$eval("[data-tessal-table-row]", (rows) =>
        rows.filter((r) => r.checkVisibility()).map((r) => r.querySelector("td").textContent),
      );
    const count = () => page.textContent("#tessal-visible-count");
    const all = ["REQ-AUTH-1", "REQ-AUTH-2", "REQ-BILL-1", "REQ-BILL-2", "REQ-MISC-1"];

    await check("at load every card is shown, grouped by label, the table hidden", async () => {
      assert.deepEqual(await visibleCards(), all);
      assert.deepEqual(await visibleGroups(), ["Authentication", "Billing", "Records"]);
      assert.equal(await count(), "5");
      assert.equal(await page.isVisible("[data-tessal-table-section]"), false);
      assert.equal(await page.getAttribute("html", "data-show-ids"), "true");
      assert.equal(await page.isVisible(".tessal-id >> nth=0"), true);
    });

    await check("typing into the search keeps the matching cards, trimmed and case-blind", async () => {
      await page.locator("#tessal-search").pressSequentially("  LOGIN ");
      assert.deepEqual(await visibleCards(), ["REQ-AUTH-1", "REQ-BILL-2"]);
      assert.deepEqual(await visibleGroups(), ["Authentication", "Billing"]);
      assert.equal(await count(), "2");
    });

    await check("a filter narrows the search result by exact value", async () => {
      await page.selectOption("#tessal-filter-state", "covered");
      assert.deepEqual(await visibleCards(), ["REQ-AUTH-1"]);
      assert.deepEqual(await visibleGroups(), ["Authentication"]);
      assert.equal(await count(), "1");
    });

    await check("clearing the search keeps the filter; a second filter combines", async () => {
      await page.fill("#tessal-search", "");
      assert.deepEqual(await visibleCards(), ["REQ-AUTH-1", "REQ-BILL-1", "REQ-MISC-1"]);
      await page.selectOption("#tessal-filter-owner", "ops");
      assert.deepEqual(await visibleCards(), ["REQ-MISC-1"]);
      assert.deepEqual(await visibleGroups(), ["Records"]);
      await page.selectOption("#tessal-filter-owner", "");
      assert.equal(await count(), "3");
    });

    await check("search text with markup characters matches the escaped card text", async () => {
      await page.fill("#tessal-search", "<totals> &");
      assert.deepEqual(await visibleCards(), ["REQ-BILL-1"]);
      await page.fill("#tessal-search", "");
    });

    await check("the show-ids box hides and shows the identifiers", async () => {
      await page.uncheck("#tessal-show-ids");
      assert.equal(await page.getAttribute("html", "data-show-ids"), "false");
      assert.equal(await page.isVisible(".tessal-id >> nth=0"), false);
      await page.check("#tessal-show-ids");
      assert.equal(await page.isVisible(".tessal-id >> nth=0"), true);
    });

    await check("the open-details box opens and closes every details block", async () => {
      await page.check("#tessal-open-details");
      assert.ok(await page.$$eval("details", (ds) => ds.length > 0 && ds.every((d) => d.open)));
      await page.uncheck("#tessal-open-details");
      assert.ok(await page.$$eval("details", (ds) => ds.every((d) => !d.open)));
    });

    await check("the table view shows the rows that match, and hides the cards", async () => {
      await page.selectOption("#tessal-view-mode", "table");
      assert.equal(await page.isVisible("[data-tessal-card-section]"), false);
      assert.equal(await page.isVisible("[data-tessal-table-section]"), true);
      assert.deepEqual(await visibleRows(), ["REQ-AUTH-1", "REQ-BILL-1", "REQ-MISC-1"]);
      await page.selectOption("#tessal-filter-state", "");
      assert.deepEqual(await visibleRows(), all);
      await page.selectOption("#tessal-view-mode", "cards");
      assert.equal(await page.isVisible("[data-tessal-table-section]"), false);
      assert.deepEqual(await visibleCards(), all);
    });

    const expectedDownloads = ["reports-coverage-view.json", "bytes.bin", "tessal-rendered-view"];
    for (const [i, name] of expectedDownloads.entries()) {
      await check(`download ${i + 1} delivers the embedded bytes as ${name}`, async () => {
        const [download] = await Promise.all([
          page.waitForEvent("download"),
          page.click(`[data-tessal-download] >> nth=${i}`),
        ]);
        assert.equal(download.suggestedFilename(), name);
        const got = readFileSync(await download.path());
        const want = readFileSync(join(work, `download-${i}.bin`));
        assert.equal(got.length, want.length);
        assert.ok(got.equals(want), "downloaded bytes differ from the embedded content");
      });
    }

    await check("the page ran without script errors and loaded nothing", async () => {
      assert.deepEqual(pageErrors, []);
      assert.deepEqual(
        requests.filter((u) => !u.startsWith("file:") && !u.startsWith("blob:")),
        [],
      );
      assert.equal(await page.$$eval("a[data-tessal-download], a[download]", (as) => as.length), 0);
    });
  },
});
