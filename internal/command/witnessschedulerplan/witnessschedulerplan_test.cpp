/*
 * Checks how a scheduler plan document is admitted, judged and reported, using small hand-built
 * documents and larger generated ones. Helpers build a document that passes, and the tests alter
 * it and compare the outcome. A malformed document raises an error whose message is compared,
 * while a well-formed plan that breaks scheduling rules returns normally with exit code 1 and its
 * failure texts in ascending order. Later tests hold the entry points against each other: Judge
 * against Evaluate, ReportSize and Write against the record from Build, and pair failures against
 * a plain pair-by-pair count.
 */
#include "internal/command/witnessschedulerplan/witnessschedulerplan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "internal/command/witnessschedulerplan/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::witnessschedulerplan {
namespace {

json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 20); }
// Goes through decimal text because a number's spelling matters to admission: the "schemaVersion
// fraction" case passes "1.0" and is refused although it equals 1.
json::Value num(int64_t n) { return json::Value::Number(std::to_string(n)); }

// Commands in these tests take their group, network, credential, cache, environment and artifact
// values from this vocabulary, so a failure comes from the scheduler rule under test and not from
// an undeclared name. A test that needs a new value, say a third parallel group, has to add it
// here first.
constexpr std::string_view kVocabulary = R"({
  "artifactKinds": ["log"],
  "credentialClasses": ["none", "vault"],
  "environmentClasses": ["ci"],
  "environmentClassPolicies": [
    {"environmentClass": "ci", "networkPolicies": ["external", "loopback", "none"],
     "credentialClasses": ["none", "vault"], "cachePolicies": ["disabled", "read-only", "write-local"]}
  ],
  "parallelGroups": ["a", "b"]
})";

// The defaults give a non-cacheable, non-networked command without credentials, the kind that
// policyFor's policy satisfies. Callers change one trailing argument to bring another family of
// rules into play, for example "read-only" or "write-local" to make the command cacheable.
json::Value command(std::string_view id, std::string_view group = "a", std::string_view cache = "disabled",
                    std::string_view network = "none", std::string_view credential = "none") {
  return json::Object{{"schemaVersion", num(1)},
                      {"id", id},
                      {"cwd", "."},
                      {"argv", json::List{"make", "test"}},
                      {"environment", decode(R"({"inherit": "none", "allowlist": [], "classes": ["ci"]})")},
                      {"timeoutMs", num(1000)},
                      {"networkPolicy", network},
                      {"credentialClass", credential},
                      {"cachePolicy", cache},
                      {"expectedArtifacts", json::List{}},
                      {"parallelGroup", group},
                      {"exitCodePolicy", decode(R"({"kind": "zero", "successCodes": [0]})")}};
}

// A side-effect-free policy that passes every rule for a non-cacheable,
// non-networked command with a 1000 ms timeout.
json::Object policyFor(std::string_view id) {
  // Some values here depend on each other or on command(): kind "none" admits only maxAttempts 1,
  // "not_supported" must not carry a graceMs, and timeoutMs has to equal the command's 1000.
  // Changing one side alone makes otherwise passing cases fail.
  return json::Object{{"commandId", id},
                      {"inputSelectors", json::List{}},
                      {"outputSelectors", json::List{}},
                      {"resourceReads", json::List{}},
                      {"resourceWrites", json::List{}},
                      {"exclusiveLocks", json::List{}},
                      {"sideEffectClass", "none"},
                      {"deterministicOutput", false},
                      {"cacheAdmissionRefs", json::List{}},
                      {"retryPolicy", json::Object{{"kind", "none"}, {"maxAttempts", num(1)}}},
                      {"cancellationPolicy", json::Object{{"kind", "not_supported"}}},
                      {"timeoutPolicy", json::Object{{"kind", "bounded"}, {"timeoutMs", num(1000)}}},
                      {"nonClaims", json::List{"Policy claim."}}};
}

// Takes both lists by value and moves them into the document. Neither list has to be in id order,
// since several tests pass them unsorted and still expect admission.
json::Value inputOf(json::List commands, json::List policies) {
  return json::Object{{"schemaVersion", num(1)},           {"schedulerPlanId", "sched.main"},
                      {"vocabulary", decode(kVocabulary)}, {"commands", std::move(commands)},
                      {"policies", std::move(policies)},   {"nonClaims", json::List{"Caller claim."}}};
}

// The smallest passing plan: one command and the one policy that covers it.
json::Value simple() { return inputOf({command("c.one")}, {policyFor("c.one")}); }
// Returns a reference into the document, so assignments change the input itself. The index is the
// position in the policies list as it stands at the call; after an erase, later policies answer to
// a lower index.
json::Object& policyAt(json::Value& in, size_t i) { return in.AsObject()["policies"].AsList()[i].AsObject(); }

// An empty result means the document was admitted, not that the plan passed. A policy for the
// unknown command c.zzz, for instance, yields "" here although Evaluate reports a failure for such
// a policy.
std::string errorOf(const json::Value& input) {
  return errors::MessageOf([&] { Evaluate(input); });
}

// The failure texts are the value of the second diagnostic; the first holds the execution groups.
// Order and repeats are kept, so comparisons with this list also check sorting and multiplicity.
std::vector<std::string> failuresOf(const Evaluation& e) {
  std::vector<std::string> out;
  for (const json::Value& v : e.Record.Diagnostics.at(1).Value.AsList()) out.push_back(v.AsString());
  return out;
}

// Checks the exact refusal message for one defect at a time, next to near misses that must be
// admitted, such as retry attempts 2 and 10 beside the refused 1 and 11.
TEST(WitnessSchedulerPlan, AdmissionRefusals) {
  struct Case {
    const char* name;
    std::function<void(json::Value&)> mutate;
    std::string want;  // empty: admitted
  };
  // Returns a mutator that sets one member of the first policy, adding the key if it is absent,
  // which is how the unknown-key case works. The value is captured by copy because the mutator
  // runs later, in the loop below. The key stays a bare pointer, so it must be a string literal or
  // live as long.
  auto policyField = [](const char* key, json::Value v) {
    return [key, v](json::Value& in) { policyAt(in, 0)[key] = v; };
  };
  // Replaces the whole retryPolicy, so kind and attempt count can be tried in combinations: "none"
  // with 2 and "bounded" with 1 are both refused, though each number is valid for the other kind.
  auto retry = [](const char* kind, int64_t attempts) {
    return [kind, attempts](json::Value& in) {
      policyAt(in, 0)["retryPolicy"] = json::Object{{"kind", kind}, {"maxAttempts", num(attempts)}};
    };
  };
  // One message serves the leading slash, the ".." segment in any position and the backslash. Only
  // a whole segment equal to ".." counts: "..a/b.." is admitted.
  const std::string escape = "witness scheduler c.one inputSelectors must not escape the repository";
  // Where a case holds two defects at once, the expected message fixes which check runs first, so
  // reordering the admission steps can break it even if each check still works.
  const Case cases[] = {
      {"not an object", [](json::Value& in) { in = json::List{}; }, "witness scheduler plan input must be an object"},
      {"unknown key", [](json::Value& in) { in.AsObject()["extra"] = 1; },
       "witness scheduler plan input has unsupported field(s): extra"},
      {"schemaVersion text", [](json::Value& in) { in.AsObject()["schemaVersion"] = "1"; },
       "witness scheduler plan schemaVersion must be 1"},
      {"schemaVersion fraction", [](json::Value& in) { in.AsObject()["schemaVersion"] = json::Value::Number("1.0"); },
       "witness scheduler plan schemaVersion must be 1"},
      {"empty commands before the vocabulary",
       [](json::Value& in) {
         // Both members are bad here: the list is empty and the vocabulary is a number. Expecting
         // the commands message shows that emptiness is tested before the vocabulary is admitted.
         in.AsObject()["commands"] = json::List{};
         in.AsObject()["vocabulary"] = 1;
       },
       "witness scheduler plan commands must be a non-empty array"},
      {"repeated command id",
       [](json::Value& in) {
         // Repetition is what gets refused, despite the word "sorted" in the message:
         // ParallelGroupPairs passes x.c, x.a, x.b in that order and is admitted.
         in.AsObject()["commands"] = json::List{command("c.one"), command("c.one")};
       },
       "witness scheduler command ids must be sorted and unique"},
      {"policies not a list", [](json::Value& in) { in.AsObject()["policies"] = "x"; },
       "witness scheduler policies must be an array"},
      {"policy not an object is found before the first policy is admitted",
       [](json::Value& in) {
         // The empty object at index 0 would be refused for its missing members, yet the message
         // names index 1. The entries' types are therefore checked in a pass of their own before a
         // policy is admitted.
         in.AsObject()["policies"] = json::List{json::Object{}, 3};
       },
       "witness scheduler policies[1] must be an object"},
      {"empty policies", [](json::Value& in) { in.AsObject()["policies"] = json::List{}; },
       "witness scheduler policy command ids must be non-empty"},
      {"repeated policy",
       [](json::Value& in) {
         // As with commands, the repeat is the defect. GroupsSummaryAndProjection lists its
         // policies out of id order and is evaluated normally.
         in.AsObject()["policies"] = json::List{policyFor("c.one"), policyFor("c.one")};
       },
       "witness scheduler policy command ids must be sorted and unique"},
      {"policy unknown key", policyField("extra", 1), "witness scheduler policy has unsupported field(s): extra"},
      {"selector leading slash", policyField("inputSelectors", json::List{"/etc"}), escape},
      {"selector first segment ..", policyField("inputSelectors", json::List{"../x"}), escape},
      {"selector inner segment ..", policyField("inputSelectors", json::List{"src/../x"}), escape},
      {"selector last segment ..", policyField("inputSelectors", json::List{"src/.."}), escape},
      {"selector backslash", policyField("inputSelectors", json::List{"src\\x"}), escape},
      {"selector segment starting with ..", policyField("inputSelectors", json::List{"..a/b..", "src/**/*.go"}), ""},
      {"selectors unsorted", policyField("outputSelectors", json::List{"b", "a"}),
       "witness scheduler c.one outputSelectors must be sorted and unique"},
      {"selectors not a list", policyField("outputSelectors", "a"),
       "witness scheduler c.one outputSelectors must be a sorted unique string array"},
      {"resource not an id", policyField("resourceReads", json::List{"a b"}),
       "witness scheduler c.one resourceReads must be stable rule identifier text"},
      {"missing side-effect class", [](json::Value& in) { policyAt(in, 0).erase("sideEffectClass"); },
       "witness scheduler c.one sideEffectClass must be one of: destructive, local_write, network, none, "
       "shared_resource"},
      {"deterministicOutput text", policyField("deterministicOutput", "yes"),
       "witness scheduler c.one deterministicOutput must be boolean"},
      {"cache ref escapes", policyField("cacheAdmissionRefs", json::List{"../c"}),
       "witness scheduler c.one cacheAdmissionRefs must not escape the repository root"},
      {"retry not an object", policyField("retryPolicy", 1), "witness scheduler c.one retryPolicy must be an object"},
      {"retry none 2", retry("none", 2), "witness scheduler c.one retryPolicy none must use maxAttempts 1"},
      {"retry bounded 1", retry("bounded", 1), "witness scheduler c.one retryPolicy bounded must use 2..10 attempts"},
      {"retry bounded 2", retry("bounded", 2), ""},
      {"retry bounded 10", retry("bounded", 10), ""},
      {"retry bounded 11", retry("bounded", 11), "witness scheduler c.one retryPolicy bounded must use 2..10 attempts"},
      {"retry zero attempts", retry("none", 0),
       "witness scheduler c.one retryPolicy.maxAttempts must be a positive integer"},
      {"retry kind", retry("often", 1), "witness scheduler c.one retryPolicy.kind must be one of: bounded, none"},
      {"cooperative with null grace",
       policyField("cancellationPolicy", json::Object{{"kind", "cooperative"}, {"graceMs", nullptr}}),
       "witness scheduler c.one cooperative cancellation must declare graceMs"},
      {"unsupported with null grace",
       policyField("cancellationPolicy", json::Object{{"kind", "not_supported"}, {"graceMs", nullptr}}), ""},
      {"unsupported with grace",
       policyField("cancellationPolicy", json::Object{{"kind", "not_supported"}, {"graceMs", num(5)}}),
       "witness scheduler c.one unsupported cancellation must not declare graceMs"},
      {"grace zero", policyField("cancellationPolicy", json::Object{{"kind", "cooperative"}, {"graceMs", num(0)}}),
       "witness scheduler c.one cancellationPolicy.graceMs must be a positive integer"},
      {"timeout kind", policyField("timeoutPolicy", json::Object{{"kind", "open"}, {"timeoutMs", num(1)}}),
       "witness scheduler c.one timeoutPolicy.kind must be one of: bounded"},
      {"timeout extra key",
       policyField("timeoutPolicy", json::Object{{"kind", "bounded"}, {"timeoutMs", num(1)}, {"x", 1}}),
       "witness scheduler c.one timeoutPolicy has unsupported field(s): x"},
      {"policy nonClaims empty", policyField("nonClaims", json::List{}),
       "witness scheduler c.one nonClaims must be non-empty"},
      {"plan id", [](json::Value& in) { in.AsObject()["schedulerPlanId"] = "2024-01-01"; },
       "witness scheduler plan schedulerPlanId must be stable rule identifier text"},
      {"plan nonClaims unsorted", [](json::Value& in) { in.AsObject()["nonClaims"] = json::List{"b", "a"}; },
       "witness scheduler plan nonClaims must be sorted and unique"},
      {"unknown command policy is admitted",
       [](json::Value& in) { in.AsObject()["policies"].AsList().push_back(policyFor("c.zzz")); }, ""},
  };
  // Every case starts from a fresh document, so a mutation cannot leak into the next case. The
  // name is streamed because a failed comparison would otherwise not tell which row it came from.
  for (const Case& c : cases) {
    json::Value in = simple();
    c.mutate(in);
    EXPECT_EQ(errorOf(in), c.want) << c.name;
  }
}

// Runs the rules that look at one command and its policy. The numbers in the case names tell which
// rules a row exercises, and a row lists every failure it expects, so a rule that fires
// unexpectedly fails the row too.
TEST(WitnessSchedulerPlan, PerCommandRules) {
  struct Case {
    const char* name;
    json::Value cmd;
    std::function<void(json::Object&)> mutate;
    std::vector<std::string> want;
  };
  // Overwrites one policy member; the value is copied into the mutator, which outlives this call.
  auto set = [](const char* key, json::Value v) { return [key, v](json::Object& p) { p[key] = v; }; };
  // Supplies the three declarations a cacheable command needs: deterministic output, an input
  // selector and a cache admission ref. Cases apply it first, so that only the failure they are
  // about remains.
  auto cacheableOK = [](json::Object& p) {
    p["deterministicOutput"] = true;
    p["inputSelectors"] = json::List{"src/**"};
    p["cacheAdmissionRefs"] = json::List{"cache/admission.json"};
  };
  // "read-only" makes the command cacheable, which brings in the rule about output selectors for
  // required artifacts.
  json::Value withArtifacts = command("c.one", "a", "read-only");
  withArtifacts.AsObject()["expectedArtifacts"] = decode(R"([{"kind": "log", "path": "out/a.log", "required": true},
                 {"kind": "log", "path": "out/b.log", "required": false},
                 {"kind": "log", "path": "out/c.log", "required": true}])");
  // Common start of the failure texts for a cacheable command.
  const std::string c1 = "cacheable command c.one";
  const Case cases[] = {
      {"clean", command("c.one"), [](json::Object&) {}, {}},
      {"1 timeout mismatch",
       command("c.one"),
       set("timeoutPolicy", json::Object{{"kind", "bounded"}, {"timeoutMs", num(999)}}),
       {"scheduler timeoutPolicy must match witness command timeoutMs: c.one"}},
      {"2..6 cacheable with nothing declared",
       command("c.one", "a", "read-only", "none", "vault"),
       [](json::Object&) {},
       {c1 + " must cite cache admission refs", c1 + " must declare deterministic output",
        c1 + " must declare input selectors", c1 + " must not use credential class vault"}},
      {"3 cacheable networked",
       command("c.one", "a", "write-local", "loopback"),
       [&](json::Object& p) {
         // Has to run before the overrides below, because it sets deterministicOutput to true and
         // would undo the false that this case needs.
         cacheableOK(p);
         p["sideEffectClass"] = "network";
         // False triggers the cacheable rule. True would instead meet the rule of case 9, which
         // forbids a networked command to declare deterministic output.
         p["deterministicOutput"] = false;
       },
       {c1 + " must declare deterministic output", c1 + " must not use network policy loopback"}},
      {"7 one failure per required artifact not named exactly",
       withArtifacts,
       [&](json::Object& p) {
         cacheableOK(p);
         p["outputSelectors"] = json::List{"out/*.log", "out/c.log"};
       },
       {c1 + " must declare required artifact output selector: out/a.log"}},
      {"8 non-cacheable cites cache refs",
       command("c.one"),
       set("cacheAdmissionRefs", json::List{"c/x"}),
       {"non-cacheable command c.one must not cite cache admission refs"}},
      {"9 and 10 networked",
       command("c.one", "a", "disabled", "external"),
       set("deterministicOutput", true),
       {"networked command c.one must not declare deterministic output",
        "networked command c.one must not declare sideEffectClass none"}},
      {"11 non-networked network class",
       command("c.one"),
       set("sideEffectClass", "network"),
       {"non-networked command c.one must not declare sideEffectClass network"}},
      {"12 and 13 side-effect free with writes and locks",
       command("c.one"),
       [](json::Object& p) {
         // Writes and locks are reported separately, so filling both lists under class "none"
         // gives two failures.
         p["resourceWrites"] = json::List{"db"};
         p["exclusiveLocks"] = json::List{"lock"};
       },
       {"side-effect-free command c.one must not declare exclusive locks",
        "side-effect-free command c.one must not declare resource writes"}},
      {"14 local write without writes",
       command("c.one"),
       set("sideEffectClass", "local_write"),
       {"local-write command c.one must declare resource writes"}},
      {"15 and 16 shared without resources or locks",
       command("c.one"),
       set("sideEffectClass", "shared_resource"),
       {"shared or destructive command c.one must declare exclusive locks",
        "shared or destructive command c.one must declare resource reads or writes"}},
      {"17 and 18 destructive retrying and not cancellable",
       command("c.one"),
       [](json::Object& p) {
         p["sideEffectClass"] = "destructive";
         // A read and a lock satisfy the rules of cases 15 and 16, which cover destructive
         // commands as well. What remains is the retry count of 3 and the "not_supported"
         // cancellation inherited from policyFor.
         p["resourceReads"] = json::List{"db"};
         p["exclusiveLocks"] = json::List{"lock"};
         p["retryPolicy"] = json::Object{{"kind", "bounded"}, {"maxAttempts", num(3)}};
       },
       {"destructive command c.one must not retry automatically",
        "destructive command c.one must support cooperative cancellation"}},
      {"destructive done right",
       command("c.one"),
       [](json::Object& p) {
         p["sideEffectClass"] = "destructive";
         // A write meets the "reads or writes" requirement just as the read does in the previous
         // case.
         p["resourceWrites"] = json::List{"db"};
         p["exclusiveLocks"] = json::List{"lock"};
         p["cancellationPolicy"] = json::Object{{"kind", "cooperative"}, {"graceMs", num(10)}};
       },
       {}},
  };
  for (const Case& c : cases) {
    // With a single command there are no pairs, so no parallel-group failure can mix into the
    // expected list.
    json::Value in = inputOf({c.cmd}, {policyFor("c.one")});
    c.mutate(policyAt(in, 0));
    Evaluation e = Evaluate(in);
    EXPECT_EQ(failuresOf(e), c.want) << c.name;
    // Rule failures show in the exit code and do not raise an error: 0 for an empty failure list,
    // 1 for any other.
    EXPECT_EQ(e.ExitCode, c.want.empty() ? 0 : 1) << c.name;
  }
}

// Checks the rules that compare two commands of the same parallel group. The policies are shaped
// to satisfy the per-command rules, so apart from the missing-policy row the expected lists hold
// pair failures alone.
TEST(WitnessSchedulerPlan, ParallelGroupPairs) {
  struct Case {
    const char* name;
    std::function<void(json::Value&)> mutate;  // on three commands x.a, x.b, x.c of group a
    std::vector<std::string> want;
  };
  // Sets the class and the three resource lists of policy i together, since the per-command rules
  // tie them: a shared_resource policy, for example, needs both a resource and a lock.
  auto shape = [](size_t i, const char* cls, json::List reads, json::List writes, json::List locks) {
    // Captures by copy because the parameters are gone by the time the mutator runs.
    return [=](json::Value& in) {
      json::Object& p = policyAt(in, i);
      p["sideEffectClass"] = cls;
      p["resourceReads"] = reads;
      p["resourceWrites"] = writes;
      p["exclusiveLocks"] = locks;
      // Without cooperative cancellation a destructive policy would add its own per-command
      // failure to the expected pair failures. The string_view makes this a comparison of
      // characters; two char pointers would compare addresses.
      if (std::string_view(cls) == "destructive") {
        p["cancellationPolicy"] = json::Object{{"kind", "cooperative"}, {"graceMs", num(10)}};
      }
    };
  };
  // Applies two mutators in turn to the same document, which lets a case shape both sides of a
  // pair.
  auto both = [](std::function<void(json::Value&)> f, std::function<void(json::Value&)> g) {
    return [=](json::Value& in) {
      f(in);
      g(in);
    };
  };
  // Pairs are counted, not commands: with x.b destructive, the pairs a-b and b-c fail and a-c does
  // not, so the same text appears twice. The side called left is the lower id, not the earlier
  // input entry: x.c comes first in the input, yet when x.a writes db and x.c reads it the text
  // says write/read.
  const Case cases[] = {
      {"all side-effect free", [](json::Value&) {}, {}},
      {"shared readers only",
       both(shape(0, "shared_resource", {"db"}, {}, {"l1"}), shape(1, "shared_resource", {"db"}, {}, {"l2"})),
       {}},
      {"one destructive among three: once per pair containing it",
       shape(1, "destructive", {}, {"db"}, {"l"}),
       {"parallel group a must not run destructive commands concurrently",
        "parallel group a must not run destructive commands concurrently"}},
      {"left writes, right reads",
       both(shape(0, "local_write", {}, {"db"}, {}), shape(2, "shared_resource", {"db"}, {}, {"l"})),
       {"parallel group a has write/read resource collision db"}},
      {"left reads, right writes",
       both(shape(0, "shared_resource", {"db"}, {}, {"l"}), shape(2, "local_write", {}, {"db"}, {})),
       {"parallel group a has read/write resource collision db"}},
      {"shared lock and writes",
       both(shape(0, "shared_resource", {}, {"db", "fs"}, {"l", "m"}), shape(1, "shared_resource", {}, {"fs"}, {"m"})),
       {"parallel group a has exclusive lock collision m", "parallel group a has write/write resource collision fs"}},
      {"a command without policy is skipped in pairs",
       [shape](json::Value& in) {
         json::List& ps = in.AsObject()["policies"].AsList();
         // Removing x.b must come before the two shape calls: it moves x.c from index 2 to index
         // 1, so shape(1, ...) then reaches x.c. The pair x.a and x.c still collides on db, while
         // x.b adds only its missing-policy failure.
         ps.erase(ps.begin() + 1);
         shape(0, "local_write", {}, {"db"}, {})(in);
         shape(1, "local_write", {}, {"db"}, {})(in);
       },
       {"missing scheduler policy for witness command: x.b", "parallel group a has write/write resource collision db"}},
  };
  for (const Case& c : cases) {
    // The commands are out of id order on purpose, while the policies are ordered so that indexes
    // 0, 1 and 2 mean x.a, x.b and x.c. y.a is alone in group b and so forms no pair.
    json::Value in = inputOf({command("x.c"), command("x.a"), command("x.b"), command("y.a", "b")},
                             {policyFor("x.a"), policyFor("x.b"), policyFor("x.c"), policyFor("y.a")});
    c.mutate(in);
    Evaluation e = Evaluate(in);
    EXPECT_EQ(failuresOf(e), c.want) << c.name;
    // The count includes repeated texts: the destructive case yields 2 although its two texts are
    // equal.
    EXPECT_EQ(e.Record.Summary.at("failureCount").AsInteger(), static_cast<int64_t>(c.want.size())) << c.name;
    // The verdict without the report agrees with the report.
    Verdict v = Judge(in);
    EXPECT_EQ(v.State, e.Record.State) << c.name;
    EXPECT_EQ(v.ExitCode, e.ExitCode) << c.name;
    EXPECT_EQ(v.Plan.SchedulerPlanID, e.Plan.SchedulerPlanID) << c.name;
    EXPECT_EQ(v.Plan.Commands.size(), e.Plan.Commands.size()) << c.name;
  }
}

// Evaluates one failing plan with two groups and a policy for a command that does not exist, then
// checks the summary counts, the groups, the projection and the rule results.
TEST(WitnessSchedulerPlan, GroupsSummaryAndProjection) {
  // A well-formed destructive policy whose command is absent. Its class and cancellation are
  // consistent, so it is admitted and reaches the counts below.
  json::Object ghost = policyFor("c.ghost");
  ghost["sideEffectClass"] = "destructive";
  ghost["resourceWrites"] = json::List{"db"};
  ghost["exclusiveLocks"] = json::List{"g"};
  ghost["cancellationPolicy"] = json::Object{{"kind", "cooperative"}, {"graceMs", num(1)}};
  // This policy reads db, writes nothing and holds two locks, one of which the ghost policy names
  // as well.
  json::Object writer = policyFor("c.two");
  writer["sideEffectClass"] = "shared_resource";
  writer["resourceReads"] = json::List{"db"};
  writer["exclusiveLocks"] = json::List{"g", "h"};
  // Neither list is in id order, yet the projection below is expected to start with c.one.
  json::Value in = inputOf({command("c.two", "b", "read-only"), command("c.one")}, {ghost, writer, policyFor("c.one")});
  Evaluation e = Evaluate(in);
  const json::Object& s = e.Record.Summary;
  EXPECT_EQ(s.at("commandCount").AsInteger(), 2);
  EXPECT_EQ(s.at("policyCount").AsInteger(), 3);
  EXPECT_EQ(s.at("cacheableCommandCount").AsInteger(), 1);
  EXPECT_EQ(s.at("destructiveCommandCount").AsInteger(), 1);  // the ghost policy counts
  // Distinct lock names are counted: g from the ghost policy and g and h from c.two make 2, not 3.
  EXPECT_EQ(s.at("exclusiveLockCount").AsInteger(), 2);
  EXPECT_EQ(s.at("executionGroupCount").AsInteger(), 2);
  EXPECT_EQ(e.Record.State, report::RecordState::failed);
  EXPECT_EQ(e.ExitCode, 1);
  // Last by text order: the other failures come from c.two being cacheable without the needed
  // declarations, and "cacheable" sorts before "scheduler".
  EXPECT_EQ(failuresOf(e).back(), "scheduler policy references unknown witness command: c.ghost");
  const json::List& groups = e.Record.Diagnostics.at(0).Value.AsList();
  ASSERT_EQ(groups.size(), 2u);
  // The second group is b, which holds c.two alone. The ghost policy belongs to no group, so its
  // destructive class does not show up here.
  EXPECT_EQ(groups[1].AsObject().at("exclusiveLocks").AsList(), (json::List{"g", "h"}));
  EXPECT_EQ(groups[1].AsObject().at("sideEffectClasses").AsList(), (json::List{"shared_resource"}));
  // The projection is filled in a failed report too.
  ASSERT_EQ(e.Plan.Commands.size(), 2u);
  EXPECT_EQ(e.Plan.Commands[0].ID, "c.one");
  EXPECT_EQ(e.Plan.Commands[0].EnvironmentClasses, std::vector<std::string>{"ci"});
  EXPECT_EQ(e.Plan.SchedulerPlanID, "sched.main");
  // The boundary rule passes even in a failed report; failure keys count from 1.
  EXPECT_EQ(e.Record.RuleResults[0].Status, "passed");
  // The failures hang on the second rule result, keyed with a number padded to three digits.
  EXPECT_EQ(e.Record.RuleResults[1].Status, "failed");
  EXPECT_EQ(e.Record.RuleResults[1].Diagnostics[0].Key, "failure.001");
}

// The caller's sentence repeats one the record already carries. Both copies must stay, next to
// each other at positions 2 and 3; removing repeats would bring the count below 6.
TEST(WitnessSchedulerPlan, NonClaimsKeepRepeats) {
  json::Value in = simple();
  in.AsObject()["nonClaims"] = json::List{"Witness scheduler plans do not execute commands."};
  Evaluation e = Evaluate(in);
  ASSERT_EQ(e.Record.NonClaims.size(), 6u);
  EXPECT_EQ(e.Record.NonClaims[2], e.Record.NonClaims[3]);
  EXPECT_EQ(e.Record.State, report::RecordState::passed);
  EXPECT_EQ(e.ExitCode, 0);
}

// `n` commands of group a whose policies each read their own resource and hold
// the lock "l.shared", so each pair collides once on the lock.
json::Value sharedLockGroup(int n) {
  json::List commands, policies;
  for (int i = 0; i < n; ++i) {
    // Starting at 10000 keeps the numbers at five digits for up to 90,000 commands, so the order
    // of the ids as text is also the order of i.
    const std::string id = "c." + std::to_string(10000 + i);
    commands.push_back(command(id));
    json::Object p = policyFor(id);
    p["sideEffectClass"] = "shared_resource";
    // The read is there because a shared_resource policy must name a resource. Reads do not
    // collide with reads, so n commands give exactly n(n-1)/2 failures, one lock collision per
    // pair.
    p["resourceReads"] = json::List{json::Value("r." + std::to_string(i))};
    p["exclusiveLocks"] = json::List{"l.shared"};
    policies.push_back(std::move(p));
  }
  return inputOf(std::move(commands), std::move(policies));
}

// Requires ReportSize, given the input alone, to match the byte count of the pretty record from
// Build, and Write to produce the same bytes as marshalling that record. A change to the report's
// shape has to reach all of them.
TEST(WitnessSchedulerPlan, WorkedOutSizeEqualsThePrettyRecord) {
  // Takes the document by value and returns the altered copy. A policy timeout of 5 against the
  // command's 1000 adds one per-command failure for each of the first `count` policies.
  auto withTimeoutDrift = [](json::Value in, size_t count) {
    for (size_t i = 0; i < count; ++i) policyAt(in, i)["timeoutPolicy"].AsObject()["timeoutMs"] = num(5);
    return in;
  };
  // Makes the first `count` policies write r.0 and r.w, which adds write/write collisions among
  // them and, as policy 0 reads r.0, read/write ones too. Odd positions become destructive: for a
  // count of 7 these are 1, 3 and 5.
  auto withWriters = [](json::Value in, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      policyAt(in, i)["resourceWrites"] = json::List{"r.0", "r.w"};
      policyAt(in, i)["sideEffectClass"] = i % 2 ? "destructive" : "local_write";
    }
    return in;
  };
  struct Case {
    const char* name;
    json::Value input;
  };
  // The sizes are picked around the points where a failure number gains a digit: 45 commands give
  // 990 pairs, 46 give 1,035 and 142 give 10,011, while 990 pairs plus 10 timeout failures make
  // exactly 1,000. A size formula that is off at such a boundary fails here.
  const Case cases[] = {
      {"no failures", simple()},
      {"per-command failures only", withTimeoutDrift(simple(), 1)},
      {"pairs only, 990 of them", sharedLockGroup(45)},
      {"pairs cross four-digit keys", sharedLockGroup(46)},
      {"pairs and per-command failures around 1000", withTimeoutDrift(sharedLockGroup(45), 10)},
      {"pairs cross five-digit keys", sharedLockGroup(142)},
      {"writers, readers and destructive members", withWriters(sharedLockGroup(30), 7)},
  };
  for (const Case& c : cases) {
    auto [record, exitCode] = Build(c.input);
    EXPECT_EQ(ReportSize(c.input),
              static_cast<int64_t>(stablejson::MarshalledSize(record.JSONValue(), stablejson::kLayoutPretty)))
        << c.name;
    // The streamed report, its failure texts held once, writes the same bytes.
    for (std::string_view layout : {"pretty", "compact"}) {
      std::string streamed;
      // Write takes its input as an rvalue, so it is handed a copy; the case's own document is
      // needed again for the second layout.
      EXPECT_EQ(Write(json::Value(c.input), layout, [&](std::string_view b) { streamed += b; }), exitCode);
      EXPECT_EQ(streamed, stablejson::MarshalLayout(record.JSONValue(), layout)) << c.name << " " << layout;
    }
  }
}

// The fixed seed and plain remainders, rather than library distributions, give the same groups on
// each run, so a failing round can be reproduced by its number.
TEST(WitnessSchedulerPlan, PairCountsAgreeWithEveryPair) {
  // Random groups checked against the pairs judged one by one.
  std::mt19937 rng(7);
  const char* classes[] = {"none", "local_write", "shared_resource", "destructive"};
  // Keeps each name with a chance of about one in three. The names are passed in ascending order
  // and stay so, as admission demands of these lists.
  auto subset = [&](const char* a, const char* b, const char* c) {
    json::List out;
    for (const char* v : {a, b, c}) {
      if (rng() % 3 == 0) out.push_back(v);
    }
    return out;
  };
  for (int round = 0; round < 40; ++round) {
    json::List commands, policies;
    std::vector<json::Object> byId;
    for (int i = 0; i < 9; ++i) {
      // The digit after "c." is also the command's index in `commands`; the lookup of groups below
      // relies on this.
      const std::string id = "c." + std::to_string(i);
      commands.push_back(command(id, rng() % 4 ? "a" : "b"));
      json::Object p = policyFor(id);
      // Class and lists are drawn independently, so many policies break per-command rules. That is
      // harmless, as those failures are filtered out before the comparison.
      p["sideEffectClass"] = classes[rng() % 4];
      p["resourceReads"] = subset("r.x", "r.y", "r.z");
      p["resourceWrites"] = subset("r.x", "r.y", "r.z");
      p["exclusiveLocks"] = subset("l.a", "l.b", "l.c");
      byId.push_back(p);
      // About one command in eight gets no policy. Such a command takes no part in the expected
      // pairs, because those are formed from the policies.
      if (rng() % 8) policies.push_back(std::move(p));
    }
    // Both lists are copied, not moved, since the expected failures are worked out from them
    // below.
    const json::Value in = inputOf(commands, policies);
    std::vector<std::string> want;
    auto texts = [](const json::Object& p, std::string_view key) {
      std::vector<std::string> out;
      for (const json::Value& v : p.at(std::string(key)).AsList()) out.push_back(v.AsString());
      return out;
    };
    // Keeps the entries of a that also occur in b, in a's order; a is a private copy and can be
    // trimmed in place.
    auto common = [](std::vector<std::string> a, const std::vector<std::string>& b) {
      std::erase_if(a, [&](const std::string& v) { return std::find(b.begin(), b.end(), v) == b.end(); });
      return a;
    };
    std::vector<const json::Object*> present;
    // These pointers lead into `policies`, which must not change while they are in use.
    for (const json::Value& p : policies) present.push_back(&p.AsObject());
    for (size_t i = 0; i < present.size(); ++i) {
      // Starting j after i visits each unordered pair once. The policies were added in ascending
      // id order, so i is the left side that the write/read and read/write texts refer to.
      for (size_t j = i + 1; j < present.size(); ++j) {
        const json::Object &l = *present[i], &r = *present[j];
        const std::string group =
            commands[std::stoul(l.at("commandId").AsString().substr(2))].AsObject().at("parallelGroup").AsString();
        if (group !=
            commands[std::stoul(r.at("commandId").AsString().substr(2))].AsObject().at("parallelGroup").AsString())
          continue;
        const std::string g = "parallel group " + group;
        // A pair gives one such failure even when both members are destructive.
        if (l.at("sideEffectClass").AsString() == "destructive" || r.at("sideEffectClass").AsString() == "destructive")
          want.push_back(g + " must not run destructive commands concurrently");
        for (auto& v : common(texts(l, "exclusiveLocks"), texts(r, "exclusiveLocks")))
          want.push_back(g + " has exclusive lock collision " + v);
        for (auto& v : common(texts(l, "resourceWrites"), texts(r, "resourceWrites")))
          want.push_back(g + " has write/write resource collision " + v);
        // The two directions are separate failures. If both commands read and write r.x, the pair
        // yields write/write, write/read and read/write, three texts for one resource.
        for (auto& v : common(texts(l, "resourceWrites"), texts(r, "resourceReads")))
          want.push_back(g + " has write/read resource collision " + v);
        for (auto& v : common(texts(l, "resourceReads"), texts(r, "resourceWrites")))
          want.push_back(g + " has read/write resource collision " + v);
      }
    }
    // Evaluate lists its failures in ascending text order, while this list was built pair by pair.
    // Sorting keeps repeats, so the multiplicities are compared too.
    std::sort(want.begin(), want.end());
    std::vector<std::string> got = failuresOf(Evaluate(in));
    // Drops the per-command and missing-policy failures, which the pair loop above does not work
    // out.
    std::erase_if(got, [](const std::string& t) { return !t.starts_with("parallel group "); });
    EXPECT_EQ(got, want) << "round " << round;
  }
}

TEST(WitnessSchedulerPlan, PairProductIsRefusedPastTheOutputLimit) {
  // 600 commands sharing one lock: 179,700 collisions, each written twice, some
  // 33 MB. Build refuses before building them; Evaluate, whose report is not
  // written, still counts them all.
  const json::Value in = sharedLockGroup(600);
  EXPECT_EQ(errors::MessageOf([&] { Build(in); }), reportTooLargeMessage);
  std::string streamed;
  EXPECT_EQ(errors::MessageOf([&] { Write(json::Value(in), "pretty", [&](std::string_view b) { streamed += b; }); }),
            reportTooLargeMessage);
  // The refusal has to come before the first piece is handed over, so a caller is not left with
  // part of a report.
  EXPECT_EQ(streamed, "");
  // 600 * 599 / 2 = 179,700, so the count holds lock collisions alone and no per-command failure.
  EXPECT_EQ(Evaluate(in).Record.Summary.at("failureCount").AsInteger(), 179700);
}

TEST(WitnessSchedulerPlan, JudgingAPairProductBuildsNoPairFailures) {
  // The bundle admission asks only for the verdict: 4,000 commands sharing one
  // lock are 7,998,000 collisions, which Judge counts without writing a text
  // for each (Evaluate would hold some 1.5 GB of them).
  const Verdict v = Judge(sharedLockGroup(4000));
  EXPECT_EQ(v.State, report::RecordState::failed);
  EXPECT_EQ(v.ExitCode, 1);
  // The plan is filled in although the verdict is failed, as it is in the full evaluation.
  EXPECT_EQ(v.Plan.Commands.size(), 4000u);
}

}  // namespace
}  // namespace corvane::witnessschedulerplan
