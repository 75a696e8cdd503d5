#include "internal/command/adoptioncontract/adoptioncontract.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "internal/command/adoptioncontract/internal.h"
#include "internal/command/adoptionworkflow/adoptionworkflow.h"
#include "internal/command/pilotadmission/pilotadmission.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admission/documenttest.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::adoptioncontract {
namespace {

using json::Value;
using testing::ElementsAre;

const cliexec::Renderer kPath;

// A fresh copy of the aggregate envelope of testdata/, whose every view passes.
Value aggregate() {
  static const Value stored = admission::ReadTestDocument("internal/command/adoptioncontract/testdata/aggregate.json");
  return stored;
}

using edit = std::function<void(json::Object&)>;

edit set(std::string path, std::string raw) { return admission::SetAt(std::move(path), std::move(raw)); }

edit erase(std::string path) { return admission::EraseAt(std::move(path)); }

Options mode(std::string m) {
  Options o;
  o.Mode = std::move(m);
  return o;
}

// A child envelope of `schema` with the named members of the aggregate's child `from`.
Value childOf(std::string_view schema, std::string_view from, std::initializer_list<std::string_view> keys) {
  const Value whole = aggregate();
  const json::Object& child = whole.AsObject().at(from).AsObject();
  json::Object out{{"schema", Value(schema)}};
  for (std::string_view key : keys) out[key] = child.at(key);
  return out;
}

std::string bytes(const Value& v) { return stablejson::Marshal(v); }

// Each mode writes what its child command writes for the members it reads.
TEST(AdoptionContract, ModesRunTheirChildCommand) {
  const std::string_view gradual = gradualadoption::ProfileSchema;
  const Value bootstrapEnv = childOf(gradual, "gradual", {"bootstrap", "guidance", "input"});
  const Value guidanceEnv = childOf(gradual, "gradual", {"guidance", "input"});
  const Value workflowEnv = childOf(adoptionworkflow::kContractSchema, "workflow", {"workflow"});
  gradualadoption::GuidanceOptions overrides{
      .CheckedScope = "all", .GuidanceMode = "enforce-all", .TouchedRuleIDs = {"billing.refund", "billing.invoice"}};
  Options guidanceWithOverrides = mode("guidance");
  guidanceWithOverrides.Guidance = overrides;
  Options bootstrapEnvelope = mode("bootstrap");
  bootstrapEnvelope.AgentEnvelope = true;
  Options bootstrapManifest = mode("bootstrap");
  bootstrapManifest.MaterializationManifest = true;
  Options guidanceEnvelope = mode("guidance");
  guidanceEnvelope.AgentEnvelope = true;
  Options workflowEnvelope = mode("workflow");
  workflowEnvelope.AgentEnvelope = true;

  struct Case {
    std::string name;
    Options options;
    std::function<report::Output()> child;
  };
  std::vector<Case> cases = {
      {"adoption", mode("adoption"),
       [&] { return gradualadoption::BuildFromContractEnvelope(childOf(gradual, "gradual", {"input"})); }},
      {"bootstrap", mode("bootstrap"),
       [&] { return gradualadoption::BuildBootstrapFromContractEnvelopeWithRenderer(bootstrapEnv, kPath); }},
      {"bootstrap envelope", bootstrapEnvelope,
       [&] { return gradualadoption::BuildBootstrapEnvelopeFromContractEnvelopeWithRenderer(bootstrapEnv, kPath); }},
      {"bootstrap manifest", bootstrapManifest,
       [&] {
         return gradualadoption::BuildBootstrapMaterializationManifestFromContractEnvelopeWithRenderer(bootstrapEnv,
                                                                                                       kPath);
       }},
      {"guidance", mode("guidance"),
       [&] { return gradualadoption::BuildGuidanceFromContractEnvelope(guidanceEnv, {}); }},
      {"guidance with overrides", guidanceWithOverrides,
       [&] { return gradualadoption::BuildGuidanceFromContractEnvelope(guidanceEnv, overrides); }},
      {"guidance envelope", guidanceEnvelope,
       [&] { return gradualadoption::BuildGuidanceEnvelopeFromContractEnvelope(guidanceEnv, {}); }},
      {"workflow", mode("workflow"),
       [&] { return adoptionworkflow::BuildFromContractEnvelopeWithRenderer(workflowEnv, kPath); }},
      {"workflow envelope", workflowEnvelope,
       [&] { return adoptionworkflow::BuildEnvelopeFromContractEnvelopeWithRenderer(workflowEnv, kPath); }},
      {"pilot", mode("pilot"),
       [&] {
         auto [record, code] = pilotadmission::BuildFromContractEnvelope(
             childOf(pilotadmission::ContractEnvelopeSchema, "pilot", {"input"}), "input", {});
         return report::Output{record.JSONValue(), code};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    report::Output got = BuildWithRenderer(aggregate(), c.options, kPath);
    report::Output want = c.child();
    EXPECT_EQ(got.exitCode, want.exitCode);
    EXPECT_EQ(got.exitCode, 0);
    EXPECT_EQ(bytes(got.value), bytes(want.value));
  }
  // The overrides reach the guidance builder: the report differs from the plain one.
  EXPECT_NE(bytes(BuildWithRenderer(aggregate(), guidanceWithOverrides, kPath).value),
            bytes(BuildWithRenderer(aggregate(), mode("guidance"), kPath).value));
}

TEST(AdoptionContract, PilotVariants) {
  Options first = mode("pilot");
  first.Pilot = "first";
  Options stackDiverse = mode("pilot");
  stackDiverse.Pilot = "stack-diverse";
  Options all = mode("pilot");
  all.Pilot = "all";
  const report::Output defaulted = BuildWithRenderer(aggregate(), mode("pilot"), kPath);
  EXPECT_EQ(bytes(defaulted.value), bytes(BuildWithRenderer(aggregate(), first, kPath).value));
  const report::Output second = BuildWithRenderer(aggregate(), stackDiverse, kPath);
  const report::Output both = BuildWithRenderer(aggregate(), all, kPath);
  ASSERT_TRUE(both.value.IsList());
  ASSERT_EQ(both.value.AsList().size(), 2u);
  EXPECT_EQ(bytes(both.value.AsList()[0]), bytes(defaulted.value));
  EXPECT_EQ(bytes(both.value.AsList()[1]), bytes(second.value));
  EXPECT_EQ(both.exitCode, 0);

  // Either pilot failing fails "all"; the record is still written whole.
  struct Case {
    std::string name;
    edit change;
  };
  for (const Case& c : std::vector<Case>{{"first fails", set("pilot.input.rolloutClaim", "true")},
                                         {"second fails", set("pilot.stackDiverseInput.rolloutClaim", "true")}}) {
    SCOPED_TRACE(c.name);
    Value v = aggregate();
    c.change(v.AsObject());
    report::Output out = BuildWithRenderer(v, all, kPath);
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_EQ(out.value.AsList().size(), 2u);
  }
}

TEST(AdoptionContract, OptionRefusals) {
  auto with = [](std::string m, const std::function<void(Options&)>& change) {
    Options o = mode(std::move(m));
    change(o);
    return o;
  };
  struct Case {
    std::string name;
    Options options;
    std::string want;
  };
  const std::string modeRefusal =
      "adoption contract envelope mode must be adoption, bootstrap, guidance, pilot, or workflow";
  const std::string guidanceOnly =
      "--guidance-mode, --checked-scope, and --touched-rule-id are valid only for guidance mode";
  std::vector<Case> cases = {
      {"unknown mode", mode("release"), modeRefusal},
      {"empty mode", mode(""), modeRefusal},
      {"unknown pilot variant", with("pilot", [](Options& o) { o.Pilot = "second"; }),
       "--pilot requires first, stack-diverse, or all"},
      {"agent envelope in pilot mode", with("pilot", [](Options& o) { o.AgentEnvelope = true; }),
       "--agent-envelope is valid only for workflow, bootstrap, or guidance modes"},
      {"manifest in workflow mode", with("workflow", [](Options& o) { o.MaterializationManifest = true; }),
       "--materialization-manifest is valid only for bootstrap mode"},
      {"both switches", with("bootstrap", [](Options& o) { o.AgentEnvelope = o.MaterializationManifest = true; }),
       "--agent-envelope and --materialization-manifest are mutually exclusive"},
      {"explicit first pilot in adoption mode", with("adoption", [](Options& o) { o.Pilot = "first"; }),
       "--pilot is valid only for pilot mode"},
      {"checked scope in workflow mode", with("workflow", [](Options& o) { o.Guidance.CheckedScope = "all"; }),
       guidanceOnly},
      {"touched rule in bootstrap mode",
       with("bootstrap", [](Options& o) { o.Guidance.TouchedRuleIDs = {"billing.refund"}; }), guidanceOnly},
      // Two faults: the earlier check is reported.
      {"mode before pilot variant", with("x", [](Options& o) { o.Pilot = "second"; }), modeRefusal},
      {"pilot variant before agent envelope",
       with("adoption", [](Options& o) { o.Pilot = "second", o.AgentEnvelope = true; }),
       "--pilot requires first, stack-diverse, or all"},
      {"agent envelope before manifest",
       with("adoption", [](Options& o) { o.AgentEnvelope = o.MaterializationManifest = true; }),
       "--agent-envelope is valid only for workflow, bootstrap, or guidance modes"},
      {"manifest before mutual exclusion",
       with("guidance", [](Options& o) { o.AgentEnvelope = o.MaterializationManifest = true; }),
       "--materialization-manifest is valid only for bootstrap mode"},
      {"mutual exclusion before pilot",
       with("bootstrap", [](Options& o) { o.AgentEnvelope = o.MaterializationManifest = true, o.Pilot = "all"; }),
       "--agent-envelope and --materialization-manifest are mutually exclusive"},
      {"pilot before guidance overrides",
       with("workflow", [](Options& o) { o.Pilot = "all", o.Guidance.GuidanceMode = "warn"; }),
       "--pilot is valid only for pilot mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errors::MessageOf([&] { ValidateOptions(c.options); }), c.want);
    // Options are checked before the envelope is read at all.
    EXPECT_EQ(errors::MessageOf([&] { BuildWithRenderer(Value(nullptr), c.options, kPath); }), c.want);
  }
}

TEST(AdoptionContract, AggregateRefusals) {
  struct Case {
    std::string name;
    std::vector<edit> changes;
    std::string want;
  };
  std::vector<Case> cases = {
      {"extra key",
       {set("extra", "1")},
       "adoption contract envelope contract envelope has unsupported field(s): extra"},
      {"schema drift",
       {set("schema", R"("tessal.adoption-contract-envelope.v1")")},
       "adoption contract envelope contract envelope schema drift"},
      {"envelopeId",
       {set("envelopeId", R"("a b")")},
       "adoption contract envelope envelopeId must be stable rule identifier text"},
      {"workflow not an object", {set("workflow", "[]")}, "adoption contract envelope must declare object workflow"},
      {"workflow child extra key",
       {set("workflow.presetId", R"("x")")},
       "adoption contract workflow envelope has unsupported field(s): presetId"},
      {"workflow child schema", {set("workflow.schema", "1")}, "adoption contract workflow envelope schema drift"},
      {"workflow child section",
       {set("workflow.workflow", "[]")},
       "adoption contract workflow envelope must declare object workflow"},
      {"gradual schema",
       {set("gradual.schema", R"("tessal.gradual-adoption-profile.v2")")},
       "adoption contract gradual envelope schema drift"},
      {"gradual without bootstrap",
       {erase("gradual.bootstrap")},
       "adoption contract gradual envelope must declare object bootstrap"},
      {"pilot without stackDiverseInput",
       {erase("pilot.stackDiverseInput")},
       "adoption contract pilot envelope must declare object stackDiverseInput"},
      {"nonClaims missing", {erase("nonClaims")}, "adoption contract envelope nonClaims must be an array"},
      {"nonClaims repeated",
       {set("nonClaims", R"(["a", " a"])")},
       "adoption contract envelope nonClaims must be unique"},
      {"nonClaims secret",
       {set("nonClaims", R"(["password=hunter2hunter2"])")},
       "adoption contract envelope nonClaims must not contain secret-like values"},
      // Two faults: the earlier step is reported.
      {"unknown key before envelopeId",
       {set("extra", "1"), set("envelopeId", "1")},
       "adoption contract envelope contract envelope has unsupported field(s): extra"},
      {"envelopeId before workflow",
       {set("envelopeId", "1"), set("workflow", "1")},
       "adoption contract envelope envelopeId must be stable rule identifier text"},
      {"workflow before gradual",
       {set("workflow.schema", "1"), set("gradual", "1")},
       "adoption contract workflow envelope schema drift"},
      {"gradual before pilot",
       {erase("gradual.input"), erase("pilot.input")},
       "adoption contract gradual envelope must declare object input"},
      {"pilot before nonClaims",
       {set("pilot.schema", "1"), set("nonClaims", "1")},
       "adoption contract pilot envelope schema drift"},
      {"child unknown key before its schema",
       {set("pilot.extra", "1"), set("pilot.schema", "1")},
       "adoption contract pilot envelope has unsupported field(s): extra"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value v = aggregate();
    for (const edit& change : c.changes) change(v.AsObject());
    // Refused in every mode, whether or not the mode reads the faulty member.
    for (const char* m : {"adoption", "workflow", "pilot"}) {
      EXPECT_EQ(errors::MessageOf([&] { BuildWithRenderer(v, mode(m), kPath); }), c.want) << m;
    }
  }
  EXPECT_EQ(errors::MessageOf([&] { admitAggregate(Value(json::List{})); }),
            "adoption contract envelope contract envelope must be an object");
}

TEST(AdoptionContract, AdmittedAggregate) {
  Value v = aggregate();
  set("nonClaims", R"(["b", " a "])")(v.AsObject());
  aggregateEnvelope a = admitAggregate(v);
  EXPECT_EQ(a.EnvelopeID, "acme.billing.adoption");
  EXPECT_THAT(a.NonClaims, ElementsAre("a", "b"));
  set("nonClaims", "[]")(v.AsObject());
  EXPECT_TRUE(admitAggregate(v).NonClaims.empty());
}

// A child's own refusal is passed on unchanged, and a child envelope builder's
// invalid-input envelope is its answer with exit code 1.
TEST(AdoptionContract, ChildFailuresPassThrough) {
  Value v = aggregate();
  set("workflow.workflow.schemaVersion", "2")(v.AsObject());
  const std::string childError = errors::MessageOf(
      [&] { adoptionworkflow::BuildWithRenderer(v.AsObject().at("workflow").AsObject().at("workflow"), kPath); });
  ASSERT_FALSE(childError.empty());
  EXPECT_EQ(errors::MessageOf([&] { BuildWithRenderer(v, mode("workflow"), kPath); }), childError);
  Options envelope = mode("workflow");
  envelope.AgentEnvelope = true;
  report::Output out = BuildWithRenderer(v, envelope, kPath);
  EXPECT_EQ(out.exitCode, 1);
  const Value child = json::Object{{"schema", Value(adoptionworkflow::kContractSchema)},
                                   {"workflow", v.AsObject().at("workflow").AsObject().at("workflow")}};
  EXPECT_EQ(bytes(out.value),
            bytes(adoptionworkflow::BuildEnvelopeFromContractEnvelopeWithRenderer(child, kPath).value));
}

// Calls `visit` with a copy of `doc` in which one text value, or one added
// member name, holds `secret`, and with the top-level member the place is in.
void forEachPlace(const Value& doc, const std::string& secret,
                  const std::function<void(const Value&, const std::string&)>& visit) {
  Value copy = doc;
  std::string section;
  std::function<void(Value&, int)> walk = [&](Value& v, int depth) {
    if (v.IsString()) {
      const std::string saved = v.AsString();
      v = "prefix " + secret;
      visit(copy, section);
      v = saved;
    } else if (v.IsList()) {
      for (Value& item : v.AsList()) walk(item, depth + 1);
    } else if (v.IsObject()) {
      v.AsObject()[secret] = 1;
      visit(copy, section);
      v.AsObject().erase(secret);
      for (auto& [key, member] : v.AsObject()) {
        if (depth == 0) section = key;
        walk(member, depth + 1);
      }
    }
  };
  walk(copy, 0);
}

// Whatever field of the aggregate holds a secret-like text, the view that
// reads it neither writes nor reports it.
TEST(AdoptionContract, SecretLikeTextIsNeverShown) {
  Options all = mode("pilot");
  all.Pilot = "all";
  Options bootstrapEnvelope = mode("bootstrap");
  bootstrapEnvelope.AgentEnvelope = true;
  const std::map<std::string, std::vector<Options>> views = {
      {"workflow", {mode("workflow")}},
      {"gradual", {mode("adoption"), mode("bootstrap"), mode("guidance"), bootstrapEnvelope}},
      {"pilot", {all}},
  };
  int places = 0;
  for (const std::string secret : {"ghp_abcdefghijklmnopqrstuvwxyz0123456789", "password=hunter2hunter2"}) {
    forEachPlace(aggregate(), secret, [&](const Value& doc, const std::string& section) {
      ++places;
      auto found = views.find(section);
      for (const Options& o : found != views.end() ? found->second : std::vector<Options>{mode("workflow")}) {
        std::string shown;
        try {
          shown = bytes(BuildWithRenderer(doc, o, kPath).value);
        } catch (const errors::Error& e) {
          shown = admit::RedactDiagnosticValue(e.message());
        }
        EXPECT_EQ(shown.find(secret), std::string::npos) << section << " " << o.Mode << " " << shown.substr(0, 300);
      }
    });
  }
  EXPECT_GT(places, 500);
}

}  // namespace
}  // namespace corvane::adoptioncontract
