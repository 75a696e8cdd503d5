/*
 * Runs the admission, report and command matching of a repository profile on small JSON documents
 * and compares the results with exact texts. Most inputs start from one consistent document, which
 * edited() parses afresh and changes at a few JSON pointers, so that a result can be traced to the
 * edits made. Build is tested for the first error it throws and for the failures it collects, and
 * Write is then held to the bytes of Build's report. The later tests call the matching functions
 * directly with a hand-made context, and compare the matcher index with trying the matchers one by
 * one.
 */
#include "internal/command/repoprofileadmission/repoprofileadmission.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/command/repoprofileadmission/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/jsonpointer/jsonpointer.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::repoprofileadmission {
namespace {

// A profile consistent with its facts: every matcher kind admits one pair.
constexpr std::string_view kConsistent = R"({
  "schemaVersion": 1,
  "profile": {
    "schema": "tessal.repo-profile.v1",
    "repository": {"name": "shelf", "primaryLanguages": ["typescript"], "rootPackageName": "shelf"},
    "documents": {"policyPath": "docs/policy.json", "routerPath": "docs/router.md",
      "generatedArtifacts": [{"path": "docs/api.md", "generator": "scripts/gen.ts", "sourceOfTruth": ["src/api.ts"]}]},
    "requirements": {"idPattern": "^REQ-[0-9]+$", "specGlobs": ["docs/specs"]},
    "proofs": {"bindingPath": "docs/bindings.json", "environmentClasses": ["live", "local"],
      "proofLikePaths": ["tests/**"], "retiredProofLikePaths": ["tests/old.test.ts"]},
    "commandMatchers": [
      {"id": "m.argv", "kind": "exact_argv", "networkPolicy": "none", "credentialClass": "none",
       "parallelGroup": "g", "allowedArgv": ["bun", "test"]},
      {"id": "m.live", "kind": "bun_repo_script", "networkPolicy": "external", "credentialClass": "live-github",
       "parallelGroup": "g", "allowedScripts": ["e2e"]},
      {"id": "m.pkg", "kind": "bun_workspace_package_script", "networkPolicy": "none", "credentialClass": "none",
       "parallelGroup": "g", "allowedScripts": ["lint"]},
      {"id": "m.py", "kind": "python_pytest_contract", "networkPolicy": "none", "credentialClass": "none",
       "parallelGroup": "g", "allowedTestPathGlobs": ["tests/*.py"]}
    ],
    "nonClaims": ["Caller claim."]
  },
  "facts": {
    "commandEnvironmentPairs": [
      {"command": "bun test", "environmentClasses": ["local"]},
      {"command": "bun run e2e", "environmentClasses": ["live"]},
      {"command": "bun run --filter web lint", "environmentClasses": ["local"]},
      {"command": "python3 -m pytest tests/test_a.py -q", "environmentClasses": ["local", "local"]}
    ],
    "docsPolicyGeneratedArtifacts": [{"path": "docs/api.md", "generator": "scripts/gen.ts", "sourceOfTruth": ["src/api.ts"]}],
    "packageScripts": [{"packageName": "web", "scripts": ["lint", "build", "lint"]}],
    "rootPackageName": "shelf",
    "rootScripts": ["e2e", "build"],
    "trackedFiles": ["docs/policy.json", "docs/router.md", "docs/bindings.json", "docs/api.md", "scripts/gen.ts",
      "src/api.ts", "docs/specs/a.md", "tests/test_a.py"]
  },
  "policy": {"environmentPolicy": {"liveGithubRequiredClasses": ["live"], "localSecretRequiredClasses": []},
    "packageNamePattern": "^w"}
})";

json::Value parse(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 20); }

// One edit of the consistent input: replace the value at `pointer`, or remove
// the member the pointer names when `value` is empty.
struct Edit {
  // The parent of the last segment must exist in the document. The last segment itself is used as
  // written, without undoing pointer escapes, so a member name holding a slash or tilde cannot be
  // named here.
  std::string pointer;
  // JSON text, not a bare value: a string needs its own quotes, as in "\"other\"". Only an object
  // member can go without a value. Replacing a list entry or the whole document reads the text
  // unconditionally, so it must be present there.
  std::optional<std::string> value;
};

// Applies the edits in order to one fresh document, so a later edit sees what an earlier one left.
// With no edits the result is the consistent document itself.
json::Value edited(const std::vector<Edit>& edits) {
  json::Value doc = parse(kConsistent);
  for (const Edit& e : edits) {
    // The empty pointer stands for the whole document. It has no slash to split at, so it must be
    // handled before the rfind below, and it discards whatever earlier edits did.
    if (e.pointer.empty()) {
      doc = parse(*e.value);
      continue;
    }
    // Splits the pointer into parent and last segment. "/profile/schema" gives the parent
    // "/profile" and the key "schema"; "/extra" gives an empty parent pointer, which is the
    // document root, and the key "extra".
    const size_t slash = e.pointer.rfind('/');
    json::Value& parent = jsonpointer::SelectParsed(doc, jsonpointer::Parse(e.pointer.substr(0, slash)));
    const std::string key = e.pointer.substr(slash + 1);
    if (parent.IsList()) {
      // The index must name an existing entry: at() throws beyond the end, so a list can be
      // changed in place here but not grown or shortened. To change its length, replace the whole
      // list through its parent.
      parent.AsList().at(std::stoul(key)) = parse(*e.value);
    } else if (e.value) {
      // Adds the member when the object does not have it yet, which the cases for unsupported
      // fields and for lists foreign to a matcher kind rely on.
      parent.AsObject()[key] = parse(*e.value);
    } else {
      parent.AsObject().erase(key);
    }
  }
  return doc;
}

// Returns the message of the error that Build throws. Build takes its document by value and the
// input is const here, so it works on a copy.
std::string errorOf(const json::Value& input) {
  return errors::MessageOf([&] { Build(input); });
}

// Returns the messages of the failed rules in the order of the report, without sorting them, so a
// comparison with the result also checks that order. Each call checks the exit code too: 0 without
// failures, 1 with at least one.
std::vector<std::string> failuresOf(const json::Value& input) {
  auto [record, exitCode] = Build(input);
  std::vector<std::string> out;
  for (const report::RuleResult& r : record.RuleResults) {
    if (r.Status == "failed") out.push_back(r.Message);
  }
  EXPECT_EQ(exitCode, out.empty() ? 0 : 1);
  return out;
}

// Pins the starting point of the edited cases: if the unedited document had failures of its own,
// they would turn up in the other tests as well. The document is deliberately untidy where facts
// allow it, with unsorted root scripts and tracked files, "lint" listed twice for one package and
// "local" twice for one pair.
TEST(RepoProfile, ConsistentProfilePasses) {
  auto [record, exitCode] = Build(parse(kConsistent));
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(record.State, report::RecordState::passed);
  ASSERT_EQ(record.RuleResults.size(), 1u);
  EXPECT_EQ(record.RuleResults[0].RuleID, "tessal.repo-profile-structural.accepted");
  EXPECT_EQ(record.RuleResults[0].Message, "repo profile structural admission passed");
  // The counts follow from the document: four matchers, four pairs with four different commands,
  // the two declared classes "live" and "local", and one generated artifact.
  EXPECT_EQ(record.Summary.at("commandMatcherCount"), json::Value(int64_t{4}));
  EXPECT_EQ(record.Summary.at("distinctWitnessCommandCount"), json::Value(int64_t{4}));
  EXPECT_EQ(record.Summary.at("environmentClassCount"), json::Value(int64_t{2}));
  EXPECT_EQ(record.Summary.at("generatedArtifactCount"), json::Value(int64_t{1}));
  // One of the four non-claims comes from the profile and stands first; the other three are added
  // by the report.
  ASSERT_EQ(record.NonClaims.size(), 4u);
  EXPECT_EQ(record.NonClaims[0], json::Value("Caller claim."));
  EXPECT_EQ(record.NonClaims[1], json::Value("Repo-profile structural admission does not execute native witnesses."));
}

TEST(RepoProfile, AdmissionReportsTheFirstViolation) {
  struct Case {
    std::vector<Edit> edits;
    std::string message;
  };
  // A case with two edits can break two rules at once, and its message then tells which is met
  // first: the unknown field "extra" wins over the bad schema. Numbering differs by list: entry 0
  // of commandMatchers is reported as #0, while entry 0 of generatedArtifacts is #1 and entry 2 of
  // trackedFiles is #3. Ids compare bytewise, so "m.a" after "m.argv" is out of order. The last
  // case expects the regular expression library's own message, with no text of admission around
  // it.
  const std::vector<Case> cases = {
      {{{"", "[]"}}, "repo profile must be an object"},
      {{{"/extra", "1"}, {"/profile/schema", "1"}}, "repo profile input has unsupported field(s): extra"},
      {{{"/schemaVersion", "\"1\""}}, "repo profile input schemaVersion must be 1"},
      {{{"/schemaVersion", "1.0"}}, "repo profile input schemaVersion must be 1"},
      {{{"/schemaVersion", "null"}}, "repo profile input schemaVersion must be 1"},
      {{{"/profile", std::nullopt}}, "repo profile must be an object"},
      {{{"/profile/schema", "\" tessal.repo-profile.v1\""}}, "repo profile schema must be tessal.repo-profile.v1"},
      {{{"/profile/repository/b", "1"}, {"/profile/repository/a", "1"}, {"/profile/documents", "1"}},
       "repo profile repository has unsupported field(s): a, b"},
      {{{"/profile/repository/primaryLanguages", "[\"ts\", \" go\"]"}},
       "repo profile repository.primaryLanguages must be sorted and unique"},
      {{{"/profile/documents/generatedArtifacts/0/sourceOfTruth", "[]"}},
       "generated artifact #1 sourceOfTruth must be non-empty"},
      {{{"/profile/documents/generatedArtifacts/0/path", "\"  \""}},
       "generated artifact #1.path must be non-empty text"},
      {{{"/profile/requirements/specGlobs", "[]"}}, "repo profile requirements.specGlobs must be non-empty"},
      {{{"/profile/proofs/retiredProofLikePaths", "[]"}, {"/profile/proofs/environmentClasses", "[]"}},
       "repo profile proofs.environmentClasses must be non-empty"},
      {{{"/profile/commandMatchers/0/kind", "\"shell\""}, {"/profile/commandMatchers/1/id", "1"}},
       "command matcher #0 has unsupported kind"},
      {{{"/profile/commandMatchers/0/kind", "\" exact_argv \""},
        {"/profile/commandMatchers/1/networkPolicy", "\"lan\""}},
       "command matcher #1 has unsupported networkPolicy"},
      {{{"/profile/commandMatchers/1/allowedScripts", "null"}}, "command matcher #1 allowedScripts must be an array"},
      {{{"/profile/commandMatchers/0/allowedArgv", "[]"}},
       "command matcher #0 allowedArgv must be a non-empty argv array"},
      {{{"/profile/commandMatchers/0/allowedArgv", "[\"bun\", 1]"}},
       "command matcher #0 allowedArgv must contain non-empty string tokens"},
      {{{"/profile/commandMatchers/1/id", "\"m.a\""}}, "repo profile commandMatchers.id must be sorted and unique"},
      {{{"/profile/nonClaims", "[\"b\", \"a\"]"}}, "repo profile nonClaims must be sorted and unique"},
      {{{"/facts/trackedFiles", std::nullopt}}, "repo profile facts.trackedFiles must be an array"},
      {{{"/facts/commandEnvironmentPairs/1/command", "\"bun test && rm -r x\""}},
       "repo profile commandEnvironmentPairs #2 command must be display-only command text without shell control "
       "tokens"},
      {{{"/facts/docsPolicyGeneratedArtifacts/0", "1"}}, "docs policy generated artifact #1 must be an object"},
      {{{"/facts/packageScripts/0/packageName", "\"\""}},
       "repo profile packageScripts #1 packageName must be non-empty text"},
      {{{"/facts/rootScripts", "[\"b\", \"a\", \"b\"]"}}, "repo profile facts.rootScripts must be unique"},
      {{{"/facts/trackedFiles/2", "\"/etc/passwd\""}},
       "repo profile facts.trackedFiles entry #3 must be a repository-relative POSIX path"},
      {{{"/facts/trackedFiles/2", "\"docs/policy.json\""}}, "repo profile facts.trackedFiles must be unique"},
      {{{"/policy/environmentPolicy/localSecretRequiredClasses", std::nullopt}},
       "repo profile environmentPolicy.localSecretRequiredClasses must be an array"},
      {{{"/policy/environmentPolicy/environmentClassPolicies",
         R"([{"environmentClass": "b", "networkPolicy": "none", "credentialClass": "none"},
             {"environmentClass": "a", "networkPolicy": "none", "credentialClass": "none"}])"}},
       "repo profile environmentPolicy.environmentClassPolicies.environmentClass must be sorted and unique"},
      {{{"/policy/environmentPolicy/environmentClassPolicies",
         R"([{"environmentClass": "a", "networkPolicy": "none", "credentialClass": "cloud"}])"}},
       "repo profile environmentClassPolicies #1 has unsupported credentialClass"},
      {{{"/policy/packageNamePattern", "\" \""}}, "repo profile policy.packageNamePattern must be non-empty text"},
      {{{"/policy/packageNamePattern", "\"(\""}}, "missing ): ("},
  };
  for (const Case& c : cases) {
    // The first pointer labels a mismatch, so a case must hold at least one edit.
    EXPECT_EQ(errorOf(edited(c.edits)), c.message) << c.edits[0].pointer;
  }
}

TEST(RepoProfile, VerificationCollectsSortedDistinctFailures) {
  struct Case {
    std::string name;
    std::vector<Edit> edits;
    std::vector<std::string> failures;
  };
  // Failures are distinct texts, not counted problems. In the first case the policy path and the
  // binding path are both untracked, yet they share one text, so five edits give four failures.
  // One entry can also cause several: the glob "../x" of m.py is refused under two texts. Broken
  // declarations carry over into matching: once m.argv lists three tokens, "bun test" splits into
  // two and no matcher admits its pair. A pair is quoted with its classes as given, repeats
  // included, while the undeclared class "ci" is reported once.
  const std::vector<Case> cases = {
      {"root package and untracked paths",
       {{"/facts/rootPackageName", "\"other\""},
        {"/profile/documents/policyPath", "\"docs/missing.json\""},
        {"/profile/documents/routerPath", "\"../router.md\""},
        {"/profile/proofs/bindingPath", "\"docs/also-missing.json\""},
        {"/profile/proofs/retiredProofLikePaths", "[\"tests/test_a.py\"]"}},
       {"repo profile path entry must exist in tracked files", "repo profile path must not escape the repository root",
        "repo profile retired proof-like path must not exist in tracked files",
        "repo profile rootPackageName must match package.json name"}},
      {"patterns and globs",
       {{"/profile/requirements/idPattern", "\"(\""},
        {"/profile/requirements/specGlobs", "[\"/abs\", \"docs/none\", \"docs/other\"]"},
        {"/profile/commandMatchers/3/allowedTestPathGlobs", "[\"../x\", \"spec/*.py\", \"tests/*.py\"]"}},
       {"command matcher m.py allowedTestPathGlobs entry must not escape the repository root",
        "command matcher m.py test path glob matches no tracked files",
        "command matcher m.py test path glob must not escape the repository root",
        "repo profile requirements.idPattern is not a valid regex: missing ): (",
        "requirement spec glob matches no tracked files",
        "requirement spec glob must be a repository-relative POSIX path"}},
      {"generated artifacts against the docs policy",
       {{"/facts/docsPolicyGeneratedArtifacts",
         R"([{"path": "docs/api.md", "generator": "scripts/other.ts", "sourceOfTruth": ["src/b.ts"]}])"},
        {"/profile/documents/generatedArtifacts",
         R"([{"path": "docs/api.md", "generator": "scripts/gen.ts", "sourceOfTruth": ["src/api.ts"]},
             {"path": "docs/api2.md", "generator": "scripts/gen.ts", "sourceOfTruth": ["src/api.ts"]}])"},
        {"/facts/trackedFiles", R"(["docs/policy.json", "docs/router.md", "docs/bindings.json", "docs/api.md",
             "docs/api2.md", "scripts/gen.ts", "src/api.ts", "docs/specs/a.md", "tests/test_a.py"])"}},
       {"generated artifact entry generator must match docs policy",
        "generated artifact entry must be mirrored in docs policy",
        "generated artifact entry sourceOfTruth must match docs policy"}},
      {"matcher declarations",
       {{"/profile/commandMatchers/3/allowedArgv", "[\"python3\"]"},
        {"/profile/commandMatchers/3/allowedScripts", "[\"x\"]"},
        {"/profile/commandMatchers/0/allowedArgv", "[\"bun\", \"&&\", \" \"]"},
        {"/profile/commandMatchers/1/allowedScripts", std::nullopt}},
       {"command matcher m.argv allowedArgv must contain literal argv tokens only",
        "command matcher m.live must declare allowedScripts", "command matcher m.py must not declare allowedArgv",
        "command matcher m.py must not declare allowedScripts",
        "repo profile command matchers admit no witness command/environment pair: bun test [local]",
        "repo profile command matchers admit no witness command/environment pair: bun run e2e [live]"}},
      {"environment classes",
       {{"/facts/commandEnvironmentPairs/0/environmentClasses", "[\"local\", \"ci\", \"ci\"]"},
        {"/facts/commandEnvironmentPairs/0/command", "\"bun run unknown\""},
        {"/profile/proofs/environmentClasses", "[\"live\", \"local\", \"spare\"]"}},
       {"repo profile command matchers admit no witness command/environment pair: bun run unknown [local, ci, ci]",
        "repo profile declares unused proof environment class spare",
        "repo profile is missing proof environment class ci"}},
      {"a glob text in two lists answers under each label",
       {{"/profile/requirements/specGlobs", "[\"../x\", \"docs/none\", \"tests/*.py\"]"},
        {"/profile/proofs/proofLikePaths", "[\"../x\", \"docs/none\", \"tests/**\"]"},
        {"/profile/commandMatchers/3/allowedTestPathGlobs", "[\"docs/none\", \"tests/*.py\"]"}},
       {"command matcher m.py test path glob matches no tracked files", "proof-like path glob matches no tracked files",
        "proof-like path glob must not escape the repository root", "requirement spec glob matches no tracked files",
        "requirement spec glob must not escape the repository root"}},
      {"no pairs leaves every class unused",
       {{"/facts/commandEnvironmentPairs", "[]"}},
       {"repo profile declares unused proof environment class live",
        "repo profile declares unused proof environment class local"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> want = c.failures;
    // The tables list failures in reading order; the report has them bytewise. Only the expected
    // side is sorted, so a report in another order fails the comparison.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(failuresOf(edited(c.edits)), want) << c.name;
  }
  // The first case has several failures, so its second rule result must carry the number 002:
  // numbering starts at 001 and follows the order of the report.
  auto [record, exitCode] = Build(edited(cases[0].edits));
  EXPECT_EQ(record.State, report::RecordState::failed);
  EXPECT_EQ(record.RuleResults[1].RuleID, "tessal.repo-profile-structural.failure.002");
}

// The streamed report is the built one, byte for byte: the class failures,
// formed as they are written, interleave with the held ones in bytewise order.
TEST(RepoProfile, WrittenReportIsTheBuiltOne) {
  // A report without failures, one that mixes failures about single classes with others, and one
  // whose failures are all about unused classes. In the mixed input the unused classes "a",
  // "spare" and "zz" lie before, between and after the used ones in bytewise order, so the merge
  // is tried at both ends as well as in the middle.
  const std::vector<std::vector<Edit>> inputs = {
      {},
      {{"/facts/commandEnvironmentPairs/0/environmentClasses", "[\"local\", \"ci\", \"b\"]"},
       {"/facts/commandEnvironmentPairs/0/command", "\"bun run unknown\""},
       {"/facts/rootPackageName", "\"other\""},
       {"/profile/documents/policyPath", "\"docs/missing.json\""},
       {"/profile/proofs/environmentClasses", "[\"a\", \"live\", \"local\", \"spare\", \"zz\"]"}},
      {{"/facts/commandEnvironmentPairs", "[]"}},
  };
  for (const std::vector<Edit>& edits : inputs) {
    for (std::string_view layout : {"pretty", "compact"}) {
      // Build and Write each consume their document, so each gets its own freshly edited one.
      auto [record, exitCode] = Build(edited(edits));
      const std::string want = stablejson::MarshalLayout(std::move(record).JSONValue(), layout);
      std::string written;
      // Joins the pieces as they come, so the test depends on the bytes and their order and not on
      // where Write cuts them.
      const std::function<void(std::string_view)> write = [&](std::string_view piece) { written += piece; };
      EXPECT_EQ(Write(edited(edits), layout, write), exitCode);
      EXPECT_EQ(written, want) << layout << " " << edits.size();
    }
  }
  // Spells out the mixed report, since equal bytes alone would not show that both sorts of failure
  // occur. The class failures stand between the pair failure before them and the path and package
  // name failures after them. The pair shows its classes as given, "local, ci, b", whereas the
  // undeclared ones are reported in order, "b" before "ci".
  EXPECT_EQ(failuresOf(edited(inputs[1])),
            (std::vector<std::string>{
                "repo profile command matchers admit no witness command/environment pair: bun run unknown [local, "
                "ci, b]",
                "repo profile declares unused proof environment class a",
                "repo profile declares unused proof environment class spare",
                "repo profile declares unused proof environment class zz",
                "repo profile is missing proof environment class b",
                "repo profile is missing proof environment class ci",
                "repo profile path entry must exist in tracked files",
                "repo profile rootPackageName must match package.json name",
            }));
}

// Many globs are matched in several sets, one after another: a glob's answer
// must not depend on which set it falls in, nor on the last set being partial.
TEST(RepoProfile, GlobsBeyondOneSetAreEachMatched) {
  constexpr int kGlobs = 5000;  // more than the fewest globs matched together in one set
  struct Case {
    std::string name;
    // A place in the glob list counted from 0. The loop below leaves out the tracked file of this
    // one glob, and -1 equals no place, so every glob then has its file.
    int unmatched;  // the glob without a tracked file, or -1 for none
    std::vector<std::string> failures;
    bool proofLikeToo = false;  // the proof-like globs are the same texts
  };
  // The places probe the borders of a split into sets of 4096: 4095 ends the first set, 4096 opens
  // the second, and 4999 ends the second, which holds only the remaining 904 globs. If the split
  // size changes, these places must move with it or the borders are no longer tested.
  const std::vector<Case> cases = {
      {"every glob matches", -1, {}},
      {"the first glob of the first set", 0, {"requirement spec glob matches no tracked files"}},
      {"the last glob of a full set", 4095, {"requirement spec glob matches no tracked files"}},
      {"the first glob of a later set", 4096, {"requirement spec glob matches no tracked files"}},
      {"the last glob of the partial set", kGlobs - 1, {"requirement spec glob matches no tracked files"}},
      {"a glob of a later set in both lists",
       4096,
       {"proof-like path glob matches no tracked files", "requirement spec glob matches no tracked files"},
       true},
      {"every glob of both lists matches", -1, {}, true},
  };
  for (const Case& c : cases) {
    json::Value doc = parse(kConsistent);
    // The tracked files start from those of the consistent document, because its policy, router
    // and binding paths must stay tracked for the report to hold nothing but glob failures.
    json::List globs, tracked = doc.Find("facts")->Find("trackedFiles")->AsList();
    for (int i = 0; i < kGlobs; ++i) {
      std::string number = std::to_string(i);
      // Pads the number to five digits, 7 becoming "specs/g00007", so that bytewise order and
      // numeric order agree and glob i sits at place i of a sorted list. The padding length would
      // go below zero for a number of more than five digits, so kGlobs must not exceed 100000.
      const std::string dir = "specs/g" + std::string(5 - number.size(), '0') + number;
      globs.emplace_back(dir + "/*.md");
      if (i != c.unmatched) tracked.emplace_back(dir + "/a.md");
    }
    // Copies the globs, so it must come before the next statement, which moves them away.
    if (c.proofLikeToo) doc.Find("profile")->Find("proofs")->AsObject()["proofLikePaths"] = globs;
    doc.Find("profile")->Find("requirements")->AsObject()["specGlobs"] = std::move(globs);
    doc.Find("facts")->AsObject()["trackedFiles"] = std::move(tracked);
    EXPECT_EQ(failuresOf(doc), c.failures) << c.name;
  }
}

TEST(RepoProfile, StrictArgvSplitting) {
  struct Case {
    std::string command;
    std::vector<std::string> argv;  // empty: refused
  };
  // Only a whole token is compared with the control tokens, so "bun ; x" and "bun >> log" are
  // refused while "a>b" stays a plain argument. Two spaces in a row leave an empty token between
  // them, which refuses the command as well.
  const std::vector<Case> cases = {
      {"bun test", {"bun", "test"}},
      {"bun  test", {}},
      {" bun test", {}},
      {"bun\ttest", {}},
      {"bun 'test'", {}},
      {"bun a\\b", {}},
      {"bun ; x", {}},
      {"bun >> log", {}},
      {"bun a>b", {"bun", "a>b"}},
      {"bun \xc2\xa0x", {}},  // trailing text is fine but a no-break space is kept inside a token
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv;
    const bool ok = strictCommandStringToArgv(c.command, argv);
    // An empty list in the table stands for refusal, yet this command is accepted, so it is
    // checked apart. Splitting looks for the plain space only, and trimming reaches no further
    // than the ends of the command. The no-break space has "x" after it, so it remains as part of
    // the second token.
    if (c.command == "bun \xc2\xa0x") {
      EXPECT_TRUE(ok);
      EXPECT_EQ(argv, (std::vector<std::string>{"bun", "\xc2\xa0x"}));
      continue;
    }
    EXPECT_EQ(ok, !c.argv.empty()) << c.command;
    // Holds for refused commands too: "bun ; x" has already yielded the token "bun" when the
    // semicolon is met, and the function must clear it again.
    EXPECT_EQ(argv, c.argv) << c.command;
  }
}

TEST(RepoProfile, MatcherAcceptance) {
  // Must stay alive as long as the context, which points at its environment policy and keys the
  // compiled globs by the addresses of its matchers.
  const input in = admitInput(parse(kConsistent));
  commandMatchContext ctx;
  ctx.EnvironmentPolicy = &in.Policy.EnvironmentPolicy;
  ctx.PackageScripts["web"] = {"lint"};
  ctx.RootScripts = {"build", "e2e"};
  // The set sorts its views when it is built, so the names may be given in any order. The views
  // refer to string literals, which live as long as the program.
  ctx.TrackedFiles = {"scripts/check/paths.selftest.ts", "tests/test_a.py", "tests/test_b.py", "spec/test_c.py"};
  const auto& m = in.Profile.CommandMatchers;
  // A copy of the live script matcher, moved to the environment "none"/"none" so that cases
  // without classes get past the environment test and reach the script checks. Its address has no
  // entry among the compiled globs, which does no harm since its kind never looks there.
  commandMatcher repo = m[1];
  repo.NetworkPolicy = "none";
  repo.CredentialClass = "none";
  repo.AllowedScripts = {"build", "scripts/check/paths.selftest.ts"};
  ctx.compileTestPathGlobs(m);
  const RE2 noMatch("^x");
  struct Case {
    std::string name;
    const commandMatcher* matcher;
    std::string command;
    std::vector<std::string> classes;
    bool accepted;
    const RE2* packagePattern = nullptr;
  };
  const std::vector<Case> cases = {
      {"argv exact", &m[0], "bun test", {}, true},
      {"argv extra token", &m[0], "bun test --watch", {}, false},
      {"argv wrong environment", &m[0], "bun test", {"live"}, false},
      {"root script", &repo, "bun run build", {}, true},
      {"root script capital", &repo, "bun run Build", {}, false},
      {"root script not allowed", &repo, "bun run e2e", {}, false},
      {"selftest path", &repo, "bun scripts/check/paths.selftest.ts", {}, true},
      {"live script", &m[1], "bun run e2e", {"live", "live"}, true},
      {"workspace script", &m[2], "bun run --filter web lint", {}, true},
      {"workspace unknown package", &m[2], "bun run --filter api lint", {}, false},
      {"workspace pattern refuses", &m[2], "bun run --filter web lint", {}, false, &noMatch},
      {"pytest two paths", &m[3], "python3 -m pytest tests/test_a.py tests/test_b.py -q", {}, true},
      {"pytest path outside globs", &m[3], "python3 -m pytest tests/test_a.py spec/test_c.py -q", {}, false},
      {"pytest without -q", &m[3], "python3 -m pytest tests/test_a.py", {}, false},
      {"pytest unsafe path", &m[3], "python3 -m pytest ../tests/test_a.py -q", {}, false},
  };
  for (const Case& c : cases) {
    // Set again for every case, to null where the case names no pattern, so that one case's
    // pattern cannot reach the next.
    ctx.PackageNamePattern = c.packagePattern;
    commandEnvironmentPair pair{c.command, c.classes};
    EXPECT_EQ(matcherAcceptsCommand(*c.matcher, pair, ctx), c.accepted) << c.name;
  }
}

// The index answers as trying every matcher in turn, also where a joined key
// would mislead: argv tokens holding a space or a NUL, duplicate matchers, one
// argv under two environments, and pytest items covered only by different
// matchers.
TEST(RepoProfile, IndexedMatchingAgreesWithEachMatcherInTurn) {
  // Fills only what matching reads: kind, environment and the list of that kind. The ID stays
  // empty and the flags that tell whether a list was declared stay false, because neither matching
  // route looks at them.
  auto matcher = [](matcherKind kind, std::string network, std::string credential, std::vector<std::string> list) {
    commandMatcher m;
    m.Kind = kind;
    m.NetworkPolicy = std::move(network);
    m.CredentialClass = std::move(credential);
    if (kind == matcherKind::exactArgv) {
      m.AllowedArgv = json::List(list.begin(), list.end());
    } else {
      (kind == matcherKind::pythonPytestContract ? m.AllowedTestPathGlobs : m.AllowedScripts) = std::move(list);
    }
    return m;
  };
  using K = matcherKind;
  // The places matter to the index, which notes for each pytest glob the place of its matcher: the
  // three pytest matchers stand at 7, 8 and 9. The list must neither move nor change once the
  // globs are compiled, as they are found by matcher address. The argument with a NUL is given its
  // length of 3, since the literal alone would end at the NUL.
  const std::vector<commandMatcher> matchers = {
      matcher(K::exactArgv, "none", "none", {"bun", "test"}),
      matcher(K::exactArgv, "none", "none", {"bun", "test"}),
      matcher(K::exactArgv, "external", "live-github", {"bun", "test"}),
      matcher(K::exactArgv, "none", "none", {"bun", "a b"}),
      matcher(K::exactArgv, "none", "none", {"bun", std::string("x\0y", 3)}),
      matcher(K::bunRepoScript, "none", "none", {"build", "scripts/check/paths.selftest.ts"}),
      matcher(K::bunWorkspacePackageScript, "loopback", "local-secret", {"lint"}),
      matcher(K::pythonPytestContract, "none", "none", {"tests/a*.py"}),
      matcher(K::pythonPytestContract, "none", "none", {"tests/b*.py", "../bad"}),
      matcher(K::pythonPytestContract, "loopback", "local-secret", {"tests/*.py"}),
  };
  environmentPolicy policy;
  policy.LiveGithubRequiredClasses = {"live"};
  policy.LocalSecretRequiredClasses = {"secret"};
  commandMatchContext ctx;
  ctx.EnvironmentPolicy = &policy;
  ctx.PackageScripts["web"] = {"lint", "build"};
  ctx.RootScripts = {"build", "e2e"};
  ctx.TrackedFiles = {"scripts/check/paths.selftest.ts", "tests/a1.py", "tests/b1.py"};
  // Must run before the index is built: the constructor copies the compiled globs out of the
  // context, and without them the index would accept no pytest command.
  ctx.compileTestPathGlobs(matchers);
  const matcherIndex index(matchers, ctx);
  struct Case {
    std::string command;
    std::vector<std::string> classes;
    bool accepted;
  };
  // "bun a b" splits into three tokens, keyed "3:bun1:a1:b", and so differs from the matcher's two
  // tokens, keyed "3:bun3:a b". For the two pytest paths without classes, "tests/a1.py" leaves
  // only matcher 7 and "tests/b1.py" only matcher 8; no matcher covers both, so the pair is
  // refused. Under "secret", matcher 9 covers both and accepts. "tests/a2.py" would match that
  // glob too, but it is not tracked. "live" with "secret" asks for two environments at once, which
  // no matcher can meet.
  const std::vector<Case> cases = {
      {"bun test", {}, true},
      {"bun test", {"live"}, true},
      {"bun test", {"secret"}, false},
      {"bun test", {"live", "secret"}, false},
      {"bun a b", {}, false},
      {"bun x y", {}, false},
      {"bun test x", {}, false},
      {"bun run build", {}, true},
      {"bun run e2e", {}, false},
      {"bun scripts/check/paths.selftest.ts", {}, true},
      {"bun run --filter web lint", {"secret"}, true},
      {"bun run --filter web lint", {}, false},
      {"bun run --filter web build", {"secret"}, false},
      {"python3 -m pytest tests/a1.py -q", {}, true},
      {"python3 -m pytest tests/a1.py  tests/a1.py -q", {}, true},
      {"python3 -m pytest tests/a1.py tests/b1.py -q", {}, false},
      {"python3 -m pytest tests/a1.py tests/b1.py -q", {"secret"}, true},
      {"python3 -m pytest tests/a1.py tests/a2.py -q", {"secret"}, false},
  };
  for (const Case& c : cases) {
    const commandEnvironmentPair pair{c.command, c.classes};
    const bool inTurn = std::any_of(matchers.begin(), matchers.end(),
                                    [&](const commandMatcher& m) { return matcherAcceptsCommand(m, pair, ctx); });
    // Both routes are compared with the written answer rather than only with each other, so an
    // error they share still shows.
    EXPECT_EQ(inTurn, c.accepted) << c.command;
    EXPECT_EQ(index.acceptsAny(pair), c.accepted) << c.command;
  }
}

TEST(RepoProfile, EnvironmentTest) {
  auto matcher = [](std::string network, std::string credential) {
    commandMatcher m;
    m.NetworkPolicy = std::move(network);
    m.CredentialClass = std::move(credential);
    return m;
  };
  // The two class lists, used when a policy has no class policies: "live" asks for
  // "external"/"live-github" and "secret" for "loopback"/"local-secret".
  environmentPolicy lists;
  lists.LiveGithubRequiredClasses = {"live"};
  lists.LocalSecretRequiredClasses = {"secret"};
  environmentPolicy classes;
  classes.HasClassPolicies = true;
  // Must be sorted by class, as here with "cloud" before "lan", because the lookup is a binary
  // search. Admission sees to that for real input; a policy made by hand has to keep it itself.
  classes.ClassPolicies = {{"cloud", "external", "live-cloud"}, {"lan", "loopback", "none"}};
  environmentPolicy empty;
  // Class policies that are declared but empty still replace the two class lists. Each class then
  // falls back to "none"/"none", even "live".
  empty.HasClassPolicies = true;
  struct Case {
    const environmentPolicy* policy;
    std::vector<std::string> classes;
    std::string network, credential;
    bool matches;
  };
  // A class the policy does not name counts differently in the two modes. With class lists it adds
  // no requirement, so "live" with "other" still asks for "external"/"live-github". With class
  // policies it asks for "none"/"none" itself, so "unlisted" and "other" agree, and "live", not
  // being listed there, does not fit a live matcher. "cloud" with "lan" asks for two different
  // environments and is refused whatever the matcher carries.
  const std::vector<Case> cases = {
      {&lists, {"live", "secret"}, "external", "live-github", false},
      {&lists, {"live", "other"}, "external", "live-github", true},
      {&lists, {"secret"}, "loopback", "local-secret", true},
      {&lists, {}, "none", "none", true},
      {&lists, {"other"}, "loopback", "none", false},
      {&classes, {"cloud"}, "external", "live-cloud", true},
      {&classes, {"cloud", "lan"}, "external", "live-cloud", false},
      {&classes, {"unlisted", "other"}, "none", "none", true},
      {&classes, {"live"}, "external", "live-github", false},
      {&empty, {"live"}, "none", "none", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matcherPolicyMatchesEnvironment(matcher(c.network, c.credential), c.classes, *c.policy), c.matches)
        << c.network << "/" << c.credential;
  }
}

}  // namespace
}  // namespace corvane::repoprofileadmission
