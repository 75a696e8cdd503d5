/*
 * Drives Build through three angles: inputs that must be refused with an exact message, field
 * combinations that must yield an exact list of failures, and one mixed report whose counts, rule
 * results and non-claims are checked. The cases start from the passing record of documentFor,
 * wrapped by inputOf, and alter only the part under test, so a mismatch points at that alteration.
 * errorOf turns a thrown refusal into text and failuresOf turns a finished report into its failure
 * lines. A refusal and a failure are different outcomes: the first yields no report, the second a
 * report with exit code 1.
 */
#include "internal/command/documentlifecycle/documentlifecycle.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"

namespace corvane::documentlifecycle {
namespace {

// The number is handed over as decimal text, so num(2) is built from the digits "2".
json::Value num(int64_t n) { return json::Value::Number(std::to_string(n)); }

// A current durable document that passes every rule.
json::Object documentFor(std::string_view id) {
  // sourceRefs can stay empty because the kind is context; it is the generated and rendered kinds
  // that must name sources. freshnessCheckRefs cannot, since a current durable document without
  // them fails.
  return json::Object{{"documentId", id},
                      {"path", "docs/context.md"},
                      {"kind", "context"},
                      {"lifecycleState", "current"},
                      {"authorityRole", "durable_meaning"},
                      {"routingRole", "owner_surface"},
                      {"owner", "team-docs"},
                      {"mutationTriggers", json::List{"api change"}},
                      {"freshnessCheckRefs", json::List{"checks/docs.json"}},
                      {"sourceRefs", json::List{}},
                      {"forbiddenPayloads", json::List{"secrets"}},
                      {"nonClaims", json::List{"Record claim."}}};
}

// Each of these four members is altered by some refusal case, so all four must be admissible here
// for the expected message to concern the altered one.
json::Value inputOf(json::List documents) {
  return json::Object{{"schemaVersion", num(1)},
                      {"documents", std::move(documents)},
                      {"nonClaims", json::List{"Caller claim."}},
                      {"boundaryId", "docs.main"}};
}

// The reference points into the given input, so writing through it edits that input. Do not hold
// it while records are being added to the list, and pass only an index that exists.
json::Object& docAt(json::Value& in, size_t i) { return in.AsObject()["documents"].AsList()[i].AsObject(); }

// An admitted input gives an empty string, which the refusal table uses as its sign for no error.
// A report with failures also counts as admitted here, because only thrown errors are looked at.
// Build takes its argument by value, so the caller's input is left unchanged.
std::string errorOf(const json::Value& input) {
  return errors::MessageOf([&] { Build(input); });
}

// The failure lines are the value of the report's first diagnostic. That entry must be present,
// with a list as its value, even when nothing failed: the passing cases compare it with an empty
// vector.
std::vector<std::string> failuresOf(const report::Record& r) {
  std::vector<std::string> out;
  for (const json::Value& v : r.Diagnostics.at(0).Value.AsList()) out.push_back(v.AsString());
  return out;
}

// Compares whole messages, so both a change of wording and a different check firing first show up
// as a mismatch.
TEST(DocumentLifecycle, AdmissionRefusals) {
  struct Case {
    const char* name;
    // A std::function is needed because the lambdas made by field carry captured values, which a
    // plain function pointer could not hold.
    std::function<void(json::Value&)> mutate;
    std::string want;  // empty: admitted
  };
  // The inner lambda keeps its own copy of v because it runs in the loop below, after field has
  // returned; a reference would dangle by then. Assigning through the key also adds a key the
  // record lacks, which is how the unsupported "content" gets in.
  auto field = [](const char* key, json::Value v) { return [key, v](json::Value& in) { docAt(in, 0)[key] = v; }; };
  const Case cases[] = {
      {"not an object", [](json::Value& in) { in = "x"; }, "document lifecycle boundary input must be an object"},
      {"unknown key", [](json::Value& in) { in.AsObject()["records"] = 1; },
       "document lifecycle boundary input has unsupported field(s): records"},
      {"schemaVersion 2", [](json::Value& in) { in.AsObject()["schemaVersion"] = num(2); },
       "document lifecycle boundary schemaVersion must be 1"},
      {"documents missing", [](json::Value& in) { in.AsObject().erase("documents"); },
       "document lifecycle records must be a non-empty array"},
      {"record not an object", [](json::Value& in) { in.AsObject()["documents"].AsList().push_back(1); },
       "document lifecycle records[1] must be an object"},
      {"unknown record key", field("content", "x"), "document lifecycle record has unsupported field(s): content"},
      {"document id", field("documentId", "a b"), "document lifecycle documentId must be stable rule identifier text"},
      {"path escapes", field("path", "docs/../../x"),
       "document lifecycle doc.a path must not escape the repository root"},
      {"kind", field("kind", "blog"),
       "document lifecycle doc.a kind must be one of context, decision_record, design_doc, generated_lookup, "
       "implementation_plan, proof_binding, rendered_view, requirement_records, router, skill, spec_overview, "
       "work_ledger"},
      {"state", field("lifecycleState", "draft"),
       "document lifecycle doc.a lifecycleState must be one of active_pr_local, archived_historical, current, "
       "merged_retained"},
      {"owner blank", field("owner", " "), "document lifecycle doc.a owner must be non-empty text"},
      {"empty mutation triggers", field("mutationTriggers", json::List{}),
       "document lifecycle doc.a mutationTriggers must be non-empty"},
      {"freshness refs unsorted", field("freshnessCheckRefs", json::List{"b", "a"}),
       "document lifecycle doc.a freshnessCheckRefs must be sorted and unique"},
      {"empty forbidden payloads", field("forbiddenPayloads", json::List{}),
       "document lifecycle doc.a forbiddenPayloads must be non-empty"},
      {"empty record nonClaims", field("nonClaims", json::List{}),
       "document lifecycle doc.a nonClaims must be non-empty"},
      {"repeated id", [](json::Value& in) { in.AsObject()["documents"].AsList().push_back(documentFor("doc.a")); },
       "document lifecycle document ids must be sorted and unique"},
      {"out of order is fine",
       [](json::Value& in) {
         // Puts doc.z in front of doc.a and expects admission. Together with the case before it,
         // this pins that a repeated id is refused while the order of the records is free,
         // although the message speaks of sorting.
         in.AsObject()["documents"].AsList().insert(in.AsObject()["documents"].AsList().begin(), documentFor("doc.z"));
       },
       ""},
      {"empty nonClaims", [](json::Value& in) { in.AsObject()["nonClaims"] = json::List{}; },
       "document lifecycle boundary nonClaims must be non-empty"},
      {"boundary id", [](json::Value& in) { in.AsObject()["boundaryId"] = 5; },
       "document lifecycle boundaryId must be stable rule identifier text"},
  };
  // The input is rebuilt for each case, since a mutation may replace the whole value or erase a
  // member and must not leak into the next case.
  for (const Case& c : cases) {
    json::Value in = inputOf({documentFor("doc.a")});
    c.mutate(in);
    EXPECT_EQ(errorOf(in), c.want) << c.name;
  }
}

// The numbers in the case names identify the rules being exercised. The expected lines stand in
// text order, not in rule order: "3 and 16" expects the "primary router" line before the
// "temporary design_doc" line. A new case with several failures has to list them the same way.
TEST(DocumentLifecycle, ConsistencyRules) {
  struct Case {
    const char* name;
    const char* kind;
    const char* state;
    const char* authority;
    const char* routing;
    // Cases on current documents keep this true unless the references are what they test. With
    // false, a current durable document fails for its freshness checks and a generated lookup for
    // its sources as well, which would add lines to the expected list.
    bool refs;  // sourceRefs and freshnessCheckRefs filled
    // An empty list means the record passes, and it also decides the exit code expected below.
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"durable current", "context", "current", "durable_meaning", "owner_surface", true, {}},
      {"3 alone: design doc current",
       "design_doc",
       "current",
       "durable_meaning",
       "owner_surface",
       true,
       {"temporary design_doc must not use current lifecycle state: d"}},
      {"3 and 16: current design doc as router",
       "design_doc",
       "current",
       "durable_meaning",
       "primary_router",
       true,
       {"primary router must use navigation authority role: d",
        "temporary design_doc must not use current lifecycle state: d"}},
      {"retained temporary passes", "design_doc", "merged_retained", "historical_evidence", "none", false, {}},
      {"archived temporary with historical routing passes",
       "implementation_plan",
       "archived_historical",
       "historical_evidence",
       "historical_reference",
       false,
       {}},
      {"active plan passes",
       "implementation_plan",
       "active_pr_local",
       "temporary_pr_reasoning",
       "pr_local_input",
       false,
       {}},
      {"1 and 2 active plan",
       "implementation_plan",
       "active_pr_local",
       "workflow_memory",
       "owner_surface",
       false,
       {"active PR-local implementation_plan must use pr_local_input or none routing: d",
        "active PR-local implementation_plan must use temporary_pr_reasoning authority: d"}},
      {"4 and 5 retained plan",
       "design_doc",
       "merged_retained",
       "proof_route",
       "restore_surface",
       false,
       {"retained design_doc must be historical evidence only: d",
        "retained design_doc must not be routed as current authority: d"}},
      {"6 durable temporary reasoning",
       "skill",
       "merged_retained",
       "temporary_pr_reasoning",
       "none",
       false,
       {"non-temporary document must not use temporary_pr_reasoning authority: d"}},
      {"7 and 8 archived durable",
       "decision_record",
       "archived_historical",
       "durable_meaning",
       "owner_surface",
       false,
       {"archived document must not keep active authority: d",
        "archived document must not keep current routing role: d"}},
      {"9 and 13 rendered claiming lookup",
       "rendered_view",
       "current",
       "generated_lookup",
       "presentation_view",
       true,
       {"non-generated document must not use generated_lookup authority role: d",
        "rendered_view document must use presentation_only authority role: d"}},
      {"12 lookup routed as a view",
       "generated_lookup",
       "current",
       "generated_lookup",
       "presentation_view",
       true,
       {"generated_lookup document must use lookup_projection or none routing: d"}},
      {"10 and 11 presentation without refs",
       "generated_lookup",
       "current",
       "generated_lookup",
       "none",
       false,
       {"generated_lookup document must declare freshness check refs: d",
        "generated_lookup document must declare source refs: d"}},
      {"14 presentation authority elsewhere",
       "router",
       "current",
       "presentation_only",
       "none",
       true,
       {"non-rendered document must not use presentation_only authority role: d"}},
      {"15 current durable without freshness",
       "spec_overview",
       "current",
       "durable_meaning",
       "none",
       false,
       {"current durable document must declare freshness check refs: d"}},
      {"15 not when retained", "spec_overview", "merged_retained", "durable_meaning", "none", false, {}},
      {"17 work ledger",
       "work_ledger",
       "current",
       "workflow_memory",
       "none",
       true,
       {"work ledger must use open_work_truth authority role: d"}},
  };
  for (const Case& c : cases) {
    // The id "d" is what ends every expected line, as in "must declare source refs: d".
    json::Object d = documentFor("d");
    d["kind"] = c.kind;
    d["lifecycleState"] = c.state;
    d["authorityRole"] = c.authority;
    d["routingRole"] = c.routing;
    // Empty reference lists are admitted, so leaving them out surfaces as a reported failure and
    // not as a thrown error. That is why the cases with refs set to false can go through Build and
    // read a report.
    d["sourceRefs"] = c.refs ? json::List{"src/a.md"} : json::List{};
    d["freshnessCheckRefs"] = c.refs ? json::List{"checks/a.json"} : json::List{};
    auto [rec, exitCode] = Build(inputOf({d}));
    EXPECT_EQ(failuresOf(rec), c.want) << c.name;
    EXPECT_EQ(exitCode, c.want.empty() ? 0 : 1) << c.name;
  }
}

// Uses three records of which only doc.b is at fault. It is archived but keeps an active authority
// and a current routing role, which makes two failures; the retained design document and doc.a add
// none.
TEST(DocumentLifecycle, ReportSummaryAndNonClaims) {
  json::Object archived = documentFor("doc.b");
  archived["lifecycleState"] = "archived_historical";  // keeps durable_meaning and owner_surface
  json::Object plan = documentFor("doc.c");
  plan["kind"] = "design_doc";
  plan["lifecycleState"] = "merged_retained";
  plan["authorityRole"] = "historical_evidence";
  plan["routingRole"] = "none";
  // The records go in as doc.c, doc.b, doc.a, so the counts below are also checked for unsorted
  // input.
  json::Value in = inputOf({plan, archived, documentFor("doc.a")});
  // This replaces the usual caller statement, and the two equal entries checked at the end depend
  // on this exact wording.
  in.AsObject()["nonClaims"] = json::List{"Document lifecycle boundary reports do not read document content."};
  auto [rec, exitCode] = Build(in);
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(rec.State, report::RecordState::failed);
  const json::Object& s = rec.Summary;
  EXPECT_EQ(s.at("archivedDocumentCount").AsInteger(), 1);
  // The two are doc.a and doc.b, both with durable_meaning. The count follows the claimed
  // authority, not the lifecycle state, so doc.b is in this count and in archivedDocumentCount.
  EXPECT_EQ(s.at("currentAuthorityCount").AsInteger(), 2);  // the archived record counts too
  EXPECT_EQ(s.at("documentCount").AsInteger(), 3);
  EXPECT_EQ(s.at("failureCount").AsInteger(), 2);
  EXPECT_EQ(s.at("historicalAuthorityCount").AsInteger(), 1);
  EXPECT_EQ(s.at("temporaryDocumentCount").AsInteger(), 1);
  // ASSERT stops the test here when the size is wrong; the lines below index both entries and
  // would otherwise read past the end.
  ASSERT_EQ(rec.RuleResults.size(), 2u);
  EXPECT_EQ(rec.RuleResults[0].RuleID, "tessal.document-lifecycle-boundary.authority-demotion");
  // Keys count from one while positions count from zero, so the second failure sits at index 1
  // under "failure.002".
  EXPECT_EQ(rec.RuleResults[0].Diagnostics.at(1).Key, "failure.002");
  // The second rule still passes although the first has failures, so the two results are judged
  // separately.
  EXPECT_EQ(rec.RuleResults[1].Status, "passed");
  // Entries 4 and 5 being equal pins that a statement occurring twice stays in the list twice and
  // is not merged. The size is asserted first because index 5 needs six entries.
  ASSERT_EQ(rec.NonClaims.size(), 6u);
  EXPECT_EQ(rec.NonClaims[4], rec.NonClaims[5]);
}

}  // namespace
}  // namespace corvane::documentlifecycle
