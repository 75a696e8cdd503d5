/*
 * Runs Build, BuildReport, WriteReport and AgentEnvelope on small documents made in memory. The
 * helpers obligation and doc produce an admissible input; a test then varies class, states or ids,
 * or spoils one field, and reads back the typed decisions, the report record or the envelope.
 * Refusals are compared by their full message, so a change of wording breaks a test just as a
 * change of rule does. Each test builds its own documents and shares no mutable state, so the
 * tests may run in any order.
 */
#include "internal/command/obligationdecision/obligationdecision.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::obligationdecision {
namespace {

// The evidence refs are out of order and the owner is padded on purpose:
// OrdersObligationsAndCountsEveryState relies on both to show that Build sorts refs and trims
// text. Two refs per obligation also fix the context ref counts expected of the envelope, so
// changing this list changes those numbers.
json::Value obligation(std::string_view id, std::string_view cls, json::List states) {
  return json::Object{{"obligationId", id},
                      {"requirementId", "req.a"},
                      {"proofRouteRef", "route.a"},
                      {"obligationClass", cls},
                      {"candidateStates", std::move(states)},
                      {"evidenceRefs", json::List{"tests/b.txt", "tests/a.txt"}},
                      {"owner", " team "},
                      {"reason", "why"},
                      {"nonClaims", json::List{"n"}}};
}

// The version is a JSON number made from its text, because the string "1" and the number 1.0 are
// both refused by Build. Obligations keep the order given here, which lets tests hand them over
// unsorted.
json::Value doc(json::List obligations) {
  return json::Object{{"schemaVersion", json::Value::Number("1")},
                      {"decisionId", "tessal.decision.one"},
                      {"obligations", std::move(obligations)},
                      {"nonClaims", json::List{"caller claim"}}};
}

// The result of Build is dropped, so this serves only inputs that are expected to throw.
std::string errorOf(const json::Value& input) {
  return errors::MessageOf([&] { Build(input); });
}

// The reference points into r, so r must outlive it; a temporary Result would leave it dangling.
const json::Value& diag(const Result& r, size_t i) { return r.Report.Diagnostics.at(i).Value; }

// A lower rank is more severe. In the first case satisfied has rank 11 and unknown_scope rank 7,
// so unknown_scope is selected, and because the class is blocking the exit code is 1. The advisory
// case with failed at rank 3 selects just as strictly but leaves the report passed.
TEST(Build, SelectsTheMostSevereStateAndFailsOnlyOnBlocking) {
  struct Case {
    std::string cls;
    json::List states;
    std::string state;
    int64_t rank;
    bool blocks;
    // Status of the single rule result, finer than the report state: an unsettled obligation that
    // does not block shows "warning" or "skipped" while the report as a whole still says "passed".
    std::string status;
  };
  const Case cases[] = {
      {"blocking", {"satisfied", "unknown_scope"}, "unknown_scope", 7, true, "failed"},
      {"blocking", {"not_applicable"}, "not_applicable", 10, false, "passed"},
      {"blocking", {"satisfied"}, "satisfied", 11, false, "passed"},
      {"advisory", {"failed", "satisfied"}, "failed", 3, false, "warning"},
      {"deferred", {"deferred_admitted"}, "deferred_admitted", 8, false, "skipped"},
      {"advisory", {"unavailable_live"}, "unavailable_live", 6, false, "skipped"},
      {"deferred", {"satisfied", "invalid_producer"}, "invalid_producer", 0, false, "warning"},
  };
  for (const Case& c : cases) {
    Result r = Build(doc({obligation("ob.a", c.cls, c.states)}));
    // Stops the test here on a wrong size, since the next line indexes the first element.
    ASSERT_EQ(r.Decisions.size(), 1u);
    const Decision& d = r.Decisions[0];
    EXPECT_EQ(d.DecisionState, c.state) << c.cls;
    EXPECT_EQ(d.DecisionRank, c.rank) << c.state;
    EXPECT_EQ(d.BlocksProofSatisfaction, c.blocks) << c.state;
    EXPECT_EQ(r.ExitCode, c.blocks ? 1 : 0) << c.state;
    EXPECT_EQ(report::StateText(r.Report.State), c.blocks ? "failed" : "passed") << c.state;
    EXPECT_EQ(r.Report.RuleResults[0].Status, c.status) << c.state;
    EXPECT_EQ(r.Report.RuleResults[0].Message,
              (c.blocks ? "blocking obligation ob.a selected " : "obligation ob.a selected ") + c.state);
  }
}

// Fail-closed: over every state and class, the command fails exactly when a
// blocking obligation selects something other than satisfied or not_applicable,
// whatever the other obligations select.
TEST(Build, FailsExactlyWhenABlockingObligationIsUnsatisfied) {
  // Listed from most to least severe, so an index here equals the DecisionRank. The candidate loop
  // below depends on this order; a state put in the wrong place would make the expected selection
  // wrong.
  const char* states[] = {"invalid_producer", "invalid_receipt", "stale_receipt",
                          "failed",           "missing_receipt", "blocked_missing_precondition",
                          "unavailable_live", "unknown_scope",   "deferred_admitted",
                          "advisory_skipped", "not_applicable",  "satisfied"};
  for (const char* cls : {"advisory", "blocking", "deferred"}) {
    for (const char* selected : states) {
      // The selected state plus every less severe one as candidates.
      json::List candidates;
      // Turns true at the selected state and stays true, so that state and those after it are
      // collected. For deferred_admitted the candidates are deferred_admitted, advisory_skipped,
      // not_applicable and satisfied, and the first must win. The lists are not in byte order,
      // which also shows that candidates may arrive in any order.
      bool after = false;
      for (const char* s : states) {
        if (std::string_view(s) == selected) after = true;
        if (after) candidates.push_back(s);
      }
      // The obligation under test is given first but has the larger id, so it ends up at index 1
      // of the sorted decisions. The satisfied ob.a beside it must neither cause a failure nor
      // hide one.
      Result r = Build(doc({obligation("ob.b", cls, candidates), obligation("ob.a", "blocking", {"satisfied"})}));
      // The expectation is worked out from the rule itself, not from a table, so all 36 pairs of
      // class and state are covered without listing them.
      const bool settled = std::string_view(selected) == "satisfied" || std::string_view(selected) == "not_applicable";
      const bool fails = std::string_view(cls) == "blocking" && !settled;
      EXPECT_EQ(r.ExitCode, fails ? 1 : 0) << cls << " " << selected;
      EXPECT_EQ(r.Decisions[1].DecisionState, selected);
      // One id at most, because ob.a is satisfied and can't be listed.
      EXPECT_EQ(r.BlockingUnsatisfiedObligationIDs.size(), fails ? 1u : 0u);
    }
  }
}

// The ids arrive as c, b, a, so every ascending expectation below needs a real sort.
TEST(Build, OrdersObligationsAndCountsEveryState) {
  Result r = Build(doc({obligation("ob.c", "blocking", {"failed"}), obligation("ob.b", "advisory", {"satisfied"}),
                        obligation("ob.a", "blocking", {"missing_receipt"})}));
  // The advisory ob.b is satisfied and not blocking, so it is absent here although it sits between
  // the two in the decisions.
  EXPECT_EQ(r.BlockingUnsatisfiedObligationIDs, (std::vector<std::string>{"ob.a", "ob.c"}));
  // Rule results follow the order of the decisions, and each rule id is a fixed prefix followed by
  // the obligation id.
  EXPECT_EQ(r.Report.RuleResults[0].RuleID, "tessal.obligation-decision.ob.a");
  EXPECT_EQ(r.Report.RuleResults[2].RuleID, "tessal.obligation-decision.ob.c");
  // The second diagnostic holds the list of decisions, in the same order as the rule results.
  EXPECT_EQ(diag(r, 1).AsList()[1].AsObject().at("obligationId").AsString(), "ob.b");
  const json::Object& summary = r.Report.Summary;
  // The counts have a key for each of the twelve states, including those nobody selected:
  // stale_receipt is present with 0, so a reader need not handle a missing key.
  EXPECT_EQ(summary.at("stateCounts").AsObject().size(), 12u);
  EXPECT_EQ(summary.at("stateCounts").AsObject().at("stale_receipt").AsInteger(), 0);
  EXPECT_EQ(summary.at("stateCounts").AsObject().at("failed").AsInteger(), 1);
  // This counts obligations by class, the next line those of them left unsatisfied. Both are 2
  // because ob.a and ob.c are blocking and neither selected a settled state.
  EXPECT_EQ(summary.at("blockingObligationCount").AsInteger(), 2);
  EXPECT_EQ(summary.at("blockingUnsatisfiedCount").AsInteger(), 2);
  EXPECT_EQ(r.Decisions[0].Owner, "team");
  EXPECT_EQ(r.Decisions[0].EvidenceRefs, (std::vector<std::string>{"tests/a.txt", "tests/b.txt"}));
  // The caller gave one document-level claim, so the report's list holds more than the caller's
  // own text.
  EXPECT_EQ(r.Report.NonClaims.size(), 7u);
}

// BuildReport moves each decision's texts into its report instead of copying
// them: the report must still be Build's, text for text, with the exit code.
TEST(BuildReport, IsTheReportOfBuild) {
  // Kept const and passed to both calls, so the copy BuildReport receives can be consumed without
  // touching what Build read.
  const json::Value input =
      doc({obligation("ob.c", "blocking", {"failed"}), obligation("ob.b", "advisory", {"satisfied"}),
           obligation("ob.a", "deferred", {"deferred_admitted", "satisfied"})});
  Result built = Build(input);
  auto [report, exitCode] = BuildReport(input);
  EXPECT_EQ(exitCode, built.ExitCode);
  // Pins the code itself: equality alone would also hold if both functions wrongly returned 0 for
  // the failed blocking ob.c.
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(std::move(report).JSONValue(), built.Report.JSONValue());
}

// The streamed report is BuildReport's record, byte for byte in both layouts,
// with its exit code; an inadmissible input writes nothing.
TEST(WriteReport, WritesTheBytesOfBuildReport) {
  // The first document fails and the second passes, so both exit codes are compared. Between them
  // they also cover settled, deferred and unavailable states in the streamed decisions.
  const json::Value inputs[] = {
      doc({obligation("ob.c", "blocking", {"failed"}), obligation("ob.b", "advisory", {"satisfied"}),
           obligation("ob.a", "deferred", {"deferred_admitted", "satisfied"})}),
      doc({obligation("ob.a", "blocking", {"not_applicable"}), obligation("ob.b", "advisory", {"unavailable_live"})}),
  };
  for (const json::Value& input : inputs) {
    for (std::string_view layout : {"pretty", "compact"}) {
      // Built afresh for each layout because the comparison below moves the report away.
      auto [report, exitCode] = BuildReport(input);
      std::string written;
      // The pieces are joined before comparing, so the test fixes the total bytes and not where
      // the writer splits them.
      const int code = WriteReport(input, layout, [&](std::string_view piece) { written += piece; });
      EXPECT_EQ(code, exitCode);
      EXPECT_EQ(written, stablejson::MarshalLayout(std::move(report).JSONValue(), layout)) << layout;
    }
  }
  std::string written;
  // "unknown" is not one of the twelve states, although unknown_scope is, so admission refuses it.
  // The message must equal Build's, and the sink must still be empty afterwards.
  json::Value bad = doc({obligation("ob.a", "blocking", {"unknown"})});
  EXPECT_EQ(errors::MessageOf([&] { WriteReport(bad, "pretty", [&](std::string_view piece) { written += piece; }); }),
            errorOf(bad));
  EXPECT_EQ(written, "");
}

// Each case applies one change to an otherwise admissible document, so the expected message can
// only come from that change.
TEST(Build, RefusesInadmissibleInput) {
  using mutate = std::function<void(json::Object&)>;
  // Returns a reference into the document, so a case edits the first obligation in place. The
  // cases that use it capture it by reference and run within this scope.
  auto ob = [](json::Object& d) -> json::Object& { return d.at("obligations").AsList()[0].AsObject(); };
  const std::pair<mutate, std::string> cases[] = {
      {[](json::Object& d) { d["schemaVersion"] = json::Value::Number("2"); },
       "obligation decision schemaVersion must be 1"},
      {[](json::Object& d) { d["schemaVersion"] = "1"; }, "obligation decision schemaVersion must be 1"},
      {[](json::Object& d) { d["schemaVersion"] = json::Value::Number("1.0"); },
       "obligation decision schemaVersion must be 1"},
      {[](json::Object& d) { d.erase("schemaVersion"); }, "obligation decision schemaVersion must be 1"},
      {[](json::Object& d) { d["extra"] = true; }, "obligation decision input has unsupported field(s): extra"},
      {[](json::Object& d) { d["obligations"] = json::List{}; },
       "obligation decision obligations must be a non-empty array"},
      {[&](json::Object& d) { d.at("obligations").AsList().push_back(ob(d)); },
       "obligation decision obligation ids must be sorted and unique"},
      {[&](json::Object& d) {
         // Only the repetition is refused. Unsorted candidates without duplicates are accepted
         // elsewhere in these tests, even though the message also speaks of sorting.
         ob(d)["candidateStates"] = json::List{"failed", "failed"};
       },
       "obligation decision candidate states must be sorted and unique"},
      {[&](json::Object& d) { ob(d)["candidateStates"] = json::List{"done"}; },
       "obligation decision candidate state must be one of advisory_skipped, blocked_missing_precondition, "
       "deferred_admitted, failed, invalid_producer, invalid_receipt, missing_receipt, not_applicable, satisfied, "
       "stale_receipt, unavailable_live, unknown_scope"},
      {[](json::Object& d) { d["nonClaims"] = json::List{"Obligation decision reports do not execute proofs."}; },
       "obligation decision nonClaims must be unique"},
      {[](json::Object& d) { d["nonClaims"] = json::List{}; }, "obligation decision nonClaims must not be empty"},
      {[&](json::Object& d) { ob(d)["evidenceRefs"] = json::List{}; },
       "obligation decision evidenceRefs must not be empty"},
      {[&](json::Object& d) { ob(d)["evidenceRefs"] = json::List{json::Value::Number("1")}; },
       "obligation decision evidenceRefs must be a string array"},
      {[&](json::Object& d) { ob(d)["evidenceRefs"] = json::List{" ../x"}; },
       "obligation decision evidenceRefs must not escape the repository root"},
      {[&](json::Object& d) {
         // Uniqueness is checked after trimming: " a " becomes "a" and collides with the first
         // entry.
         ob(d)["evidenceRefs"] = json::List{"a", " a "};
       },
       "obligation decision evidenceRefs must be unique"},
      {[&](json::Object& d) { ob(d)["evidenceRefs"] = json::List{"   "}; },
       "obligation decision evidenceRefs must be a repository-relative POSIX path"},
      {[&](json::Object& d) { ob(d)["surprise"] = 1; },
       "obligation decision obligation has unsupported field(s): surprise"},
      {[&](json::Object& d) { ob(d)["obligationClass"] = "optional"; },
       "obligation decision obligationClass must be one of advisory, blocking, deferred"},
      {[&](json::Object& d) { ob(d)["owner"] = " "; }, "obligation decision owner must be non-empty text"},
  };
  for (const auto& [change, message] : cases) {
    // A new document for each case keeps one change from leaking into the next.
    json::Value input = doc({obligation("ob.a", "blocking", {"satisfied"})});
    change(input.AsObject());
    EXPECT_EQ(errorOf(input), message);
  }
  // Checked apart from the table because its changes take an object, and here the root itself is a
  // list.
  EXPECT_EQ(errorOf(json::List{}), "obligation decision input must be an object");
}

// The surrounding spaces are not an error for evidence refs; the stored path is the trimmed one,
// so later consumers never see the padding.
TEST(Build, StoresTrimmedEvidencePaths) {
  json::Value input = doc({obligation("ob.a", "blocking", {"satisfied"})});
  input.AsObject().at("obligations").AsList()[0].AsObject()["evidenceRefs"] = json::List{" tests/x.txt "};
  EXPECT_EQ(Build(input).Decisions[0].EvidenceRefs, (std::vector<std::string>{"tests/x.txt"}));
}

// Returns a reference into env, so env must be a named value that outlives the use, not a
// temporary.
const json::List& section(const json::Value& env, std::string_view key) { return env.AsObject().at(key).AsList(); }

// Both obligations are blocking, which shows that the selected state and not the class decides
// whether there is work to route.
TEST(AgentEnvelope, SettledDecisionsRouteNothing) {
  json::Value env = AgentEnvelope(
      Build(doc({obligation("ob.a", "blocking", {"satisfied"}), obligation("ob.b", "blocking", {"not_applicable"})})));
  EXPECT_TRUE(section(env, "actionPlan").empty());
  EXPECT_TRUE(section(env, "contextRefs").empty());
  EXPECT_TRUE(section(env, "receiptRefs").empty());
  EXPECT_TRUE(section(env, "blockedPreconditions").empty());
  // The route questions don't depend on unsettled decisions: three are present even when the plan
  // is empty.
  EXPECT_EQ(section(env, "routeQuestions").size(), 3u);
  const json::Object& bounds = env.AsObject().at("bounds").AsObject();
  EXPECT_EQ(bounds.at("fanout").AsString(), "bounded");
  // The bound matches the empty contextRefs list above.
  EXPECT_EQ(bounds.at("maxContextRefs").AsInteger(), 0);
}

TEST(AgentEnvelope, RoutesEachUnsettledStateItsOwnWay) {
  struct Case {
    std::string cls, state;
    // In this table a receipt is expected just for missing_receipt and stale_receipt. A
    // precondition is expected for both blocking cases, and for advisory ones where the state is
    // unknown_scope or blocked_missing_precondition.
    bool receipt, precondition;
    std::string answerKind;  // empty: no question
    std::string phase;
  };
  const Case cases[] = {
      {"blocking", "failed", false, true, "", "verify"},
      {"advisory", "missing_receipt", true, false, "", "verify"},
      {"blocking", "stale_receipt", true, true, "", "verify"},
      {"advisory", "unknown_scope", false, true, "scope_decision", "route"},
      {"deferred", "deferred_admitted", false, false, "deferral_owner_decision", "review"},
      {"advisory", "blocked_missing_precondition", false, true, "", "route"},
  };
  for (const Case& c : cases) {
    Result r = Build(doc({obligation("ob.a", c.cls, {c.state})}));
    json::Value env = AgentEnvelope(r);
    // Guards the index below, and shows that even a deferred, admitted obligation still yields a
    // step.
    ASSERT_EQ(section(env, "actionPlan").size(), 1u) << c.state;
    const json::Object& step = section(env, "actionPlan")[0].AsObject();
    EXPECT_EQ(step.at("phase").AsString(), c.phase) << c.state;
    const json::List& evidence = step.at("evidenceRefs").AsList();
    EXPECT_EQ(section(env, "receiptRefs").size(), c.receipt ? 1u : 0u) << c.state;
    if (c.receipt) {
      // The receipt id comes last in the step's evidence refs, which ties the step to the entry in
      // receiptRefs.
      EXPECT_EQ(evidence.back().AsString(), "tessal.agent.receipt.obligation-decision.001");
    }
    EXPECT_EQ(section(env, "contextRefs").size(), 4u);  // requirement, route, two evidence refs
    EXPECT_EQ(section(env, "blockedPreconditions").size(), c.precondition ? 1u : 0u) << c.state;
    if (c.precondition) {
      EXPECT_EQ(section(env, "blockedPreconditions")[0].AsObject().at("description").AsString(),
                "Obligation ob.a selected " + c.state + ".");
    }
    const json::List& questions = section(env, "clarificationQuestions");
    ASSERT_EQ(questions.size(), c.answerKind.empty() ? 0u : 1u) << c.state;
    if (!c.answerKind.empty()) {
      EXPECT_EQ(questions[0].AsObject().at("expectedAnswerKind").AsString(), c.answerKind);
      // The question's blocking flag follows the obligation class. Both cases with a question are
      // not blocking, so false is expected for each.
      EXPECT_EQ(questions[0].AsObject().at("blocking").AsBool(), c.cls == "blocking");
    }
    // The fanout follows the exit code: an unsettled advisory decision stays "bounded", while a
    // blocking one asks for the full gate.
    EXPECT_EQ(env.AsObject().at("bounds").AsObject().at("fanout").AsString(),
              r.ExitCode == 1 ? "full-gate" : "bounded");
  }
}

TEST(AgentEnvelope, CountsDecisionsBeyondTwentyInOneOmission) {
  json::List obligations;
  // Zero padding makes byte order agree with number order, so ob.010 sorts after ob.009. With 21
  // obligations exactly one falls beyond the limit of 20.
  for (int i = 1; i <= 21; ++i) {
    obligations.push_back(obligation(errors::Format("ob.%03d", {i}), "advisory", {"invalid_producer"}));
  }
  json::Value env = AgentEnvelope(Build(doc(std::move(obligations))));
  EXPECT_EQ(section(env, "actionPlan").size(), 20u);
  const json::Object& bounds = env.AsObject().at("bounds").AsObject();
  // None of these obligations is blocking, so the wider fanout comes from the truncation and not
  // from a failed report.
  EXPECT_EQ(bounds.at("fanout").AsString(), "wide_or_full_gate_required");
  EXPECT_TRUE(bounds.at("truncated").AsBool());
  // The decision omission and the context refs cut at 48 share the one place.
  ASSERT_EQ(section(env, "omitted").size(), 1u);
  // Twenty steps with four context refs each would make 80, above the cap of 48, so two lists are
  // cut but a single overflow entry reports it.
  EXPECT_EQ(section(env, "omitted")[0].AsObject().at("omissionId").AsString(),
            "tessal.agent-envelope.omitted.overflow");
}

// Ids carry the decision's position among the actionable decisions; settled
// decisions take no number. The kernel's caps then cut the lists.
TEST(AgentEnvelope, NumbersByActionablePositionAndKeepsTheCaps) {
  struct Case {
    std::string name;
    json::List obligations;
    // Expected ids in envelope order. Empty receipts and questions mean that none may appear,
    // whereas empty preconditions mean that only their number is checked.
    std::vector<std::string> receipts, questions, preconditions;
    size_t contextRefs, keptPreconditions;
    bool truncated;
  };
  // Thirteen is the smallest count that passes both caps: 13 preconditions against 12, and 13
  // times 4, or 52, context refs against 48. It stays under the 20 steps, so no decision is
  // dropped.
  json::List thirteen;
  for (int i = 1; i <= 13; ++i) {
    thirteen.push_back(obligation(errors::Format("ob.%02d", {i}), "blocking", {"failed"}));
  }
  const Case cases[] = {
      {"settled decisions take no number",
       {obligation("ob.a", "blocking", {"satisfied"}), obligation("ob.b", "advisory", {"missing_receipt"}),
        obligation("ob.c", "advisory", {"unknown_scope"})},
       {"tessal.agent.receipt.obligation-decision.001"},
       {"tessal.agent.clarify.obligation-decision.002"},
       {"tessal.agent.blocked-precondition.obligation-decision.002"},
       8,
       1,
       false},
      {"thirteen blocking decisions: preconditions cut at 12, context refs at 48", thirteen, {}, {}, {}, 48, 12, true},
  };
  // In the first case ob.a is settled, so ob.b becomes 001 and ob.c 002, and the two of them give
  // 2 times 4, or 8, context refs.
  for (const Case& c : cases) {
    json::Value env = AgentEnvelope(Build(doc(c.obligations)));
    std::vector<std::string> receipts, questions, preconditions;
    for (const json::Value& r : section(env, "receiptRefs"))
      receipts.push_back(r.AsObject().at("receiptRefId").AsString());
    for (const json::Value& q : section(env, "clarificationQuestions")) {
      questions.push_back(q.AsObject().at("questionId").AsString());
    }
    for (const json::Value& p : section(env, "blockedPreconditions")) {
      preconditions.push_back(p.AsObject().at("preconditionId").AsString());
    }
    EXPECT_EQ(receipts, c.receipts) << c.name;
    EXPECT_EQ(questions, c.questions) << c.name;
    if (!c.preconditions.empty()) {
      EXPECT_EQ(preconditions, c.preconditions) << c.name;
    }
    EXPECT_EQ(preconditions.size(), c.keptPreconditions) << c.name;
    EXPECT_EQ(section(env, "contextRefs").size(), c.contextRefs) << c.name;
    const json::Object& bounds = env.AsObject().at("bounds").AsObject();
    // The truncated key may be absent when nothing was cut, so its presence is tested before it is
    // read; absent counts as false.
    EXPECT_EQ(bounds.contains("truncated") && bounds.at("truncated").AsBool(), c.truncated) << c.name;
  }
  // The context refs of one decision: requirement, proof route, then one per
  // evidence ref in sorted order.
  json::Value env = AgentEnvelope(Build(doc({obligation("ob.a", "advisory", {"failed"})})));
  // The envelope lists the refs ascending by id, so the evidence entries come before proof-route
  // and requirement.
  std::vector<std::string> refs;
  for (const json::Value& r : section(env, "contextRefs")) refs.push_back(r.AsObject().at("refId").AsString());
  EXPECT_EQ(refs, (std::vector<std::string>{"tessal.agent.context.obligation-decision.001.evidence.001",
                                            "tessal.agent.context.obligation-decision.001.evidence.002",
                                            "tessal.agent.context.obligation-decision.001.proof-route",
                                            "tessal.agent.context.obligation-decision.001.requirement"}));
}

}  // namespace
}  // namespace corvane::obligationdecision
