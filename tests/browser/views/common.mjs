// Helpers shared by the view page tests: running corvane for a page and reading
// what a reader sees.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";

// Returns corvane's standard output for `args`; the run must succeed quietly.
export function corvaneOutput(corvane, args) {
  const run = spawnSync(corvane, args, { encoding: "buffer", maxBuffer: 64 << 20 });
  assert.equal(run.status, 0, `corvane exited ${run.status}: ${run.stderr}`);
  assert.equal(run.stderr.length, 0);
  return run.stdout;
}

export const visibleCards = (page) =>
  page.$$eval("[data-tessal-card]", (cards) =>
    cards.filter((c) => c.checkVisibility()).map((c) => c.querySelector(".tessal-id").textContent),
  );

export const visibleRows = (page) =>
  page.$$eval("[data-tessal-table-row]", (rows) =>
    rows.filter((r) => r.checkVisibility()).map((r) => r.querySelector("td").textContent),
  );

export const visibleCount = (page) => page.textContent("#tessal-visible-count");

// The checks every page ends with: no script error, no request beyond file:
// and blob:, only "#tessal-" links, and a screenshot.
export async function finalChecks({ page, check, pageErrors, requests }, screenshot, existsSync) {
  await check("the page ran without script errors and loaded nothing beyond file: and blob:", async () => {
    assert.deepEqual(pageErrors, []);
    assert.deepEqual(requests.filter((u) => !u.startsWith("file:") && !u.startsWith("blob:")), []);
  });
  await check("every link is a #tessal- anchor of the page", async () => {
    const hrefs = await page.$$eval("a[href]", (as) => as.map((a) => a.getAttribute("href")));
    for (const h of hrefs) assert.match(h, /^#tessal-/);
  });
  await check("a screenshot of the page is written", async () => {
    await page.setViewportSize({ width: 1200, height: 900 });
    await page.screenshot({ path: screenshot, fullPage: true });
    assert.ok(existsSync(screenshot));
  });
}
