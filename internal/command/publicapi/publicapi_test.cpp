/*
 * Checks the scanner and the manifest admission on texts held in memory, then the whole
 * verification against a small repository built on disk. The in-memory tests are tables whose rows
 * pair an input with its expected export lists or its exact error message. The disk tests share a
 * fixture that first writes a package agreeing with its default manifest entry; each test then
 * rewrites files, adds links or edits the entry text. Two outcomes are kept apart throughout:
 * drift that is reported as a list of failures with exit code 1, and a thrown error that ends the
 * check, of which only the message is compared.
 */
#include "internal/command/publicapi/publicapi.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/command/publicapi/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::publicapi {
namespace {

namespace fs = std::filesystem;

json::Value parse(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 20); }

// Drops the single trailing line feed of the layout, if there is one, so that results can be
// compared with plain literals such as "[]".
std::string compact(const json::Value& v) {
  std::string bytes = stablejson::MarshalLayout(v, stablejson::kLayoutCompact);
  if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
  return bytes;
}

// Each row gives a source, then its runtime names, then its type names. Both lists are compared
// whole, so a name that is missing, surplus or filed under the wrong kind fails the row.
TEST(Scanner, AdmittedStatements) {
  struct Case {
    std::string source;
    std::vector<std::string> runtime;
    std::vector<std::string> types;
  };
  // Several rows differ by little. In braces, `type A` exports the type A, but `type as T` exports
  // a value called `type` under the name T. After a rename only the new name is listed, so `B as
  // C` gives C. The two declarations of `f` give one name. Exports inside comments, strings,
  // templates or a namespace body are not listed. The C++ text `\\${x}` reaches the scanner as
  // `\${x}`, an escaped and therefore admitted form.
  const std::vector<Case> cases = {
      {"const internal = 1;\n", {}, {}},
      {"export const a = 1, b = (x, y) => x;\n", {"a", "b"}, {}},
      {"export { type A, B as C } from './m';\n", {"C"}, {"A"}},
      {"export { type as T } from './m';\n", {"T"}, {}},
      {"export { default as A } from './a';\n", {"A"}, {}},
      {"export type { A } from './m';\n", {}, {"A"}},
      {"export abstract class A<T> {}\nexport interface I { x: number }\nexport type U = string;\n", {"A"}, {"I", "U"}},
      {"export function f(a: string): void;\nexport function f(a: any) {}\n", {"f"}, {}},
      {"export const a = 1\nconst b = 2;\n", {"a"}, {}},
      {"// export const hidden = 1;\n/* export const x = 2; */\nconst s = 'export const y = 3';\n"
       "const t = `export const z`;\nnamespace N { export const inner = 1; }\nexport const shown = 1;\n",
       {"shown"},
       {}},
      {"const reexport = 1, exports = 2, x = { export: 1 }, export2 = 3;\n", {}, {}},
      {"const s = 'a\\\nb';\nexport const t = `\\${x}`;\n", {"t"}, {}},
      {"export enum Color { Red }\nexport async function go() {}\n", {"Color", "go"}, {}},
  };
  for (const Case& c : cases) {
    Exports e = CollectExports(c.source);
    // The source is streamed into the message because the loop shares one line for all rows;
    // without it a failure would not tell which row broke.
    EXPECT_EQ(e.Runtime, c.runtime) << c.source;
    EXPECT_EQ(e.Types, c.types) << c.source;
  }
}

TEST(Scanner, RefusedStatements) {
  // Prefix of the lexical refusals. The rows without it expect messages about the export statement
  // itself.
  const std::string grammar = "unsupported TypeScript public API source grammar: ";
  struct Case {
    std::string source;
    std::string message;
  };
  // The byte order mark is a literal of its own because a hexadecimal escape takes in every
  // hexadecimal digit that follows: joined to the next literal, `\xBF` would swallow the `e` of
  // `export`. The last row contrasts with an admitted one: a line break may end `export const a =
  // 1`, but a re-export without its semicolon is refused when another statement follows.
  const std::vector<Case> cases = {
      {"export const x = total / 2;", grammar + "slash tokens outside comments are not admitted"},
      {"\xEF\xBB\xBF"
       "export const a = 1;",
       grammar + "code tokens must use direct ASCII identifiers"},
      {"const s = 'a\nb';", grammar + "quoted strings must terminate before an unescaped newline"},
      {"const t = `${x}`;", grammar + "template interpolation is not admitted"},
      {"/* open", grammar + "block comments must terminate"},
      {"const s = 'open", grammar + "quoted strings must terminate"},
      {"const t = `open", grammar + "template literals must terminate"},
      {"const f = (a;", grammar + "delimiters must be balanced"},
      {"const f = a);", grammar + "closing parenthesis has no matching opener"},
      {"const \\u0061 = 1;", grammar + "escaped code identifiers are not admitted"},
      {"export const x: Array<string> = [];",
       grammar + "top-level angle-bracket syntax in variable exports is not admitted"},
      {"export * from './a';", "TypeScript public API entrypoints must not use export *"},
      {"export * as ns from './a';", "TypeScript public API entrypoints must not use export *"},
      {"export default 1;", "TypeScript public API entrypoints must not use default exports"},
      {"export = x;", "TypeScript public API entrypoints must not use default exports"},
      {"export declare const a: number;", "TypeScript public API entrypoints must not use ambient declare exports"},
      {"export { default } from './a';", "TypeScript public API entrypoints must not export a default alias"},
      {"export { a as default } from './a';", "TypeScript public API entrypoints must not export a default alias"},
      {"export { a-b } from './a';", "TypeScript public API re-exports must use identifier names"},
      {"export { A };", "unsupported public export statement"},
      {"export { A } from '';", "unsupported public export statement"},
      {"export{a}from'x';", "unsupported public export statement"},
      {"export function* g() {}", "unsupported public export statement"},
      {"export const { a } = o;", "TypeScript public API variable exports must use identifier declarations"},
      {"export { A } from './a'\nconst b = 2;", "unsupported public export statement"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errors::MessageOf([&] { CollectExports(c.source); }), c.message) << c.source;
  }
}

TEST(Manifest, AdmissionRefusals) {
  // A well-formed entry that the rows below spoil by replacing one piece of its text. Its spelling
  // and spacing matter, since the replacements search for exact substrings.
  const std::string entry = R"({"packageManifestPath": "pkg/package.json", "packageName": "pkg", "exportKey": ".",
      "exportConditions": [{"condition": "import", "path": "./dist/index.js", "sourcePath": "pkg/src/index.ts"}],
      "runtimeExports": [], "typeExports": []})";
  auto manifestWith = [&](std::string entries) {
    return R"({"schemaVersion": 1, "machineContract": "public_api_surfaces", "entries": [)" + entries + "]}";
  };
  auto edited = [&](std::string_view from, std::string_view to) {
    std::string e = entry;
    // Replaces the first occurrence only. If `from` is not in the entry, find returns npos and
    // replace throws std::out_of_range, so an edit that no longer matches cannot pass unnoticed.
    e.replace(e.find(from), from.size(), to);
    return manifestWith(e);
  };
  struct Case {
    std::string manifest;
    std::string message;
  };
  // Version 1.0 is refused although it equals 1 as a number. In the row with two conditions,
  // "types" stands before "import", which breaks the order, while its "pkg/a.d.ts" passes the
  // extension check. The last row holds the same good entry twice before the bad one and still
  // fails at #3: admission lets duplicate entries through, and the later verification reports
  // them.
  const std::vector<Case> cases = {
      {R"({"schemaVersion": 1.0, "machineContract": "public_api_surfaces", "entries": []})",
       "TypeScript public API manifest schemaVersion must be 1"},
      {R"({"schemaVersion": 1, "entries": []})",
       "TypeScript public API manifest machineContract must be public_api_surfaces"},
      {R"({"schemaVersion": 1, "machineContract": "public_api_surfaces", "entries": {}})",
       "TypeScript public API manifest entries must be an array"},
      {edited(R"("runtimeExports": [])", R"("runtimeExports": ["b", "a"])"),
       "public API manifest entry #1.runtimeExports must be sorted and unique"},
      {edited(R"("typeExports": [])", R"("typeExports": 1)"),
       "public API manifest entry #1.typeExports must be a string array"},
      {edited("pkg/package.json", "pkg/Package.json"),
       "public API manifest entry #1.packageManifestPath must identify package.json"},
      {edited("pkg/package.json", "pkg//package.json"),
       "public API manifest entry #1.packageManifestPath must not escape the repository root"},
      {edited("pkg/src/index.ts", "pkg/src/index.tsx"),
       "public API manifest entry #1.exportConditions[0].sourcePath must identify a non-JSX TypeScript source (.ts, "
       ".mts, or .cts)"},
      {edited(R"([{"condition": "import")",
              R"([{"condition": "types", "path": "x", "sourcePath": "pkg/a.d.ts"}, {"condition": "import")"),
       "public API manifest entry #1.exportConditions conditions must be sorted and unique"},
      {manifestWith(entry + "," + entry + ",1"), "public API manifest entry #3 must be an object"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errors::MessageOf([&] { admitManifest(parse(c.manifest), "public_api_surfaces"); }), c.message)
        << c.manifest;
  }
  std::string many;
  // Makes 1025 elements, one above the limit, and none is an object. Getting the limit message
  // rather than one about entry #1 shows that the count is checked first.
  for (int i = 0; i < 1025; ++i) many += (i ? ",1" : "1");
  EXPECT_EQ(errors::MessageOf([&] { admitManifest(parse(manifestWith(many)), "public_api_surfaces"); }),
            "TypeScript public API manifest exceeds the 1024-entry limit");
  // The leading space in " a" is trimmed in the admitted list, not merely tolerated.
  const auto admitted = admitManifest(parse(edited(R"("runtimeExports": [])", R"("runtimeExports": [" a", "b"])")),
                                      "public_api_surfaces");
  EXPECT_EQ(admitted[0].RuntimeExports, (json::List{"a", "b"}));
  // 8388608 is 8 times 1048576 and 262144 is 256 times 1024, so both have a unit label; 1000 is a
  // whole number of neither and is given in bytes.
  EXPECT_EQ(byteLimitLabel(maxSourceFileBytes), "8 MiB");
  EXPECT_EQ(byteLimitLabel(maxPackageManifestBytes), "256 KiB");
  EXPECT_EQ(byteLimitLabel(1000), "1000-byte");
}

// A repository in a fresh temporary directory.
class Repo : public ::testing::Test {
 protected:
  // The process id and the test name keep test processes running side by side out of each other's
  // directory. Whatever is there is removed first, so a test may also call this again midway to
  // return to the starting state, as ByteLimitsAndBudget does.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("publicapi-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    // Matches what entry() declares by default: the two conditions with their paths, and
    // "./internal" denied with null. A change here needs the same change there, or tests that
    // expect a pass will report drift.
    write("pkg/package.json",
          R"({"name": "pkg", "exports": {".": {"import": "./dist/index.js", "types": "./dist/index.d.ts"},
              "./internal": null}})");
    write("pkg/src/index.ts", "export const a = 1;\nexport interface Shape { x: number }\n");
  }
  // remove_all deletes symbolic links themselves and does not follow them, so links that point
  // elsewhere do no harm to their targets.
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& path, std::string_view content) {
    fs::create_directories((root_ / path).parent_path());
    // Opening truncates, so a second write to the same path replaces the content. The stream is a
    // temporary that is closed at the end of this statement, which puts the bytes in the file
    // before the check reads it.
    std::ofstream(root_ / path, std::ios::binary) << content;
  }
  void link(const std::string& path, const std::string& target) {
    fs::create_directories((root_ / path).parent_path());
    // The target is stored as written, not resolved, and a relative one counts from the link's own
    // directory: "../lib/real.ts" in pkg/src leads to pkg/lib/real.ts. An existing path at the
    // link's place makes this throw.
    fs::create_symlink(target, root_ / path);
  }

  // Both conditions name the same source, so the verification scans one file and uses its lists
  // unmerged. `runtime` is pasted in as JSON text and must carry its own brackets and quotes.
  static std::string entry(std::string_view source = "pkg/src/index.ts", std::string_view runtime = R"(["a"])") {
    return std::string(R"({"packageManifestPath": "pkg/package.json", "packageName": "pkg", "exportKey": ".",
        "exportConditions": [{"condition": "import", "path": "./dist/index.js", "sourcePath": ")") +
           std::string(source) + R"("}, {"condition": "types", "path": "./dist/index.d.ts", "sourcePath": ")" +
           std::string(source) + R"("}], "deniedExportKeys": ["./internal"], "runtimeExports": )" +
           std::string(runtime) + R"(, "typeExports": ["Shape"]})";
  }
  // `entries` is the inside of the JSON list, so several entries are joined with commas by the
  // caller. The contract option is left empty, which selects the "public_api_surfaces" that the
  // text declares.
  std::pair<json::Value, int> verify(const std::string& entries, int64_t budget = maxAggregateScanBytes) {
    return VerifyWithScanBudget(
        parse(R"({"schemaVersion": 1, "machineContract": "public_api_surfaces", "entries": [)" + entries + "]}"),
        Options{"", root_.string()}, budget);
  }
  std::string failureOf(const std::string& entries) {
    // Only for runs expected to throw: drift that is merely reported goes into the result, which
    // is dropped here.
    return errors::MessageOf([&] { verify(entries); });
  }

  fs::path root_;
};

TEST_F(Repo, ConsistentPackagePasses) {
  auto [result, exitCode] = verify(entry());
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(compact(result.AsObject().at("failures")), "[]");
  EXPECT_EQ(compact(result.AsObject().at("entryCount")), "1");
  EXPECT_EQ(result.AsObject().at("nonClaims").AsList().size(), 5u);
}

TEST_F(Repo, MismatchesAreSortedFailures) {
  // Departs from the entry in four ways: another path for "import", no "types", no null for
  // "./internal", and an undeclared "./extra".
  write("pkg/package.json", R"({"name": "pkg", "exports": {".": {"import": "./dist/other.js"}, "./extra": "./x.js"}})");
  write("pkg/src/index.ts", "export const b = 1;\nexport interface Shape { x: number }\n");
  std::string other = entry("pkg/src/missing.ts", "[]");
  // The 16 characters replaced are exactly `"exportKey": "."`. The new key gives this entry its
  // own identity, so it is not taken for a duplicate and goes on to its missing source.
  other.replace(other.find(R"("exportKey": ".")"), 16, R"("exportKey": "./m")");
  auto [result, exitCode] = verify(entry() + "," + entry() + "," + other);
  EXPECT_EQ(exitCode, 1);
  // The repeated entry adds one line and is then skipped. The missing source is a failure rather
  // than a thrown error, and the entry is compared with empty lists: Shape is missing, while its
  // empty runtime list agrees. Since exports[./m] is absent, that entry stops before its denied
  // keys, so the "./internal" line appears once. In byte order the space after "pkg" sorts before
  // the colon, which puts the package lines ahead of the "pkg:" lines.
  EXPECT_EQ(compact(result.AsObject().at("failures")),
            R"(["duplicate TypeScript public API manifest entry pkg:.",)"
            R"("pkg exports[.] conditions drift: missing=[types] extra=[]",)"
            R"("pkg exports[.].import must be ./dist/index.js",)"
            R"("pkg exports[.].types must be ./dist/index.d.ts",)"
            R"("pkg package.json export keys drift: missing=[./internal, ./m] extra=[./extra]",)"
            R"("pkg package.json exports[./internal] must be denied with null",)"
            R"("pkg package.json missing exports[./m]",)"
            R"("pkg:. runtime exports drift: missing=[a] extra=[b]",)"
            R"("pkg:./m source does not exist: pkg/src/missing.ts",)"
            R"("pkg:./m type exports drift: missing=[Shape] extra=[]"])");
}

// The failures of undenied keys are sorted by their whole texts among the others
// ("[./a] must" before "[./a]] must", "[./a-b]" before "[./a]"), and the
// streamed result is the same bytes as the value.
TEST_F(Repo, UndeniedKeysSortByTheirTexts) {
  // Here "./a" exists with a path instead of null and the other denied keys are absent. Both cases
  // count as not denied.
  write("pkg/package.json", R"({"name": "pkg", "exports": {".": {"import": "./dist/index.js",
      "types": "./dist/index.d.ts"}, "./a": "./a.js", "./z": "./z.js"}})");
  std::string denying = entry();
  // Replaces the 14 characters of `["./internal"]`. The new list has to be in strict byte order
  // itself, or admission would refuse the manifest before a failure is made.
  denying.replace(denying.find(R"(["./internal"])"), 14, R"(["./a", "./a-b", "./a]", "./a~", "./internal"])");
  const std::string manifest =
      R"({"schemaVersion": 1, "machineContract": "public_api_surfaces", "entries": [)" + denying + "]}";
  auto [result, exitCode] = verify(denying);
  EXPECT_EQ(exitCode, 1);
  std::vector<std::string> failures;
  for (const json::Value& f : result.AsObject().at("failures").AsList()) failures.push_back(f.AsString());
  // The closing bracket takes part in the order: '-' is 0x2D and ']' is 0x5D, so the line for
  // "./a-b" precedes the one for "./a", although the keys sort the other way round. In the drift
  // line "./a" is absent because the package does hold that key, whatever its value.
  EXPECT_EQ(failures, (std::vector<std::string>{
                          "pkg package.json export keys drift: missing=[./a-b, ./a], ./a~, ./internal] extra=[./z]",
                          "pkg package.json exports[./a-b] must be denied with null",
                          "pkg package.json exports[./a] must be denied with null",
                          "pkg package.json exports[./a]] must be denied with null",
                          "pkg package.json exports[./a~] must be denied with null",
                          "pkg package.json exports[./internal] must be denied with null",
                      }));
  for (const char* layout : {"pretty", "compact"}) {
    std::string streamed;
    // The manifest is parsed anew for each layout because Write takes it and uses it up. The
    // pieces are joined before comparing, so where one piece ends and the next begins is left
    // open.
    EXPECT_EQ(Write(parse(manifest), Options{"", root_.string()}, layout,
                    [&](std::string_view piece) { streamed.append(piece); }),
              exitCode);
    EXPECT_EQ(streamed, stablejson::MarshalLayout(result, layout)) << layout;
  }
}

// Names read from the checkout reach standard output, so a secret-shaped name in
// a source or in package.json is shown in the kernel's redacted form.
TEST_F(Repo, SecretShapedRepositoryNamesAreRedactedInDrift) {
  const std::string token = "ghp_" + std::string(36, 'a');
  // The token is planted in four places: as a condition name, as an export key, and below as a
  // runtime name and a type name. Each of the four drift lists therefore has one extra name. The
  // null value does not hide the export key, since keys are compared without regard to their
  // values.
  write("pkg/package.json", R"({"name": "pkg", "exports": {".": {"import": "./dist/index.js",
      "types": "./dist/index.d.ts", ")" +
                                token + R"(": "./t.js"}, "./internal": null, "./)" + token + R"(": null}})");
  write("pkg/src/index.ts", "export const a = 1, " + token + " = 2;\nexport interface Shape { x: number }\n" +
                                "export type " + token + " = string;\n");
  auto [result, exitCode] = verify(entry());
  EXPECT_EQ(exitCode, 1);
  const std::string shown = compact(result.AsObject().at("failures"));
  EXPECT_EQ(shown, R"(["pkg exports[.] conditions drift: missing=[] extra=[<redacted-diagnostic-value>]",)"
                   R"("pkg package.json export keys drift: missing=[] extra=[<redacted-diagnostic-value>]",)"
                   R"("pkg:. runtime exports drift: missing=[] extra=[<redacted-diagnostic-value>]",)"
                   R"("pkg:. type exports drift: missing=[] extra=[<redacted-diagnostic-value>]"])");
  // States the purpose separately from the exact text above, so it still guards against a leak if
  // the expected wording is edited.
  EXPECT_EQ(shown.find("ghp_"), std::string::npos);
}

TEST_F(Repo, LinksAreFollowedOnlyInsideThePackage) {
  write("pkg/lib/real.ts", "export const a = 1;\nexport interface Shape { x: number }\n");
  link("pkg/src/alias.ts", "../lib/real.ts");
  EXPECT_EQ(verify(entry("pkg/src/alias.ts")).second, 0);

  // The target lies inside the repository but outside pkg. The package directory is the boundary
  // for its sources, even though the message speaks of the repo root.
  write("other/outside.ts", "export const a = 1;\n");
  link("pkg/escape.ts", "../other/outside.ts");
  EXPECT_EQ(failureOf(entry("pkg/escape.ts")), "pkg:. source must resolve inside repo root");
  // Refused for being absolute, although its target is a valid source within the same package.
  link("pkg/absolute.ts", (root_ / "pkg/lib/real.ts").string());
  EXPECT_EQ(failureOf(entry("pkg/absolute.ts")),
            "pkg:. source uses an absolute symlink target; use a relative in-root symlink");
  // The link's own name ends in ".ts" and passes admission; the extension is tested again on the
  // resolved file, which catches the ".js" target.
  write("pkg/lib/plain.js", "export const a = 1;\n");
  link("pkg/src/js.ts", "../lib/plain.js");
  EXPECT_EQ(failureOf(entry("pkg/src/js.ts")),
            "pkg:. source canonical target must identify a non-JSX TypeScript source (.ts, .mts, or .cts)");
}

TEST_F(Repo, LinkChainsStopAfter255Traversals) {
  // link0 -> link1 -> ... -> link{n-1} -> real.ts, all in one directory.
  auto chain = [&](const std::string& dir, int n) {
    write(dir + "/real.ts", "export const a = 1;\nexport interface Shape { x: number }\n");
    // Each link points to the next and the last one to the real file, so n links cost n
    // traversals. With n = 3: link0, link1, link2, real.ts.
    for (int i = 0; i < n; ++i) {
      link(dir + "/link" + std::to_string(i) + ".ts", i + 1 < n ? "link" + std::to_string(i + 1) + ".ts" : "real.ts");
    }
  };
  // 255 traversals are the most that is admitted, and the 256-link chain below is the first to
  // fail, so the two runs fix both sides of the limit.
  chain("pkg/ok", 255);
  EXPECT_EQ(verify(entry("pkg/ok/link0.ts")).second, 0);
  chain("pkg/long", 256);
  EXPECT_EQ(failureOf(entry("pkg/long/link0.ts")), "pkg:. source contains too many symlink traversals");
}

TEST_F(Repo, OnlyRegularFilesAreOpened) {
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here. The
  // time bound further down checks that the refusal comes without such a wait.
  ASSERT_EQ(mkfifo((root_ / "pkg/src/pipe.ts").c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failureOf(entry("pkg/src/pipe.ts")), "pkg:. source must identify a regular file");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // A directory may also carry a ".ts" name and so pass the manifest's extension check; it is
  // refused by its file type.
  fs::create_directories(root_ / "pkg/src/dir.ts");
  EXPECT_EQ(failureOf(entry("pkg/src/dir.ts")), "pkg:. source must identify a regular file");
}

TEST_F(Repo, ByteLimitsAndBudget) {
  // The spaces and the line feed add up to exactly 8388608 bytes, the largest size admitted. One
  // byte more, as written below, throws.
  write("pkg/src/big.ts", std::string(maxSourceFileBytes - 1, ' ') + "\n");
  auto [result, exitCode] = verify(entry("pkg/src/big.ts", "[]"));
  // The missing Shape is the sign that the file was read and scanned instead of refused.
  EXPECT_NE(compact(result).find("type exports drift"), std::string::npos);  // read whole, exports nothing
  write("pkg/src/big.ts", std::string(maxSourceFileBytes + 1, ' '));
  EXPECT_EQ(failureOf(entry("pkg/src/big.ts")), "pkg:. source exceeds the 8 MiB file limit");
  // Package manifests are read before sources, so this limit is reported without the entry's
  // source being opened.
  write("pkg/package.json", std::string(maxPackageManifestBytes + 1, ' '));
  EXPECT_EQ(failureOf(entry()), "TypeScript public API package manifest exceeds the 256 KiB file limit");

  // Starts over from the default repository, since the oversized package.json would stop each
  // later run.
  SetUp();
  const int64_t manifestSize = static_cast<int64_t>(fs::file_size(root_ / "pkg/package.json"));
  write("pkg/src/empty.ts", "");
  // The budget equals the size of package.json, so nothing remains for the source. An empty file
  // needs nothing and is still admitted; the exit code is 1 only because Shape is not exported.
  EXPECT_EQ(verify(entry("pkg/src/empty.ts", "[]"), manifestSize).second, 1);  // no budget left, still read
  // Ten bytes remain after package.json, fewer than the 20 of the first line of index.ts, so the
  // shared budget runs out although both files are far below their own limits.
  EXPECT_EQ(
      errors::MessageOf([&] { verify(entry(), manifestSize + 10); }),
      "TypeScript public API scan exceeds the " + byteLimitLabel(manifestSize + 10) + " aggregate file-read limit");
}

TEST_F(Repo, ManifestAndSourceContentErrors) {
  // The byte 0xFF cannot occur in UTF-8, so the source is refused even though the byte sits inside
  // a string literal.
  write("pkg/src/bad.ts", "const s = '\xff';\n");
  EXPECT_EQ(failureOf(entry("pkg/src/bad.ts")), "TypeScript public API source is not valid UTF-8");
  write("pkg/package.json", "");
  // rfind with position 0 returns 0 only when the message starts with the given prefix. The rest
  // of the text is left open.
  EXPECT_EQ(failureOf(entry()).rfind("pkg/package.json: ", 0), 0u);
  write("pkg/package.json", "[]");
  EXPECT_EQ(failureOf(entry()), "pkg/package.json must contain a JSON object");
  // Neither package has an exports object, yet the name clash is what is reported: names are
  // compared while the packages are loaded, before export maps are examined. The message lists the
  // paths in the order of the entries.
  write("pkg/package.json", R"({"name": "pkg"})");
  write("lib/package.json", R"({"name": "pkg"})");
  std::string lib = entry();
  lib.replace(lib.find("pkg/package.json"), 16, "lib/package.json");
  EXPECT_EQ(failureOf(entry() + "," + lib),
            "duplicate referenced package name pkg in pkg/package.json and lib/package.json");
}

TEST_F(Repo, NoDescriptorIsLeft) {
  // The count includes ".", ".." and the descriptor opendir itself uses. That surplus is the same
  // in both counts and cancels out. It reads /proc, so it needs Linux.
  auto openDescriptors = [] {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (readdir(d) != nullptr) ++n;
    closedir(d);
    return n;
  };
  const int before = openDescriptors();
  // Each round leaves the check in a different way: a pass, a source in a directory that does not
  // exist, and a source path that climbs above the root. One descriptor lost per round would raise
  // the count by 50.
  for (int i = 0; i < 50; ++i) {
    verify(entry());
    failureOf(entry("pkg/src/missing/deeper.ts"));
    failureOf(entry("../x.ts"));
  }
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace corvane::publicapi
