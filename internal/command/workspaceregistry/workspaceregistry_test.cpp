/*
 * Runs workspace documents through Build and Write and compares exact messages, record fields and
 * output bytes; the tokeniser and the case-insensitive order are called directly. The workspace
 * tests start from passing(), a document that breaks no rule, and change it by with() or by direct
 * assignment, so a failure comes from the change. errorOf() gives the message of a refused
 * document, failures() the texts of an admitted one. productWorkspace() generates large documents
 * whose failure counts follow from its arguments, for the tests of key order, size and search.
 * Streamed pieces are joined and compared with the marshalled record.
 */
#include "internal/command/workspaceregistry/workspaceregistry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "internal/command/workspaceregistry/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::workspaceregistry {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 24); }

// A workspace of two packages, a root with two scripts, and every policy.
json::Value passing() {
  // Several values are chosen to sit just inside a rule. The exact command " bun run build " has
  // outer blanks that the script lacks and still matches; the exact "test" gives no command, so
  // its presence is enough; left-pad lies outside the "@ws/" prefix, so its version 1.0.0 is no
  // failure. Many expected texts and counts below rest on this document, so an edit here shifts
  // them.
  return decode(R"({
    "schemaVersion": 1,
    "knownPackageNames": ["@ws/web", "@ws/core"],
    "root": {"name": "demo", "scripts": [
        {"name": "test", "command": "bun run --filter @ws/core test"},
        {"name": "build", "command": "bun run build"}],
      "dependencyRefs": [{"field": "devDependencies", "name": "@ws/core", "version": "workspace:*"}]},
    "packages": [
      {"name": "@ws/web", "dirName": "web", "scripts": [{"name": "test", "command": "tool --self @ws/web --dep '@ws/core'"}],
       "dependencyRefs": [{"field": "dependencies", "name": "@ws/core", "version": "workspace:*"},
                          {"field": "dependencies", "name": "left-pad", "version": "1.0.0"}]},
      {"name": "@ws/core", "dirName": "core", "scripts": [{"name": "test", "command": "tool --self @ws/core"}]}],
    "scriptPolicy": {"admittedRootScriptNames": ["build", "test"], "requiredRootScriptNames": ["test"],
      "exactRootScripts": [{"name": "build", "command": " bun run build "}, {"name": "test"}],
      "requiredPackageScriptNames": ["test"], "selfTargetOptionNames": ["--self"],
      "targetNamePrefixes": ["@ws/"], "targetOptionNames": ["--dep", "--filter"]},
    "dependencyPolicy": {"internalNamePrefixes": ["@ws/"], "workspaceVersion": "workspace:*",
      "internalDependencyLabel": "internal"},
    "lockfilePolicy": {"lockfileText": "{\"workspaces\": {\"\": {\"name\": \"demo\"}, \"packages/web\": {}, \"packages/core\": {}}, \"packages\": {\"@ws/web\": [\"@ws/web@workspace:packages/web\"], \"@ws/core\": [\"@ws/core@workspace:packages/core\"]}}",
      "expectedSnippets": [{"snippet": "\"workspaces\"", "failureMessage": "bun.lock lacks workspaces"}]},
    "nonClaims": ["Caller read the manifests.", "Caller read the manifests."]})");
}

// Sets a member along a slash-separated path ("scriptPolicy/targetOptionNames");
// "<absent>" removes it. List items are addressed by index.
json::Value with(json::Value v, std::string_view path, std::string_view value) {
  // Points into the by-value parameter, so the caller's document keeps its old content and one
  // base can serve many edits.
  json::Value* at = &v;
  while (path.find('/') != std::string_view::npos) {
    const std::string_view step = path.substr(0, path.find('/'));
    // Steps before the last must already exist. For "root/scripts/0" this follows "root" and then
    // "scripts", and leaves "0" as the step to be set.
    at = at->IsList() ? &at->AsList()[std::stoul(std::string(step))] : at->Find(step);
    path = path.substr(path.find('/') + 1);
  }
  // Removal works for object members only: a list item takes this branch first, where the value is
  // decoded as JSON text, so an item can be replaced but not dropped.
  if (at->IsList()) {
    at->AsList()[std::stoul(std::string(path))] = decode(value);
  } else if (value == "<absent>") {
    at->AsObject().erase(path);
  } else {
    // The value is JSON text, so a string needs its own quotes, as in R"("a/b")". A member that is
    // not there yet is added, which is how the unsupported field "extra" gets in.
    at->AsObject()[path] = decode(value);
  }
  return v;
}

std::string errorOf(const json::Value& v) {
  // Build takes its document by value, so v is copied and the caller can go on using it.
  return errors::MessageOf([&] { Build(v); });
}

TEST(ShellLikeTokens, SplitsLikeAShell) {
  struct Case {
    std::string command;
    std::vector<std::string> tokens;
  };
  // Quoted and bare pieces that touch join into one token, so x'y'"z" gives xyz. The backslash
  // survives in 'a\b' but is dropped in "a\"b", where it escapes the quote. An unclosed quote runs
  // to the end, blanks included. Literals are split after \xa0, \x80 and \xff because a hex escape
  // takes in hex digits that follow: "\xffb" would read b as part of the number.
  const Case cases[] = {
      {"a  b\tc", {"a", "b", "c"}},
      {"--dep \"@ws/a b\"", {"--dep", "@ws/a b"}},
      {"--dep=@ws/a", {"--dep=@ws/a"}},
      {"x'y'\"z\"", {"xyz"}},
      {"'a\\b'", {"a\\b"}},
      {"\"a\\\"b\"", {"a\"b"}},
      {"a\\ b", {"a b"}},
      {"--dep '@ws/open rest", {"--dep", "@ws/open rest"}},
      {"end\\", {"end\\"}},
      {"\xc2\xa0"
       "a\xe3\x80\x80"
       "b",
       {"a", "b"}},  // no-break space and ideographic space
      {"''", {}},
      {"", {}},
      {"a\xff"
       "b",
       {"a\xff"
        "b"}},
  };
  for (const Case& c : cases) EXPECT_THAT(ShellLikeTokens(c.command), ElementsAreArray(c.tokens)) << c.command;
}

TEST(JSLocaleLess, LowerCaseFirstThenBytes) {
  // By bytes alone "B" (0x42) would come before "a" (0x61); comparing the lower-case forms first
  // turns that round.
  EXPECT_TRUE(jsLocaleLess("a", "B"));
  EXPECT_FALSE(jsLocaleLess("B", "a"));
  EXPECT_TRUE(jsLocaleLess("A", "a"));  // equal lower case: the upper-case letter's byte is smaller
  EXPECT_FALSE(jsLocaleLess("a", "A"));
  EXPECT_TRUE(jsLocaleLess("\xc3\xa9x", "\xc3\x89y"));   // "éx" before "Éy": both lower-case to é
  EXPECT_FALSE(jsLocaleLess("\xc3\x89t\xc3\xa9", "z"));  // the lower case bytes of É (0xc3) follow z
}

TEST(WorkspaceRegistryAdmission, FirstFailingCheckWins) {
  struct Case {
    std::string path, value, message;
  };
  // Each case breaks one part of passing(), and the whole message is compared, so the label in
  // front of it is checked too. " a " repeats "a" because names are trimmed before the uniqueness
  // check. The root script renamed to "build" collides with the second script of passing(). Both
  // 1.0 and "1" are refused as schemaVersion, which must be the integer 1.
  const Case cases[] = {
      {"extra", "1", "workspace registry admission input has unsupported field(s): extra"},
      {"schemaVersion", "1.0", "workspace registry admission input schemaVersion must be 1"},
      {"schemaVersion", R"("1")", "workspace registry admission input schemaVersion must be 1"},
      {"knownPackageNames", "[]", "known package name must not be empty"},
      {"knownPackageNames", R"(["a", " a "])", "known package name must be unique: a"},
      {"root", "null", "workspace registry root must be an object"},
      {"root/scripts", "<absent>", "root script must be an array"},
      {"root/name", "null", "workspace root name must be non-empty text"},
      {"root/scripts/0", R"({"name":"t","command":"a\nb"})",
       "root script command must be single-line package script text"},
      {"root/scripts/0", R"({"name":"build","command":"x"})", "root script name must be unique: build"},
      {"root/dependencyRefs", "{}", "workspace dependency refs must be an array"},
      {"root/dependencyRefs/0", R"({"field":"f","name":"n"})", "workspace dependency version must be non-empty text"},
      {"packages", "null", "workspace packages must be an array"},
      {"packages/0", "1", "workspace package facts must be an object"},
      {"packages/0/dirName", R"("a/b")", "workspace package @ws/web dirName must be one path segment"},
      {"packages/0/dirName", R"("..")", "workspace package @ws/web dirName must be one path segment"},
      {"packages/0/name", R"("@ws/core")", "workspace package name must be unique: @ws/core"},
      {"packages/0/scripts/0", R"({"name":"t"})", "@ws/web script command must be non-empty text"},
      {"scriptPolicy", "<absent>", "workspace registry scriptPolicy must be an object"},
      {"scriptPolicy/selfTargetOptionNames", "[]", "workspace script self target option must not be empty"},
      {"scriptPolicy/targetOptionNames", "<absent>", "workspace script target option must be an array"},
      {"scriptPolicy/exactRootScripts/1", R"({"name":"test","command":null})",
       "exact root script command must be non-empty text"},
      {"dependencyPolicy", "[]", "workspace registry dependencyPolicy must be an object"},
      {"dependencyPolicy/internalDependencyLabel", "null",
       "workspace internal dependency label must be non-empty text"},
      {"lockfilePolicy/expectedSnippets", "1", "workspace lockfile expected snippets must be an array"},
      {"lockfilePolicy/lockfileText", R"("  ")", "workspace lockfile text must be non-empty text"},
      {"nonClaims", "null", "workspace registry nonClaims must be an array"},
      {"root/scripts/0/command", R"("curl -H 'Authorization: Bearer abcdefghijklmnop'")",
       "root script command must not contain secret-like values"},
  };
  // Every case edits a new passing() document, so the edits do not add up.
  for (const Case& c : cases) EXPECT_EQ(errorOf(with(passing(), c.path, c.value)), c.message) << c.path;
}

// Returns the texts in the record's own order, which is by failure number. A rule's diagnostics
// are instead sorted by key as text, and the two differ from failure.1000 on.
std::vector<std::string> failures(const report::Record& r) {
  std::vector<std::string> out;
  for (const report::Diagnostic& d : r.Diagnostics) out.push_back(d.Value.AsString());
  return out;
}

TEST(WorkspaceRegistry, PassingFactsAndRuleOrder) {
  auto [record, exitCode] = Build(passing());
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(record.State, report::RecordState::passed);
  EXPECT_THAT(failures(record), ElementsAre());
  std::vector<std::string> ids;
  for (const report::RuleResult& r : record.RuleResults) ids.push_back(r.RuleID);
  // The rules come sorted by id, not in the order their failures are listed. Other tests rely on
  // these positions: 0 is the lockfile rule, 1 the dependencies and 2 the known package facts.
  EXPECT_THAT(ids,
              ElementsAre("tessal.workspace-registry.bun-lockfile", "tessal.workspace-registry.dependencies",
                          "tessal.workspace-registry.known-package-facts", "tessal.workspace-registry.package-scripts",
                          "tessal.workspace-registry.root-scripts", "tessal.workspace-registry.script-targets"));
  // ASSERT, not EXPECT, because the next line reads index 5 and must not run on a shorter list.
  ASSERT_EQ(record.NonClaims.size(), 6u);
  EXPECT_EQ(record.NonClaims[5].AsString(), "Caller read the manifests.");
  // 2 known + 2 packages; 2 root + 1 required + 2 exact; 2x1; 4 scripts; 2 internal refs; 1 + 1 + 4.
  EXPECT_EQ(record.Summary.at("checkedItemCount").AsInteger(), 4 + 5 + 2 + 4 + 2 + 6);
}

TEST(WorkspaceRegistry, SkipsAbsentPolicies) {
  // One policy is null and the other is removed, so both ways of leaving a policy out are covered.
  json::Value doc = with(with(passing(), "dependencyPolicy", "null"), "lockfilePolicy", "<absent>");
  auto [record, exitCode] = Build(doc);
  EXPECT_EQ(exitCode, 0);
  // Positions 0 and 1 are the lockfile and dependency rules, whose policies were just taken away;
  // they stay in the record as skipped instead of vanishing from it.
  for (const report::RuleResult& r : {record.RuleResults[0], record.RuleResults[1]}) {
    EXPECT_EQ(r.Status, "skipped");
    EXPECT_EQ(r.Message, "skipped");
    EXPECT_EQ(r.Diagnostics[0].Key, "checkedItemCount");
  }
  EXPECT_FALSE(record.Summary.at("dependencyPolicyEnabled").AsBool());
}

TEST(WorkspaceRegistry, FindsEveryDrift) {
  struct Case {
    std::string name;
    // Pairs of path and JSON text for with(), applied in order to one document.
    std::vector<std::pair<std::string, std::string>> edits;
    // The complete list in order, so an extra failure breaks the case as much as a lost one. A
    // text is listed once even if two sources give it: snippets a1 and a2 share a message and
    // yield one entry.
    std::vector<std::string> failures;
  };
  // In the case of a package script with other targets, --self names @ws/core inside @ws/web and
  // fails; @ws/nope is passed twice but gives one failure; --dep=@ws/x is a single token that
  // equals no option name, and ./path lacks the "@ws/" prefix, so neither is reported. In the
  // first case, moving @ws/web to folder "core" loses its package entry, because the lockfile text
  // pairs it with packages/web, while the entry for packages/core is still found. An empty list of
  // admitted names admits none; an absent one turns the check off.
  const Case cases[] = {
      {"unknown and missing packages, repeated folders",
       {{"knownPackageNames", R"(["@ws/core", "@ws/gone"])"}, {"packages/0/dirName", R"("core")"}},
       {"known package missing package facts: @ws/gone", "package facts include unknown package: @ws/web",
        "workspace package dirName must be unique: core", "@ws/web self package is not in known package names: @ws/web",
        "bun.lock missing package entry for @ws/web"}},
      {"admitted root names given empty",
       {{"scriptPolicy/admittedRootScriptNames", "[]"}},
       {"root package.json has unexpected script build", "root package.json has unexpected script test"}},
      {"admitted root names absent", {{"scriptPolicy/admittedRootScriptNames", "<absent>"}}, {}},
      {"drifted and missing root scripts",
       {{"scriptPolicy/exactRootScripts", R"([{"name":"build","command":"bun  run build"},{"name":"lint"}])"},
        {"scriptPolicy/requiredRootScriptNames", R"(["ci","test"])"}},
       {"root package.json missing required script ci", "root package.json script build command drifted",
        "root package.json missing exact script lint"}},
      {"package misses a required script",
       {{"scriptPolicy/requiredPackageScriptNames", R"(["lint","test"])"}},
       {"@ws/core missing required script lint", "@ws/web missing required script lint"}},
      {"package script targets another package",
       {{"packages/0/scripts/0/command",
         R"("tool --self @ws/core --dep @ws/nope --filter @ws/nope --dep=@ws/x --dep ./path")"}},
       {"@ws/web script test --self must target itself, not @ws/core",
        "@ws/web script test targets missing package @ws/nope"}},
      {"root script targets a missing package",
       {{"root/scripts/0/command", R"("tool --self @ws/ghost --filter @ws/core")"}},
       {"root package.json script test targets missing package @ws/ghost"}},
      {"stale and non-workspace dependencies",
       {{"root/dependencyRefs",
         R"([{"field":"d","name":"@ws/old","version":"workspace:*"},{"field":"d","name":"@ws/core","version":"^1"}])"}},
       {"root package.json has stale workspace dependency @ws/old",
        "root package.json has non-workspace internal dependency @ws/core"}},
      {"root without a name and a missing snippet",
       {{"root/name", "<absent>"}, {"lockfilePolicy/expectedSnippets/0/snippet", R"("\"lockfileVersion\"")"}},
       {"package.json must declare a string name before lockfile verification", "bun.lock lacks workspaces"}},
      {"repeated texts of different sources are shown once",
       {{"knownPackageNames", R"(["@ws/core"])"},
        {"lockfilePolicy/expectedSnippets",
         R"([{"snippet":"a1","failureMessage":"bun.lock lacks workspaces"},
             {"snippet":"a2","failureMessage":"bun.lock lacks workspaces"},
             {"snippet":"a3","failureMessage":"bun.lock missing package entry for @ws/web"}])"}},
       {"package facts include unknown package: @ws/web", "@ws/web self package is not in known package names: @ws/web",
        "bun.lock lacks workspaces", "bun.lock missing package entry for @ws/web"}},
  };
  for (const Case& c : cases) {
    json::Value doc = passing();
    for (const auto& [path, value] : c.edits) doc = with(doc, path, value);
    // Build gets a copy, since doc is still needed for Write below.
    auto [record, exitCode] = Build(doc);
    EXPECT_THAT(failures(record), ElementsAreArray(c.failures)) << c.name;
    EXPECT_EQ(exitCode, c.failures.empty() ? 0 : 1) << c.name;
    // The summary counts the failures as shown, after repeated texts have been dropped.
    EXPECT_EQ(record.Summary.at("failureCount").AsInteger(), static_cast<int64_t>(c.failures.size())) << c.name;
    std::string streamed;
    // Last use of doc, which Write takes over; the next case builds its own.
    EXPECT_EQ(Write(std::move(doc), "pretty", [&](std::string_view piece) { streamed.append(piece); }), exitCode);
    EXPECT_EQ(streamed, stablejson::MarshalLayout(record.JSONValue(), stablejson::kLayoutPretty)) << c.name;
  }
}

// A script token is shown after quote and escape removal; a token that only then
// reads as a secret must not reach the failure text.
TEST(WorkspaceRegistry, SecretLikeTokensAreNotEchoed) {
  struct Case {
    std::string command, shown;
  };
  // In the first three commands a quote splits the telling word, so the raw text does not show it:
  // @ws/tok"en=abc123" reads as @ws/token=abc123 only once the quotes are gone. The last one joins
  // to @ws/token, which has no value after it and is shown as it is.
  const Case cases[] = {
      {R"(tool --dep @ws/tok"en=abc123")", "<redacted-script-token>"},
      {R"(tool --dep @ws/pass'word'=hunter2)", "<redacted-script-token>"},
      {R"(tool --dep "@ws/-----BEGIN RSA PRIV"'ATE KEY-----')", "<redacted-script-token>"},
      {R"(tool --dep @ws/to"ke"n)", "@ws/token"},
  };
  for (const Case& c : cases) {
    json::Value doc = passing();
    // Set directly instead of through with(), which would need the command's quotes escaped as
    // JSON.
    doc.Find("root")->Find("scripts")->AsList()[0].AsObject()["command"] = json::Value(c.command);
    auto [record, exitCode] = Build(doc);
    EXPECT_EQ(exitCode, 1) << c.command;
    // Redaction changes the text shown, not the verdict: the token still counts as a target that
    // is not a known package.
    EXPECT_THAT(failures(record), ElementsAre("root package.json script test targets missing package " + c.shown))
        << c.command;
  }
}

TEST(WorkspaceRegistry, ThousandFailuresKeepTheirKeyOrder) {
  std::string known = "[";
  // Numbers from 10000 to 11000 all have five digits, so the names sort as text in the same order
  // as by number.
  for (int i = 0; i < 1001; ++i) known += std::string(i ? "," : "") + "\"k" + std::to_string(10000 + i) + "\"";
  known += "]";
  json::Value doc = with(with(passing(), "knownPackageNames", known), "lockfilePolicy", "null");
  auto [record, exitCode] = Build(doc);
  const report::RuleResult& facts = record.RuleResults[2];
  // 1001 known names have no package facts, and the two packages of passing() are not among the
  // known names: 1001 + 2 = 1003.
  EXPECT_EQ(facts.Message, "1003 workspace registry issue(s) found");
  // failure.1000 sorts between failure.100 and failure.101.
  std::vector<std::string> keys;
  for (const report::Diagnostic& d : facts.Diagnostics) keys.push_back(d.Key);
  const auto at100 = std::find(keys.begin(), keys.end(), "failure.100");
  ASSERT_NE(at100, keys.end());
  EXPECT_EQ(*(at100 + 1), "failure.1000");
  // The record numbers its failures itself and keeps them by number, so index 100 holds
  // failure.101 where the rule has failure.1000.
  EXPECT_EQ(record.Diagnostics[100].Key, "failure.101");
  // The record takes over the rule's failures in the rule's key order and numbers them afresh. Its
  // failure.101 therefore carries the text of the rule's failure.1000, the entry right after
  // failure.100.
  EXPECT_EQ(record.Diagnostics[100].Value.AsString(), facts.Diagnostics[at100 - keys.begin() + 1].Value.AsString());
}

// A workspace of `packages` packages named `name` and a number, and `required`
// required script names `script` and a number; each package holds the first
// `held` of them, so it lacks the others. The lockfile rule, which knows none of
// the packages, fails for each package too.
json::Value productWorkspace(int packages, int required, int held, const std::string& name = "@ws/p",
                             const std::string& script = "s") {
  // The rule for package scripts yields packages * (required - held) failures. Names count from
  // 10000 to keep one width, so that text order and number order agree.
  json::List known, facts, requiredNames;
  for (int j = 0; j < required; ++j) requiredNames.push_back(json::Value(script + std::to_string(10000 + j)));
  for (int i = 0; i < packages; ++i) {
    const std::string pkg = name + std::to_string(10000 + i);
    json::List scripts;
    for (int j = 0; j < held; ++j) {
      // held must not exceed required, as the script names are read from requiredNames. Each
      // command targets its own package, so a script that is held adds no target failure.
      scripts.push_back(json::Object{{"name", requiredNames[j]}, {"command", json::Value("tool --self " + pkg)}});
    }
    known.push_back(json::Value(pkg));
    facts.push_back(json::Object{{"name", json::Value(pkg)},
                                 {"dirName", json::Value("d" + std::to_string(i))},
                                 {"scripts", std::move(scripts)}});
  }
  // The rest of passing() stays. Its lockfile text has neither the workspace nor the package entry
  // of these packages, which makes two failures for each, and its root still refers to @ws/core,
  // which is no longer known.
  json::Value doc = passing();
  doc.AsObject()["knownPackageNames"] = std::move(known);
  doc.AsObject()["packages"] = std::move(facts);
  // Moved only here, after the loop above has copied the names it needs out of the list.
  doc.AsObject()["scriptPolicy"].AsObject()["requiredPackageScriptNames"] = std::move(requiredNames);
  return doc;
}

TEST(WorkspaceRegistry, WorkedOutSizeEqualsThePrettyRecord) {
  struct Case {
    const char* name;
    json::Value doc;
  };
  // The products sit at the points where a key gains a digit: 3 * 333 = 999 is the last count with
  // three digits, 4 * 250 = 1000 the first with four, 7 * (150 - 7) = 1001 is one past it, and 2 *
  // 5000 = 10000 needs five. An error of one in the key widths shows up at these counts. The names
  // with quotes, control characters and non-ASCII text test lengths that escaping changes.
  const Case cases[] = {
      {"no failures", passing()},
      {"every script held", productWorkspace(40, 30, 30)},
      {"no required scripts", productWorkspace(5, 0, 0)},
      // 990 missing scripts and 20 lockfile failures besides: the record's keys
      // take four digits while the rule's stay at three.
      {"record keys cross four digits", productWorkspace(10, 100, 1)},
      {"rule keys at 999", productWorkspace(3, 333, 0)},
      {"rule keys at 1000", productWorkspace(4, 250, 0)},
      {"rule keys at 1001", productWorkspace(7, 150, 7)},
      {"keys cross five digits", productWorkspace(2, 5000, 0)},
      {"escaped and non-ASCII names",
       productWorkspace(3, 4, 1, "@ws/\"q\\\u00e9\u2028\u00ad\U0001F600", "r\t\u0001\u200b")},
      {"other rules fail too", with(productWorkspace(3, 3, 1), "knownPackageNames/0", R"("@ws/gone")")},
  };
  for (const Case& c : cases) {
    auto [record, exitCode] = Build(c.doc);
    const json::Value built = record.JSONValue();
    // The two sides are reached independently, one from counts and text lengths, the other by
    // marshalling the built record. They must agree to the byte, because the output limit is
    // decided on the worked-out size alone.
    EXPECT_EQ(ReportSize(admitInput(c.doc)),
              static_cast<int64_t>(stablejson::MarshalledSize(built, stablejson::kLayoutPretty)))
        << c.name;
    // The streamed report makes each failure text as it writes it, in the
    // order of the keys as text: the same bytes as the built record.
    for (const char* layout : {"pretty", "compact"}) {
      // Declared inside the loop so that the compact bytes do not follow the pretty ones.
      std::string streamed;
      // Write takes an rvalue and consumes it, so the const document of the case is copied for
      // each layout.
      EXPECT_EQ(Write(json::Value(c.doc), layout, [&](std::string_view piece) { streamed.append(piece); }), exitCode)
          << c.name;
      EXPECT_EQ(streamed, stablejson::MarshalLayout(built, layout)) << c.name << " " << layout;
    }
  }
}

TEST(WorkspaceRegistry, LockfileEntriesAreFoundAcrossSearchBatches) {
  // 2,000 packages give some 140 KB of needles, searched in batches of 64 KiB;
  // the lockfile lists every seventh package, the batches' edges among them.
  json::Value doc = productWorkspace(2000, 1, 1);
  std::string lockfile = "\"name\": \"demo\"";
  std::vector<std::string> expected;
  for (int i = 0; i < 2000; ++i) {
    const std::string pkg = "@ws/p" + std::to_string(10000 + i), dir = "d" + std::to_string(i);
    // Packages 0, 7, 14 and so on to 1995 are listed, 286 in all; the other 1714 give two failures
    // each, 3428 together, enough to bring four-digit keys into the order.
    if (i % 7 == 0) {
      // Folder d1 is left out while d14 is listed, so a search that stopped before the closing
      // quote would find d1 inside d14 and lose a failure.
      lockfile += " \"packages/" + dir + "\" \"" + pkg + "\": [\"" + pkg + "@workspace:packages/" + dir + "\"";
    } else {
      // The workspace entry comes before the package entry for each package; the positions
      // numbered below depend on this order.
      expected.push_back("bun.lock missing workspace entry for " + pkg);
      expected.push_back("bun.lock missing package entry for " + pkg);
    }
  }
  doc.AsObject()["lockfilePolicy"] =
      json::Object{{"lockfileText", json::Value(lockfile)}, {"expectedSnippets", json::List{}}};
  auto [record, exitCode] = Build(doc);
  const report::RuleResult& lock = record.RuleResults[0];
  // Guards the fixed index above: were the rules sorted differently, the texts of another rule
  // would be compared.
  ASSERT_EQ(lock.RuleID, "tessal.workspace-registry.bun-lockfile");
  std::vector<std::string> got;
  for (const report::Diagnostic& d : lock.Diagnostics) {
    // A rule's diagnostics also hold entries such as checkedItemCount; rfind from position 0 keeps
    // just the keys that begin with "failure.".
    if (d.Key.rfind("failure.", 0) == 0) got.push_back(d.Value.AsString());
  }
  std::vector<std::string> want;  // in the order of the keys as text
  std::vector<std::string> keys;
  // Positions in keys count from 1, so expected[0] goes with failure.001.
  for (size_t i = 0; i < expected.size(); ++i) keys.push_back(report::FailureKey(i + 1));
  std::vector<size_t> order(expected.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts positions by their keys as text, which puts failure.1000 ahead of failure.101. The keys
  // are all different, so no tie can change the result.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  for (size_t i : order) want.push_back(expected[i]);
  EXPECT_EQ(got, want);
}

TEST(WorkspaceRegistry, MissingScriptProductIsRefusedPastTheOutputLimit) {
  // 600 packages lacking 600 scripts: 360,000 failures, each written twice, some
  // 54 MB; the record is refused before any failure text is built.
  EXPECT_EQ(errorOf(productWorkspace(600, 600, 0)), reportTooLargeMessage);
  // Collects whatever reaches the sink before the refusal; it has to stay empty, so that a caller
  // is never left with the start of a report.
  std::string streamed;
  EXPECT_EQ(errors::MessageOf([&] {
              Write(productWorkspace(600, 600, 0), "pretty", [&](std::string_view piece) { streamed.append(piece); });
            }),
            reportTooLargeMessage);
  EXPECT_TRUE(streamed.empty());
}

TEST(WorkspaceRegistry, LongLabelRepeatedPerReferenceIsRefusedPastTheOutputLimit) {
  // A 1 MiB dependency label is repeated in the failure of each of 30 references.
  json::Value doc = with(passing(), "lockfilePolicy", "null");
  // The label stands inside the failure text, where passing() has "internal". 30 copies of
  // 1,048,576 bytes make 31,457,280, past the limit of 25,165,824, which the labels of 24
  // references would already fill. Few failures can thus be too large, so the check has to weigh
  // text lengths as well as counts.
  doc.AsObject()["dependencyPolicy"].AsObject()["internalDependencyLabel"] = json::Value(std::string(1 << 20, 'x'));
  json::List refs;
  for (int i = 0; i < 30; ++i) {
    // The numbered names keep the 30 texts different, so they are not dropped as repeats. Each has
    // the "@ws/" prefix and a version other than workspace:*, which makes it a failure.
    refs.push_back(json::Object{{"field", json::Value("dependencies")},
                                {"name", json::Value("@ws/d" + std::to_string(i))},
                                {"version", json::Value("1.0.0")}});
  }
  doc.AsObject()["root"].AsObject()["dependencyRefs"] = std::move(refs);
  EXPECT_EQ(errorOf(doc), reportTooLargeMessage);
}

}  // namespace
}  // namespace corvane::workspaceregistry
