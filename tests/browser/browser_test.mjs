// Opens a rendered view page in headless Chromium and drives it as a reader
// would: typing into the search, choosing filters, toggling the boxes, switching
// to the table and downloading the embedded files.
//
// Usage: node browser_test.mjs <browser_page_generator>
// Chromium comes from Debian's package (/usr/bin/chromium, or CORVANE_CHROMIUM);
// playwright-core only drives it and never downloads a browser. Without Chromium
// or playwright-core the test fails under CI=true and is skipped (exit 77) otherwise.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const SKIP = 77;
const chromiumPath = process.env.CORVANE_CHROMIUM || "/usr/bin/chromium";
const inCI = process.env.CI === "true";

function unavailable(why) {
  if (inCI) {
    console.error(`browser test: FAILED: ${why} (CI=true requires it; run scripts/setup-browser)`);
    process.exit(1);
  }
  console.log(`browser test: skipped: ${why}; run scripts/setup-browser to enable it`);
  process.exit(SKIP);
}

const generator = process.argv[2];
if (!generator || !existsSync(generator)) {
  console.error("usage: node browser_test.mjs <browser_page_generator>");
  process.exit(2);
}
if (!existsSync(chromiumPath)) unavailable(`Chromium is not installed at ${chromiumPath}`);
let chromium;
try {
  ({ chromium } = await import("playwright-core"));
} catch (err) {
  unavailable(`playwright-core cannot be loaded (${err.code || err.message})`);
}

// A hung browser must not hang the test run.
const watchdog = setTimeout(() => {
  console.error("browser test: FAILED: no result within 120 s");
  process.exit(1);
}, 120_000);

const work = mkdtempSync(join(tmpdir(), "corvane-browser-"));
let context;
let passed = 0;
let failed = 0;

async function check(name, body) {
  try {
    await body();
    passed++;
    console.log(`ok - ${name}`);
  } catch (err) {
    failed++;
    console.log(`not ok - ${name}\n${String(err.stack || err).replace(/^/gm, "    ")}`);
  }
}

try {
  execFileSync(generator, [work], { stdio: "inherit" });
  context = await chromium.launchPersistentContext(join(work, "profile"), {
    executablePath: chromiumPath,
    headless: true,
    acceptDownloads: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  context.setDefaultTimeout(15_000);
  const page = context.pages()[0] || (await context.newPage());
  const pageErrors = [];
  page.on("pageerror", (err) => pageErrors.push(String(err)));
  const requests = [];
  page.on("request", (req) => requests.push(req.url()));
  await page.goto(pathToFileURL(join(work, "page.html")).href);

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
} catch (err) {
  failed++;
  console.log(`not ok - browser session\n${String(err.stack || err).replace(/^/gm, "    ")}`);
} finally {
  if (context) await context.close().catch(() => {});
  rmSync(work, { recursive: true, force: true });
  clearTimeout(watchdog);
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
