// Compiles the generated adapter module of the bundle with the npm typescript
// package and runs it under node against real files and the real executable.
//
//   node adapter_node_test.mjs <corvane executable> <repository root>
//
// Exits 77 (skipped) when the typescript package is not installed.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import {
  existsSync, lstatSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, symlinkSync,
  writeFileSync,
} from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [binary, repoRoot] = process.argv.slice(2);
let ts;
try {
  ts = createRequire(join(repoRoot, "package.json"))("typescript");
} catch {
  console.log("skipped: the npm typescript package is not installed");
  process.exit(77);
}

const bundle = JSON.parse(execFileSync(binary, ["json-report-cli-adapter-source", "--language", "typescript"]));
const work = mkdtempSync(join(tmpdir(), "corvane-adapter-"));
const compiled = ts.transpileModule(bundle.source, {
  compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022, strict: true },
  reportDiagnostics: true,
  fileName: bundle.sourceFileName,
});
assert.deepEqual(compiled.diagnostics ?? [], [], "the module compiles without syntax errors");
writeFileSync(join(work, "adapter.mjs"), compiled.outputText);
const adapter = await import(pathToFileURL(join(work, "adapter.mjs")).href);
assert.deepEqual(Object.keys(adapter).sort(), bundle.exportedSymbols.filter((s) => /^[a-z]/.test(s)).sort());

const cases = [];
const test = (name, fn) => cases.push([name, fn]);
const throwsMessage = (fn, message) => assert.throws(fn, (e) => e instanceof Error && e.message === message);

test("output targets outside the root are refused before anything is written", () => {
  const root = mkdtempSync(join(work, "root-"));
  const outside = mkdtempSync(join(work, "outside-"));
  symlinkSync(outside, join(root, "linked"));
  const write = (path) => () => adapter.writeTessalJsonReportOutput({ a: 1 }, path, { cwd: root });
  throwsMessage(write("../x.json"), "--output must resolve inside the repository root");
  throwsMessage(write(join(outside, "x.json")), "--output requires a repository-relative path");
  throwsMessage(write("linked/x.json"), "--output parent components must be non-symlink directories");
  writeFileSync(join(outside, "target.json"), "old");
  symlinkSync(join(outside, "target.json"), join(root, "target.json"));
  throwsMessage(write("target.json"), "--output target must be a regular non-symlink file");
  assert.deepEqual(readdirSync(outside), ["target.json"]);
  assert.equal(readFileSync(join(outside, "target.json"), "utf8"), "old");
  assert.deepEqual(readdirSync(root).sort(), ["linked", "target.json"]);
});

test("output goes through a 0600 temporary file and a rename", () => {
  const root = mkdtempSync(join(work, "root-"));
  adapter.writeTessalJsonReportOutput({ b: [1, "x"], a: null }, "reports/out.json", { cwd: root });
  assert.equal(statSync(join(root, "reports")).mode & 0o777, 0o755);
  assert.equal(statSync(join(root, "reports", "out.json")).mode & 0o777, 0o600);
  assert.equal(readFileSync(join(root, "reports", "out.json"), "utf8"), '{\n  "a": null,\n  "b": [\n    1,\n    "x"\n  ]\n}\n');
  assert.deepEqual(readdirSync(join(root, "reports")), ["out.json"]);
  throwsMessage(() => adapter.writeTessalJsonReportOutput({}, "x.json", {}), "Tessal cwd is required when outputPath is set");
});

test("input files are read up to 32 MiB", () => {
  const limit = 32 * 1024 * 1024;
  const exact = join(work, "exact.json");
  writeFileSync(exact, '"' + "a".repeat(limit - 2) + '"');
  assert.equal(adapter.readTessalJsonReportInput(exact).length, limit - 2);
  const over = join(work, "over.json");
  writeFileSync(over, '"' + "a".repeat(limit - 1) + '"');
  throwsMessage(() => adapter.readTessalTextReportInput(over), over + ": input file exceeds maxInputBytes");
  throwsMessage(() => adapter.readTessalTextReportInput(work), work + ": input path must be a regular file");
  throwsMessage(() => adapter.readTessalTextReportInput(join(work, "password=hunter2hunter2")), "<redacted-diagnostic-value>");
  throwsMessage(() => adapter.readTessalTextReportInput(exact, { maxInputBytes: -1 }),
    exact + ": maxInputBytes must be a non-negative safe integer");
  const bad = join(work, "bad.txt");
  writeFileSync(bad, Buffer.from([0x61, 0xff]));
  throwsMessage(() => adapter.readTessalTextReportInput(bad, { failureMessagePrefix: "policy" }),
    "policy: " + bad + ": input file is not valid UTF-8");
});

test("strict JSON", () => {
  const refused = [
    ['{"a":{"b":1,"b":2}}', "invalid JSON input: duplicate object key"],
    ['{"a":1,"\\u0061":2}', "invalid JSON input: duplicate object key"],
    ["9007199254740993", "invalid JSON input: unsafe integer number"],
    ["1e400", "invalid JSON input: non-finite number"],
    ["1e-400", "invalid JSON input: lossy number"],
    ["1.00000000000000000001", "invalid JSON input: lossy number"],
    ["1 2", "invalid JSON input: multiple JSON values"],
    ["[1,]", "invalid JSON input: unexpected token"],
    ['{"a" 1}', "invalid JSON input: object key must be followed by colon"],
    ['"a\\x"', "invalid JSON input: invalid string escape"],
    ['"\\ud800"', "stable JSON strings must contain only Unicode scalar values"],
    ["[".repeat(513) + "]".repeat(513), "invalid JSON input: exceeds nesting depth limit"],
    ["", "invalid JSON input: unexpected end"],
  ];
  for (const [text, message] of refused) throwsMessage(() => adapter.parseTessalJsonStrict(text), message);
  for (const text of ["1.50", "15e-1", "-0", "[".repeat(512) + "]".repeat(512), '{"a":[true,null]}']) {
    assert.doesNotThrow(() => adapter.parseTessalJsonStrict(text), text);
  }
});

test("canonical JSON", () => {
  const text = adapter.tessalStableJsonString({ "\u{1F600}": 1, "\uFF5E": 2, "\u00e9": 3, b: 4, a: 5 }, "compact");
  assert.equal(text, '{"a":5,"b":4,"\u00e9":3,"\uFF5E":2,"\u{1F600}":1}\n');
  assert.equal(adapter.tessalStableJsonString(["\u2028\u007f\u{E0001}\u00e9/"], "compact"),
    '["\\u2028\\u007f\\udb40\\udc01\u00e9/"]\n');
  const shared = { x: 1 };
  assert.equal(adapter.tessalStableJsonString({ a: shared, b: shared }, "compact"), '{"a":{"x":1},"b":{"x":1}}\n');
  const cyclic = {};
  cyclic.self = cyclic;
  throwsMessage(() => adapter.tessalStableJsonValue(cyclic), "stable JSON value must not contain cycles");
  throwsMessage(() => adapter.tessalStableJsonValue({ a: 2 ** 53 }), "stable JSON value must not contain unsafe integer numbers");
  throwsMessage(() => adapter.tessalStableJsonValue([undefined]), "stable JSON value must be JSON-serializable");
  throwsMessage(() => adapter.tessalStableJsonValue(new Date()), "stable JSON objects must use a plain or null prototype");
  let nested = [];
  for (let i = 1; i < 512; i++) nested = [nested];
  assert.doesNotThrow(() => adapter.tessalStableJsonValue(nested));
  let deep = [1];
  for (let i = 1; i < 512; i++) deep = [deep];
  throwsMessage(() => adapter.tessalStableJsonValue(deep), "stable JSON value exceeds nesting depth limit");
});

test("diagnostic redaction", () => {
  const redacted = "<redacted-diagnostic-value>";
  assert.equal(adapter.formatTessalCliError(new Error("a\nb")), redacted);
  assert.equal(adapter.formatTessalCliError("a\tb"), redacted);
  assert.equal(adapter.formatTessalCliError("password=hunter2hunter2"), redacted);
  assert.equal(adapter.formatTessalCliError("pass\\u0077ord=hunter2hunter2"), redacted);
  assert.equal(adapter.formatTessalCliError("see https://user:secret@example.invalid/x"), redacted);
  assert.equal(adapter.formatTessalCliError("key AKIAIOSFODNN7EXAMPLE"), redacted);
  assert.equal(adapter.formatTessalCliError("aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"), redacted);
  assert.equal(adapter.formatTessalCliError("AsiaPacificRegionalOffice"), "AsiaPacificRegionalOffice");
  // Key prefixes count by their case at a word start, elsewhere only in an issued key's length.
  for (const word of ["tests/laughs_test.py", "Help/prop_tgt/GHS_INTEGRITY_APP.rst", "jquery.honeyjar.min.js",
    "task-runner-config"]) {
    assert.equal(adapter.formatTessalCliError(word), word);
  }
  for (const key of ["ghp_abc", "src/xghp_" + "Zq4vN8bT2xLm0Kd7RfYw3HsPc9JgAe1Ui5Ob", "src/XGHP_" + "Z".repeat(36),
    "keyAKIAIOSFODNN7EXAMPLE", "value xsk-proj-" + "a1".repeat(20)]) {
    assert.equal(adapter.formatTessalCliError(key), redacted);
  }
  assert.equal(adapter.formatTessalCliError("x".repeat(600)), "x".repeat(512) + "...<truncated-diagnostic>");
  assert.equal(adapter.formatTessalCliError("plain text"), "plain text");
});

test("flag parsing", () => {
  const config = { flags: [{ flag: "--policy", key: "policy", required: true }, { flag: "--mode", key: "mode" }] };
  assert.deepEqual(adapter.parseTessalJsonReportCli(["--policy", "p", "--output", "-"], config),
    { outputPath: "-", policy: "p", mode: null });
  throwsMessage(() => adapter.parseTessalJsonReportCli(["--policy", "--mode", "m"], config), "--policy requires a value");
  throwsMessage(() => adapter.parseTessalJsonReportCli(["--output", "a", "--output", "a"], config),
    "--output may be provided at most once");
  throwsMessage(() => adapter.parseTessalJsonReportCli([], config), "missing required argument(s): --policy");
  throwsMessage(() => adapter.parseTessalJsonReportCli(["x"], config), "unknown argument x");
});

test("command runs against the executable", () => {
  const root = mkdtempSync(join(work, "run-"));
  const options = { binaryPath: binary, cwd: root };
  const ok = adapter.runTessalJsonCommand("self-check", { b: 1, a: [true] }, [], options);
  assert.equal(ok.status, 0);
  assert.equal(ok.value.reportKind, "tessal.kernel.self-check");
  const failed = adapter.runTessalJsonCommand("conformance-profile", [], ["--verify"], options);
  assert.equal(failed.status, 1);
  assert.equal(failed.value.state, "failed");
  throwsMessage(() => adapter.runTessalJsonCommand("conformance-profile", [], ["--list"], options),
    "tessal conformance profile input must be an object");
  for (const route of ["", "a b c d e", "Adopt", "adopt  plan"]) {
    throwsMessage(() => adapter.runTessalJsonCommand(route, {}, [], options),
      "corvane command route must contain 1 to 4 canonical tokens");
  }
  throwsMessage(() => adapter.runTessalTextCommand("BAD", {}, [], { ...options, jsonLayout: "compact" }),
    "Tessal jsonLayout is valid only for JSON command output");
  throwsMessage(() => adapter.runTessalJsonCommand("self-check", { a: 2 ** 60 }, [], options),
    "stable JSON value must not contain unsafe integer numbers");
  const compact = adapter.runTessalNoInputJsonCommand("json-report-cli-adapter-source", ["--language", "typescript"],
    { ...options, jsonLayout: "compact" });
  assert.equal(compact.stdout.split("\n").length, 2);
  assert.equal(compact.value.sourceSha256, bundle.sourceSha256);
});

test("command runs with an output file and failing children", () => {
  const root = mkdtempSync(join(work, "fake-"));
  const fake = join(root, "fake-cli");
  // Reads its input as the executable does, writes {"written":true} to the
  // path after --output and prints nothing; with "fail" among its arguments it
  // prints one line on stderr and exits 1.
  writeFileSync(fake, [
    "#!/bin/sh",
    "cat > /dev/null",
    'for a in "$@"; do [ "$a" = fail ] && { echo "fake failure line" >&2; exit 1; }; done',
    'while [ $# -gt 0 ]; do if [ "$1" = --output ]; then printf \'{"written":true}\' > "$2"; fi; shift; done',
    "",
  ].join("\n"), { mode: 0o755 });
  const options = { binaryPath: fake, cwd: root };
  const result = adapter.runTessalJsonCommand("fake", {}, ["--output", "reports/x.json"], options);
  assert.deepEqual(result.value, { written: true });
  assert.equal(statSync(join(root, "reports")).isDirectory(), true);
  throwsMessage(() => adapter.runTessalJsonCommand("fake", {}, ["fail"], options), "fake failure line");
  throwsMessage(() => adapter.runTessalJsonCommand("fake", {}, ["--output", "-"], options),
    "--output requires a repository-relative path other than -");
  throwsMessage(() => adapter.runTessalJsonCommand("fake", {}, ["--output", "../x.json"], options),
    "--output must resolve inside the repository root");
  throwsMessage(() => adapter.runTessalJsonCommand("fake", {}, [], { ...options, binaryPath: "" }),
    "Tessal binaryPath is required");
  const text = adapter.runTessalTextCommand("fake", {}, ["--output", "t.txt"], options);
  assert.equal(text.text, '{"written":true}');
});

let failures = 0;
for (const [name, fn] of cases) {
  try {
    fn();
    console.log("ok   " + name);
  } catch (error) {
    failures++;
    console.log("FAIL " + name + "\n" + (error.stack ?? error));
  }
}
rmSync(work, { recursive: true, force: true });
process.exit(failures === 0 ? 0 : 1);
