// One headless-Chromium session for a page test: finds the browser, skips or
// fails when it is missing, opens one page with its script errors and requests
// recorded, runs named checks, cleans up and exits with the result.
//
//   await runPageTest({
//     name: "coverage page test",
//     prepare: (work) => writePage(work),           // returns the page's file path
//     drive: async ({ page, check }) => { await check("...", async () => {...}); },
//   });
//
// Chromium comes from Debian's package (/usr/bin/chromium, or CORVANE_CHROMIUM);
// playwright-core only drives it and never downloads a browser. Without either
// the test fails under CI=true and is skipped (exit 77) otherwise.
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const SKIP = 77;

export async function runPageTest({ name, acceptDownloads = false, prepare, drive }) {
  const chromiumPath = process.env.CORVANE_CHROMIUM || "/usr/bin/chromium";
  const unavailable = (why) => {
    if (process.env.CI === "true") {
      console.error(`${name}: FAILED: ${why} (CI=true requires it; run scripts/setup-browser)`);
      process.exit(1);
    }
    console.log(`${name}: skipped: ${why}; run scripts/setup-browser to enable it`);
    process.exit(SKIP);
  };
  if (!existsSync(chromiumPath)) unavailable(`Chromium is not installed at ${chromiumPath}`);
  let chromium;
  try {
    ({ chromium } = await import("playwright-core"));
  } catch (err) {
    unavailable(`playwright-core cannot be loaded (${err.code || err.message})`);
  }

  // A hung browser must not hang the test run.
  const watchdog = setTimeout(() => {
    console.error(`${name}: FAILED: no result within 120 s`);
    process.exit(1);
  }, 120_000);

  const work = mkdtempSync(join(tmpdir(), "corvane-page-"));
  let context;
  let passed = 0;
  let failed = 0;
  const check = async (title, body) => {
    try {
      await body();
      passed++;
      console.log(`ok - ${title}`);
    } catch (err) {
      failed++;
      console.log(`not ok - ${title}\n${String(err.stack || err).replace(/^/gm, "    ")}`);
    }
  };

  try {
    const pageFile = await prepare(work);
    context = await chromium.launchPersistentContext(join(work, "profile"), {
      executablePath: chromiumPath,
      headless: true,
      acceptDownloads,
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
    // Script errors, uncaught or written to the console, and every request made.
    const pageErrors = [];
    page.on("pageerror", (err) => pageErrors.push(String(err)));
    page.on("console", (msg) => {
      if (msg.type() === "error") pageErrors.push(msg.text());
    });
    const requests = [];
    page.on("request", (req) => requests.push(req.url()));
    await page.goto(pathToFileURL(pageFile).href);
    await drive({ page, work, check, pageErrors, requests });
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
}
