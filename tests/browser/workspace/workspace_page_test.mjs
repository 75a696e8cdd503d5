// Drives the workspace page of real `corvane requirement-browser-server`
// sessions in headless Chromium: start-up, the lookup pages, search and
// filters, the navigation tree and its row budget, the coverage, diff and graph
// views and their unavailable states, the failure classes (through route
// interception), the selection offsets, the handoff preview, and a one-shot
// session from the opener to the printed packet. Screenshots at 1,280 and
// 1,000 px wide go to the screenshot folder.
//
// Usage: node workspace_page_test.mjs <corvane> <source dir> <screenshot dir>
// Chromium and playwright-core as ../session.mjs finds them.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";

import { runPageTest } from "../session.mjs";
import { CHILDREN, SPECIAL_ID, fullWorkspace, generatedWorkspace, nodeId } from "./fixture.mjs";

const [corvaneArg, sourceDir, shots] = process.argv.slice(2);
if (!corvaneArg || !existsSync(corvaneArg) || !sourceDir || !shots) {
  console.error("usage: node workspace_page_test.mjs <corvane> <source dir> <screenshot dir>");
  process.exit(2);
}
const corvane = resolve(corvaneArg);
mkdirSync(shots, { recursive: true });

const servers = [];

// Starts a session and resolves once it has printed its URL (browse) or, for a
// one-shot session, once the stand-in opener has recorded it.
function startServer(input, { oneShot = null } = {}) {
  const args = ["requirement-browser-server", "--view", "workspace", "--input", input, "--serve"];
  const env = { ...process.env };
  if (oneShot) {
    args.push("--open", "--session-mode", "one-shot-question", "--session-timeout-seconds", "60");
    env.PATH = `${oneShot.bin}:${env.PATH}`;
  }
  const proc = spawn(corvane, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  const server = { proc, stdout: "", stderr: "", exited: null };
  proc.stdout.on("data", (d) => (server.stdout += d));
  proc.stderr.on("data", (d) => (server.stderr += d));
  server.exited = new Promise((resolve) => proc.on("exit", (code, signal) => resolve({ code, signal, at: Date.now() })));
  servers.push(server);
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const poll = setInterval(() => {
      const match = oneShot
        ? existsSync(oneShot.record) && { 0: readFileSync(oneShot.record, "utf8").trim() }
        : /http:\/\/127\.0\.0\.1:\d+\//.exec(server.stdout);
      if (match) {
        clearInterval(poll);
        server.url = match[0];
        resolve(server);
      } else if (Date.now() - started > 10_000 || proc.exitCode !== null) {
        clearInterval(poll);
        reject(new Error(`server did not start: ${server.stderr}`));
      }
    }, 25);
  });
}

const stopAll = () => {
  for (const s of servers) if (s.proc.exitCode === null) s.proc.kill("SIGINT");
};
process.on("exit", stopAll);

await runPageTest({
  name: "workspace page test",
  acceptDownloads: true,
  prepare: (work) => {
    writeFileSync(join(work, "blank.html"), "<!doctype html><title>blank</title>");
    return join(work, "blank.html");
  },
  drive: async ({ page, work, check, pageErrors }) => {
    const generated = generatedWorkspace(corvane, join(work, "generated"));
    const full = fullWorkspace(sourceDir, work);
    const [fullServer, genServer] = await Promise.all([startServer(full), startServer(generated)]);

    // Content-Security-Policy violations, wherever they come from.
    await page.context().addInitScript(() => {
      window.__violations = [];
      document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`));
    });
    // The browser's own favicon probe is the only 404 the page may see.
    const consoleErrors = () => pageErrors.filter((e) => !/status of 404/.test(e));
    const bodies = [];
    page.on("request", (req) => {
      if (req.method() === "POST") bodies.push({ url: new URL(req.url()).pathname, body: JSON.parse(req.postData() || "null") });
    });
    const state = () => page.getAttribute("body", "data-state");
    const waitState = (value) => page.waitForFunction((v) => document.body.dataset.state === v, value);
    const summary = () => page.textContent("#workspace-content .pager-summary");
    const shownIds = () => page.$$eval("#workspace-content article[data-requirement-id]", (a) => a.map((e) => e.dataset.requirementId));
    const open = async (server) => {
      await page.goto(server.url);
      await waitState("specifications");
    };
    const protectedStates = () =>
      page.$$eval("[data-protected-request]:not([data-unavailable])", (els) => els.map((e) => e.disabled));

    await check("start-up reaches the ready state without console errors or policy violations", async () => {
      await open(fullServer);
      assert.equal(await page.$('meta[name="tessal-browser-capability"]'), null);
      const manifest = JSON.parse(readFileSync(full, "utf8"));
      assert.match(await page.textContent("[data-authority]"), /presentation_adapter.*sha256:[0-9a-f]{64}.*partial/);
      assert.equal(await page.$$eval("[data-non-claims] li", (l) => l.length), 6);
      assert.deepEqual(await page.$$eval("#requirement-owner option", (o) => o.map((e) => e.value)), ["", "team.checkout", "team.pay"]);
      assert.ok((await protectedStates()).every((disabled) => !disabled));
      assert.equal(await page.title(), `${manifest.workspaceId} - Tessal workspace`);
      // Every icon placeholder holds its SVG, and the icon set is the 17 named ones.
      assert.equal(await page.$$eval("[data-icon]", (els) => els.filter((e) => !e.querySelector("svg")).length), 0);
      const names = await page.evaluate(async () => (await import("/assets/workspace-icons.js")).iconNames);
      assert.equal(names.length, 17);
      assert.ok(names.includes("git-compare-arrows") && names.includes("message-square"));
      assert.deepEqual(await page.evaluate(() => window.__violations), []);
      assert.deepEqual(consoleErrors(), []);
      await page.screenshot({ path: join(shots, "workspace-1280.png") });
    });

    await check("the page modules: exact numbers, failure classes and the selection table", async () => {
      const result = await page.evaluate(async () => {
        const { parseExactJSON, displayValue } = await import("/assets/workspace-json.js");
        const { classifyFailure } = await import("/assets/workspace-requests.js");
        const { transition, emptySelection } = await import("/assets/selection-authority.js");
        const parsed = parseExactJSON('{"big":9007199254740993,"safe":12,"frac":1.50,"exp":1e2,"neg":-0}');
        const numbers = Object.fromEntries(
          Object.entries(parsed).map(([k, v]) => [k, [typeof v === "number" ? "number" : "raw", displayValue(v)]]),
        );
        const classes = [
          [0, ""], [400, ""], [403, ""], [404, "coverage"], [404, "specifications"], [409, ""],
          [429, ""], [500, ""], [599, ""], [600, ""], [418, ""],
        ].map(([status, view]) => {
          const f = classifyFailure(status, view);
          return [status, view, f.kind, f.locks, f.action];
        });
        const t = (x) => ({ anchorId: "a", exactQuote: x, startCodePoint: 0, endCodePoint: 1 });
        const run = (events) =>
          events.reduce((s, e) => transition(s, e), emptySelection).mode;
        let twoTargets = "";
        try {
          transition(emptySelection, { type: "button", targets: [t("a"), t("b")] });
        } catch (e) {
          twoTargets = e.message;
        }
        const original = [t("a")];
        const kept = transition(emptySelection, { type: "text", targets: original });
        original[0].exactQuote = "changed";
        return {
          numbers,
          classes,
          modes: [
            run([{ type: "text", targets: [t("a")] }]),
            run([{ type: "text", targets: [] }]),
            run([{ type: "text", targets: [t("a")] }, { type: "commit" }]),
            run([{ type: "text", targets: [t("a")] }, { type: "collapse" }]),
            run([{ type: "text", targets: [t("a")] }, { type: "commit" }, { type: "collapse" }]),
            run([{ type: "button", targets: [t("a")] }, { type: "commit" }, { type: "collapse" }]),
            run([{ type: "button", targets: [t("a")] }, { type: "clear" }]),
            run([{ type: "commit" }]),
          ],
          twoTargets,
          copied: kept.targets[0].exactQuote,
        };
      });
      assert.deepEqual(result.numbers, {
        big: ["raw", "9007199254740993"],
        safe: ["number", "12"],
        frac: ["raw", "1.50"],
        exp: ["raw", "1e2"],
        neg: ["raw", "-0"],
      });
      assert.deepEqual(result.classes, [
        [0, "", "retryable", false, "retry"],
        [400, "", "correction", false, ""],
        [403, "", "denied", true, ""],
        [404, "coverage", "optional-unavailable", false, ""],
        [404, "specifications", "unavailable", false, ""],
        [409, "", "stale", true, "reload"],
        [429, "", "retryable", false, "retry"],
        [500, "", "retryable", false, "retry"],
        [599, "", "retryable", false, "retry"],
        [600, "", "unavailable", false, ""],
        [418, "", "unavailable", false, ""],
      ]);
      assert.deepEqual(result.modes, ["text", "none", "committed_text", "none", "committed_text", "button", "none", "none"]);
      assert.match(result.twoTargets, /exactly one target/);
      assert.equal(result.copied, "a");
    });

    await check("coverage, diff and graph views show the admitted projections", async () => {
      await page.click('[data-view="coverage"]');
      await waitState("coverage");
      assert.equal(await page.textContent("[data-coverage-summary]"), "4 reported, 2 not reported of 6 matching requirements; proof mode structured.");
      assert.equal(await page.$$eval(".coverage-row", (r) => r.length), 6);
      await page.click('[data-view="diff"]');
      await waitState("diff");
      assert.deepEqual(await page.$$eval(".stat-value", (s) => s.map((e) => e.textContent)), ["16", "8", "0", "0"]);
      assert.equal(bodies.at(-1).body.query.maxRecords, 512);
      await page.click('[data-view="graph"]');
      await waitState("graph");
      assert.deepEqual(bodies.at(-1).body.query, { maxRecords: 64, maxEdges: 128, offset: 0, edgeOffset: 0 });
      assert.equal(await page.getAttribute(".graph-canvas svg", "width"), "1040");
      const nodes = await page.$$eval(".graph-canvas g.node", (g) => g.length);
      assert.equal(nodes, 9);
      await page.uncheck('[data-plane="proof_coverage"]');
      assert.ok((await page.$$eval(".graph-canvas g.node", (g) => g.length)) < nodes);
      await page.screenshot({ path: join(shots, "workspace-graph-1280.png") });
    });

    await check("an answer that arrives after another view was opened is dropped", async () => {
      await page.route("**/api/v1/requirements", async (route) => {
        await new Promise((r) => setTimeout(r, 400));
        await route.continue().catch(() => {});
      });
      await page.click('[data-view="specifications"]');
      await page.click('[data-view="diff"]');
      await waitState("diff");
      await page.waitForTimeout(600);
      assert.equal(await state(), "diff");
      assert.equal(await page.textContent("#workspace-content h2"), "Semantic diff");
      await page.unroute("**/api/v1/requirements");
    });

    await check("a 404 on the coverage view reports the view unavailable", async () => {
      await page.route("**/api/v1/coverage", (route) => route.fulfill({ status: 404, body: "" }));
      await page.click('[data-view="coverage"]');
      await waitState("view-failed");
      assert.match(await page.textContent("#workspace-content .failure"), /This workspace view is unavailable\./);
      await page.unroute("**/api/v1/coverage");
    });

    await check("lookup pages hold 64 requirements with previous and next", async () => {
      await open(genServer);
      assert.equal(await summary(), "Showing 1-64 of 132 matching requirements");
      assert.equal((await shownIds()).length, 64);
      await page.click('#workspace-content [data-page="next"]');
      await waitState("specifications");
      assert.equal(await summary(), "Showing 65-128 of 132 matching requirements");
      await page.click('#workspace-content [data-page="next"]');
      await waitState("specifications");
      assert.equal(await summary(), "Showing 129-132 of 132 matching requirements");
      assert.ok(await page.isDisabled('#workspace-content [data-page="next"]'));
      await page.click('#workspace-content [data-page="previous"]');
      await waitState("specifications");
      assert.equal(await summary(), "Showing 65-128 of 132 matching requirements");
      const offsets = bodies.filter((b) => b.url === "/api/v1/requirements").slice(-4).map((b) => [b.body.query.offset, b.body.query.maxRecords]);
      assert.deepEqual(offsets, [[0, 64], [64, 64], [128, 64], [64, 64]]);
      // Request ids: the prefix, a dot and a base-36 counter that only grows.
      const ids = bodies.slice(-4).map((b) => b.body.requestId);
      assert.ok(ids.every((id) => /^browser\.(specifications|navigation)\.[0-9a-z]+$/.test(id)), ids.join());
      const counters = ids.map((id) => parseInt(id.split(".").at(-1), 36));
      assert.deepEqual([...counters].sort((a, b) => a - b), counters);
    });

    await check("search matches case-insensitively and sends the text as typed", async () => {
      await page.fill("#requirement-search", "RECORD 012");
      await page.click('#workspace-search button[type="submit"]');
      await waitState("specifications");
      assert.deepEqual(await shownIds(), ["REQ-GEN-012"]);
      assert.equal(bodies.at(-1).body.query.searchText, "RECORD 012");
      await page.fill("#requirement-search", "no such words");
      await page.press("#requirement-search", "Enter");
      await waitState("specifications");
      assert.equal(await page.getAttribute('#workspace-content [data-state="no-match"]', "role"), "status");
      assert.equal(await summary(), "Showing 0-0 of 0 matching requirements");
    });

    await check("owner, lifecycle and node filters narrow the lookup; reset and all requirements widen it", async () => {
      await page.click("#reset-filters");
      await waitState("specifications");
      await page.selectOption("#requirement-owner", "team.gamma");
      await waitState("specifications");
      assert.deepEqual(await shownIds(), ["REQ-GEN-003", "REQ-GEN-004"]);
      await page.selectOption("#requirement-owner", "");
      await page.selectOption("#requirement-lifecycle", "deprecated");
      await waitState("specifications");
      assert.deepEqual(await shownIds(), ["REQ-GEN-005", "REQ-GEN-006"]);
      await page.click("#reset-filters");
      await waitState("specifications");
      assert.equal(await summary(), "Showing 1-64 of 132 matching requirements");
      await page.click(`[data-node-id="gen.root"] [data-tree-toggle]`);
      await page.waitForSelector(`[data-node-id="${nodeId(1, 1)}"]`);
      await page.click(`[data-node-id="${nodeId(1, 1)}"] [data-tree-select]`);
      await waitState("specifications");
      assert.deepEqual(await shownIds(), ["REQ-SIDE-001", "REQ-SIDE-002"]);
      assert.equal(bodies.at(-1).body.query.nodeId, nodeId(1, 1));
      assert.equal(await page.textContent("#selected-scope"), "Generated workspace / Level 1 node 001");
      await page.click("#all-requirements");
      await waitState("specifications");
      assert.equal(await summary(), "Showing 1-64 of 132 matching requirements");
    });

    await check("the navigation tree keeps within 256 rows across five levels of 65 children", async () => {
      const rowsAtRequest = [];
      await page.route("**/api/v1/navigation", async (route) => {
        const rows = await page.$$eval("#spec-navigation [data-node-id]", (r) => r.length);
        rowsAtRequest.push([JSON.parse(route.request().postData()).query, rows]);
        await route.continue();
      });
      // The root is expanded already; its level shows 64 of 65 with a next page.
      assert.equal(await page.$$eval(`#spec-navigation li[data-depth="1"][data-node-id]`, (r) => r.length), 64);
      for (let level = 1; level < 5; level++) {
        await page.click(`[data-node-id="${nodeId(level, 0)}"] [data-tree-toggle]`);
        await page.waitForSelector(`[data-node-id="${nodeId(level + 1, 0)}"]`);
      }
      await page.screenshot({ path: join(shots, "workspace-tree-1280.png") });
      const total = await page.$$eval("#spec-navigation [data-node-id]", (r) => r.length);
      assert.ok(total <= 256, `${total} rows`);
      // Levels 1 and 2 were cut to their expanded rows before levels 4 and 5 were asked for.
      assert.deepEqual(rowsAtRequest.map(([q, rows]) => [q.parentNodeId, q.maxRecords, rows]), [
        [nodeId(1, 0), 64, 65],
        [nodeId(2, 0), 64, 129],
        [nodeId(3, 0), 64, 130],
        [nodeId(4, 0), 64, 131],
      ]);
      assert.equal(await page.$$eval("#spec-navigation .tree-note button", (b) => b.filter((e) => e.textContent === "Show siblings").length), 2);
      assert.equal(await page.$$eval(`#spec-navigation li[data-depth="5"][data-node-id]`, (r) => r.length), 64);
      // Paging inside a level: the 65th child is on the next page.
      await page.click(`#spec-navigation li.tree-pager[data-depth="5"] [aria-label="Next nodes"]`);
      await page.waitForSelector(`[data-node-id="${nodeId(5, CHILDREN - 1)}"]`);
      assert.equal(await page.$$eval(`#spec-navigation li[data-depth="5"][data-node-id]`, (r) => r.length), 1);
      // Show siblings reloads that level and drops the levels below it.
      await page.click("#spec-navigation .tree-note button");
      await page.waitForFunction(() => document.querySelectorAll('#spec-navigation li[data-depth="1"][data-node-id]').length === 64);
      assert.equal(await page.$(`[data-node-id="${nodeId(3, 0)}"]`), null);
      await page.unroute("**/api/v1/navigation");
    });

    await check("a path of 256 levels reaches the display limit and asks for nothing more", async () => {
      await open(genServer);
      await page.waitForSelector('#spec-navigation [data-node-id="gen.root"] [data-tree-toggle]');
      const { levels, asked } = await page.evaluate(async () => {
        // Synthetic levels of one child each, answered in the page (256 route
        // round trips through the driver would take most of a minute), echoing
        // the request's identity as the server does.
        const asked = [];
        const realFetch = window.fetch;
        window.fetch = async (path, init) => {
          if (path !== "/api/v1/navigation") return realFetch(path, init);
          const request = JSON.parse(init.body);
          const parent = request.query.parentNodeId;
          asked.push(request.query);
          const id = parent.startsWith("deep.") ? `deep.${Number(parent.slice(5)) + 1}` : "deep.0";
          const projection = {
            authority: "lookup_fragment_only",
            availableNodeCount: 1,
            nodes: [{ childCount: 1, label: `Deep ${id}`, nodeId: id, nodeKind: "capability_spec" }],
            omittedNodeCount: 0,
            parent: { childCount: 1, label: `Deep ${parent}`, nodeId: parent, nodeKind: "capability_spec" },
            projectionKind: "tessal.requirement-browser-navigation-fragment",
            selectedNodeCount: 1,
          };
          const answer = { projection, requestId: request.requestId, schemaVersion: 3, snapshotId: request.snapshotId, state: "complete" };
          return new Response(JSON.stringify(answer), { status: 200 });
        };
        // The root level was loaded from the server; start again from it.
        const rows = () => document.querySelectorAll("#spec-navigation li[data-node-id]").length;
        // Yields to the page's own tasks without the clamping of nested timers.
        const channel = new MessageChannel();
        const yieldTask = () => new Promise((r) => {
          channel.port1.onmessage = () => r();
          channel.port2.postMessage(0);
        });
        const settle = async (before) => {
          for (let wait = 0; wait < 100000 && rows() === before && !document.querySelector("[data-navigation-limit]"); wait++) {
            await yieldTask();
          }
        };
        try {
          let before = rows();
          document.querySelector("#spec-navigation [data-tree-toggle]").click();
          for (let i = 0; i < 300; i++) {
            await settle(before);
            if (document.querySelector("[data-navigation-limit]")) return { levels: rows(), asked };
            before = rows();
            const toggles = document.querySelectorAll('#spec-navigation [data-tree-toggle][aria-expanded="false"]');
            toggles[toggles.length - 1].click();
          }
          return { levels: -1, asked };
        } finally {
          window.fetch = realFetch;
        }
      });
      // The server's root row and 255 synthetic levels: 256 rows, then the limit.
      assert.equal(levels, 256);
      assert.equal(
        await page.textContent("[data-navigation-limit]"),
        "The navigation path reached its display limit. Collapse a branch to continue.",
      );
      assert.equal(asked.length, 255);
      assert.deepEqual(asked[0], { offset: 0, maxRecords: 64, parentNodeId: "gen.root" });
      assert.deepEqual(asked.at(-1), { offset: 0, maxRecords: 1, parentNodeId: "deep.253" });
      await open(genServer);
    });

    await check("coverage, diff and graph say unavailable without calling the server", async () => {
      const before = bodies.length;
      for (const [view, message] of [
        ["coverage", "No admitted coverage report was supplied."],
        ["diff", "No admitted semantic diff was supplied."],
        ["graph", "No admitted traceability graph was supplied."],
      ]) {
        await page.click(`[data-view="${view}"]`);
        await waitState(`${view}-unavailable`);
        assert.equal(await page.textContent("#workspace-content .notice"), message);
      }
      assert.equal(bodies.length, before);
    });

    await check("selection offsets count code points of a non-BMP character and a combining mark", async () => {
      await page.click('[data-view="specifications"]');
      await waitState("specifications");
      await page.fill("#requirement-search", "REQ-GEN-00");
      await page.press("#requirement-search", "Enter");
      await waitState("specifications");
      const anchor = `requirement:${SPECIAL_ID}:invariant`;
      // "The workspace keeps " is 20 units; the quote is 15 units, 14 code points.
      const select = (fromId, from, toId, to) =>
        page.evaluate(
          ([a, f, b, t]) => {
            const node = (id) => document.querySelector(`[data-anchor-id="${id}"]`).firstChild;
            const range = document.createRange();
            range.setStart(node(a), f);
            range.setEnd(node(b), t);
            document.getSelection().removeAllRanges();
            document.getSelection().addRange(range);
          },
          [fromId, from, toId, to],
        );
      const targets = () =>
        page.$$eval("#selected-context li[data-target-anchor]", (l) => l.map((e) => [e.dataset.targetAnchor, e.textContent]));
      await select(anchor, 20, anchor, 35);
      await page.waitForFunction(() => document.querySelector("#selected-context").dataset.selectionMode === "text");
      assert.deepEqual(await targets(), [[anchor, `\u{1F600} and x\u0301 marks ${anchor}, code points 20-34`]]);
      // Starting inside the surrogate pair still quotes the whole character.
      await select(anchor, 21, anchor, 26);
      await page.waitForFunction(() => /code points 20-25/.test(document.querySelector("#selected-context").textContent));
      // Across two invariants: one target each, offsets within its own text.
      const next = "requirement:REQ-GEN-008:invariant";
      await select(anchor, 36, next, 8);
      await page.waitForFunction(() => document.querySelectorAll("#selected-context li[data-target-anchor]").length === 2);
      const two = await targets();
      assert.equal(two[0][0], anchor);
      assert.equal(two[0][1], `exactly as entered. ${anchor}, code points 35-54`);
      assert.equal(two[1][0], next);
      assert.match(two[1][1], /^The work .*code points 0-8$/);
      await page.focus("#annotation-question");
      await page.waitForFunction(() => document.querySelector("#selected-context").dataset.selectionMode === "committed_text");
    });

    await check("the handoff posts code-point ranges and previews the packet", async () => {
      const anchor = `requirement:${SPECIAL_ID}:invariant`;
      await page.evaluate((a) => {
        const node = document.querySelector(`[data-anchor-id="${a}"]`).firstChild;
        const range = document.createRange();
        range.setStart(node, 20);
        range.setEnd(node, 35);
        document.getSelection().removeAllRanges();
        document.getSelection().addRange(range);
      }, anchor);
      await page.waitForFunction(() => document.querySelector("#selected-context").dataset.selectionMode === "text");
      await page.click("#submit-question");
      assert.equal(await page.textContent("#handoff-status"), "Select invariant text and enter a question.");
      await page.fill("#annotation-question", "  Why both marks?  ");
      await page.click("#submit-question");
      await waitState("handoff-result");
      const sent = bodies.at(-1);
      assert.equal(sent.url, "/api/v1/handoff");
      assert.deepEqual(sent.body, {
        annotations: [{ anchorId: anchor, exactQuote: "\u{1F600} and x\u0301 marks", startCodePoint: 20, endCodePoint: 34, question: "Why both marks?" }],
      });
      await page.screenshot({ path: join(shots, "workspace-handoff-1280.png") });
      const packet = JSON.parse(await page.textContent("#handoff-packet"));
      assert.equal(packet.state, "submitted");
      assert.equal(packet.annotations[0].startCodePoint, 20);
      assert.match(await page.textContent("#handoff-preview"), /tessal\.requirement-browser-question.*Why both marks\?/s);
      const [download] = await Promise.all([page.waitForEvent("download"), page.click("[data-download-json]")]);
      assert.equal(download.suggestedFilename(), "tessal-question.json");
      // A refused handoff names no cause, and the page stays usable.
      await page.route("**/api/v1/handoff", (route) => route.fulfill({ status: 400, body: "invalid handoff\n" }), { times: 1 });
      await page.click("#submit-question");
      await waitState("handoff-failed");
      assert.equal(await page.textContent("#handoff-status"), "The handoff packet could not be created.");
      assert.ok((await protectedStates()).every((disabled) => !disabled));
    });

    await check("failures of 400, 429 and 5xx are shown without locking; a mismatched request id fails the view", async () => {
      await open(genServer);
      for (const [status, message, retry] of [
        [400, "The query could not be accepted. Check its fields and submit again.", false],
        [429, "The workspace could not be reached. Try this request again.", true],
        [500, "The workspace could not be reached. Try this request again.", true],
        [503, "The workspace could not be reached. Try this request again.", true],
        [418, "The admitted workspace is unavailable.", false],
      ]) {
        await page.route("**/api/v1/requirements", (route) => route.fulfill({ status, body: "" }), { times: 1 });
        await page.click('#workspace-content [data-page="next"]');
        await waitState("view-failed");
        assert.equal(await page.textContent("#workspace-content .failure p"), message, String(status));
        assert.equal((await page.$("#workspace-content [data-retry]")) !== null, retry, String(status));
        assert.ok((await protectedStates()).every((disabled) => !disabled), String(status));
        await page.click('[data-view="specifications"]');
        await waitState("specifications");
      }
      await page.route("**/api/v1/requirements", async (route) => {
        const response = await route.fetch();
        const answer = await response.json();
        answer.requestId = "browser.specifications.zz";
        await route.fulfill({ response, body: JSON.stringify(answer) });
      }, { times: 1 });
      await page.click('#workspace-content [data-page="next"]');
      await waitState("view-failed");
      assert.equal(await page.textContent("#workspace-content .failure p"), "Workspace view response identity mismatch");
      // A network failure is retryable too, and the retry succeeds.
      await page.route("**/api/v1/requirements", (route) => route.abort("connectionreset"), { times: 1 });
      await page.click('[data-view="specifications"]');
      await waitState("view-failed");
      await page.click("#workspace-content [data-retry]");
      await waitState("specifications");
    });

    await check("a navigation answer for another parent fails its branch only", async () => {
      await page.route("**/api/v1/navigation", async (route) => {
        const response = await route.fetch();
        const answer = await response.json();
        answer.projection.parent.nodeId = "gen.elsewhere";
        await route.fulfill({ response, body: JSON.stringify(answer) });
      }, { times: 1 });
      await page.click(`[data-node-id="gen.root"] [data-tree-toggle]`);
      await page.waitForSelector("#spec-navigation .tree-note.error");
      assert.equal(await page.textContent("#spec-navigation .tree-note.error"), "Navigation response identity mismatch");
      assert.equal(await state(), "specifications");
      assert.ok((await protectedStates()).every((disabled) => !disabled));
    });

    await check("a 403 denies and locks every request", async () => {
      await page.route("**/api/v1/requirements", (route) => route.fulfill({ status: 403, body: "forbidden\n" }), { times: 1 });
      await page.click('#workspace-content [data-page="next"]');
      await waitState("view-failed");
      assert.match(await page.textContent("#workspace-content"), /Access to this workspace was denied\./);
      assert.ok((await protectedStates()).every((disabled) => disabled));
      const before = bodies.length;
      await page.evaluate(() => document.querySelector('[data-view="diff"]').click());
      await page.waitForTimeout(200);
      assert.equal(bodies.length, before);
    });

    await check("a 409 locks the page and offers only the reload", async () => {
      await open(genServer);
      await page.route("**/api/v1/navigation", (route) => route.fulfill({ status: 409, body: "" }), { times: 1 });
      await page.click(`[data-node-id="gen.root"] [data-tree-toggle]`);
      await waitState("view-failed");
      assert.match(await page.textContent("#workspace-content"), /The workspace snapshot has changed\./);
      assert.ok((await protectedStates()).every((disabled) => disabled));
      assert.equal(await page.$("#workspace-content [data-retry]"), null);
      await page.click("#workspace-content [data-reload]");
      await waitState("specifications");
    });

    await check("a failed start shows the workspace unavailable, with a retry only where it may help", async () => {
      for (const [status, retry] of [[503, true], [403, false]]) {
        await page.route("**/api/v1/manifest", (route) => route.fulfill({ status, body: "" }), { times: 1 });
        await page.goto(genServer.url);
        await waitState("bootstrap-failed");
        assert.equal(await page.textContent("#workspace-content h2"), "Workspace unavailable");
        assert.equal((await page.$("#workspace-content [data-retry]")) !== null, retry, String(status));
        assert.ok((await protectedStates()).every((disabled) => disabled), String(status));
      }
      await page.route("**/api/v1/manifest", (route) => route.fulfill({ status: 500, body: "" }), { times: 1 });
      await page.goto(genServer.url);
      await waitState("bootstrap-failed");
      await page.click("#workspace-content [data-retry]");
      await waitState("specifications");
    });

    await check("at 1,000 px the panels open as modal dialogs, one at a time", async () => {
      await page.setViewportSize({ width: 1000, height: 760 });
      await page.waitForFunction(() => document.body.dataset.navigationOpen === "false");
      assert.equal(await page.getAttribute("body", "data-inspector-open"), "false");
      await page.click("#open-navigation");
      assert.equal(await page.getAttribute("body", "data-modal-open"), "true");
      await page.screenshot({ path: join(shots, "workspace-1000-navigation.png") });
      await page.keyboard.press("Escape");
      await page.click("#open-inspector");
      assert.equal(await page.getAttribute("body", "data-navigation-open"), "false");
      assert.equal(await page.getAttribute("body", "data-inspector-open"), "true");
      await page.click("#workspace-inspector [data-close-panel]");
      assert.equal(await page.getAttribute("body", "data-modal-open"), "false");
      await page.screenshot({ path: join(shots, "workspace-1000.png") });
      await page.setViewportSize({ width: 1280, height: 860 });
    });

    await check("a one-shot session ends with one submitted packet while the browser stays connected", async () => {
      const bin = join(work, "bin");
      mkdirSync(bin, { recursive: true });
      const record = join(work, "opened-url");
      writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s' "$1" > '${record}.tmp' && mv '${record}.tmp' '${record}'\n`);
      chmodSync(join(bin, "xdg-open"), 0o755);
      const session = await startServer(generated, { oneShot: { bin, record } });
      assert.match(session.url, /^http:\/\/127\.0\.0\.1:\d+\/$/);
      await page.goto(session.url);
      await waitState("specifications");
      await page.click('[data-requirement-id="REQ-GEN-001"] [data-select-invariant]');
      await page.fill("#annotation-question", "Which ledger?");
      const submitted = Date.now();
      await page.click("#submit-question");
      await waitState("handoff-result");
      const exit = await Promise.race([session.exited, new Promise((r) => setTimeout(() => r(null), 6000))]);
      assert.ok(exit, "the session did not end within 6 s");
      assert.equal(exit.code, 0);
      assert.ok(exit.at - submitted < 6000);
      const lines = session.stdout.split("\n");
      assert.equal(lines.length, 2);
      assert.equal(lines[1], "");
      const packet = JSON.parse(lines[0]);
      assert.equal(packet.state, "submitted");
      assert.equal(packet.annotations[0].question, "Which ledger?");
      assert.equal(packet.annotations[0].exactQuote, "The workspace keeps record 001 of the Ledger.");
      assert.equal(session.stderr, "");
    });

    await check("no console error or policy violation on any page", async () => {
      assert.deepEqual(await page.evaluate(() => window.__violations), []);
      assert.deepEqual(consoleErrors().filter((e) => !/Failed to load resource/.test(e)), []);
    });
    stopAll();
  },
});
