// Opens the HTML coverage page that `corvane requirement-coverage-view --format
// html` writes for a small view input, and uses it as a reader would: the
// search, the filters and the table narrow the rows shown.
//
// Usage: node coverage_page_test.mjs <corvane> <view input> <screenshot.png>
// Chromium comes from Debian's package (/usr/bin/chromium, or CORVANE_CHROMIUM);
// playwright-core only drives it. Without either the test fails under CI=true
// and is skipped (exit 77) otherwise.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const SKIP = 77;
const chromiumPath = process.env.CORVANE_CHROMIUM || "/usr/bin/chromium";
const inCI = process.env.CI === "true";

function unavailable(why) {
  if (inCI) {
    console.error(`coverage page test: FAILED: ${why} (CI=true requires it; run scripts/setup-browser)`);
    process.exit(1);
  }
  console.log(`coverage page test: skipped: ${why}; run scripts/setup-browser to enable it`);
  process.exit(SKIP);
}

const [corvane, input, screenshot] = process.argv.slice(2);
if (!corvane || !existsSync(corvane) || !input || !existsSync(input) || !screenshot) {
  console.error("usage: node coverage_page_test.mjs <corvane> <view input> <screenshot.png>");
  process.exit(2);
}
if (!existsSync(chromiumPath)) unavailable(`Chromium is not installed at ${chromiumPath}`);
let chromium;
try {
  ({ chromium } = await import("playwright-core"));
} catch (err) {
  unavailable(`playwright-core cannot be loaded (${err.code || err.message})`);
}

const watchdog = setTimeout(() => {
  console.error("coverage page test: FAILED: no result within 120 s");
  process.exit(1);
}, 120_000);

const work = mkdtempSync(join(tmpdir(), "corvane-coverage-"));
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
  // A record whose state is "failed" still has its page; exit code 1 says so.
  const run = spawnSync(corvane, ["requirement-coverage-view", "--format", "html", "--input", input], {
    encoding: "utf8",
    maxBuffer: 64 << 20,
  });
  assert.ok(run.status === 0 || run.status === 1, `corvane exited ${run.status}: ${run.stderr}`);
  assert.equal(run.stderr, "");
  writeFileSync(join(work, "coverage.html"), run.stdout);

  context = await chromium.launchPersistentContext(join(work, "profile"), {
    executablePath: chromiumPath,
    headless: true,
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
  page.on("console", (msg) => {
    if (msg.type() === "error") pageErrors.push(msg.text());
  });
  const requests = [];
  page.on("request", (req) => requests.push(req.url()));
  await page.goto(pathToFileURL(join(work, "coverage.html")).href);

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
