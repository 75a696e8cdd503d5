/*
 * Checks admission and evaluation through the public calls, Build and ProjectionDiagnostics. Small
 * builders assemble a valid input, and a test edits or replaces parts of it to provoke one refusal
 * or verdict. The tests pin the exact text of refusals and which one wins, the findings and
 * candidate states of a receipt, and the sorted order of the results. They also hold the owned and
 * the read-only route to the same report bytes, and the report to the same bytes when the input
 * lists are shuffled.
 */
#include "internal/command/receipttrustclass/receipttrustclass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::receipttrustclass {
namespace {

// JSON numbers are built from their text, which is also how the cases below write values that an
// int64_t cannot hold or would not spell that way, such as "1.0".
json::Value num(int64_t n) { return json::Value::Number(std::to_string(n)); }

// Neither artifacts nor provenance is demanded unless a test asks for it. `levels` and `statuses`
// are the two lists that the ladder rule compares between ranks.
json::Value trust(std::string_view id, int64_t rank, json::List levels, json::List statuses, bool artifacts = false,
                  bool provenance = false) {
  return json::Object{{"trustClassId", id},
                      {"rank", num(rank)},
                      {"allowedProducerAdmissionLevels", std::move(levels)},
                      {"allowedReceiptStatuses", std::move(statuses)},
                      {"requiresArtifactRefs", artifacts},
                      {"requiresProvenanceRef", provenance},
                      {"nonClaims", json::List{"n"}}};
}

// Accepts exactly the receipt kind and environment class that obligation() fills in, so a finding
// about either appears only when a test changes one.
json::Value proof(std::string_view id, std::string_view minimum) {
  return json::Object{{"proofClassId", id},
                      {"minimumTrustClassId", minimum},
                      {"riskClass", "high"},
                      {"allowedReceiptKinds", json::List{"native_test"}},
                      {"allowedEnvironmentClasses", json::List{"ci.linux"}},
                      {"owner", "o"},
                      {"rationale", "r"},
                      {"nonClaims", json::List{"n"}}};
}

// By default this meets every demand of trust.strict: a passed status, the merge_satisfying level,
// a provenance path and artifact refs. The artifact refs are written in descending order, so a
// result of a/1, a/2 shows that admission sorted them.
json::Value obligation(std::string_view id, std::string_view trustID, std::string_view proofID) {
  return json::Object{{"obligationId", id},
                      {"requirementId", "REQ-A"},
                      {"proofRouteRef", "route.a"},
                      {"proofClassId", proofID},
                      {"receiptId", "receipt.a"},
                      {"receiptKind", "native_test"},
                      {"environmentClass", "ci.linux"},
                      {"receiptStatus", "passed"},
                      {"producerAdmissionClass", "merge_satisfying"},
                      {"trustClassId", trustID},
                      {"provenanceRef", "p/x"},
                      {"artifactRefs", json::List{"a/2", "a/1"}},
                      {"evidenceRefs", json::List{"e/1"}},
                      {"nonClaims", json::List{"n"}}};
}

// A valid two-step ladder: trust.strict at rank 30 accepts a subset of what trust.basic at rank 10
// does and adds both demands. The classes are listed against their id order, so index 0 in an edit
// is trust.strict although trust.basic comes first once admitted.
json::Value inputOf(json::List obligations) {
  return json::Object{
      {"schemaVersion", num(1)},
      {"trustClasses", json::List{trust("trust.strict", 30, {"merge_satisfying"}, {"passed"}, true, true),
                                  trust("trust.basic", 10, {"advisory", "merge_satisfying"}, {"failed", "passed"})}},
      {"proofClasses", json::List{proof("proof.release", "trust.strict"), proof("proof.smoke", "trust.basic")}},
      {"obligationReceipts", std::move(obligations)},
      {"policyId", "trust.main"},
      {"nonClaims", json::List{"Caller."}}};
}

// The smallest passing input: its receipt's trust class is exactly the minimum of its proof class,
// rank 30 against 30.
json::Value simple() { return inputOf({obligation("obl.a", "trust.strict", "proof.release")}); }
// Indexes the list as written in the input, not in the sorted order of the results. The reference
// points into `v`, so an edit through it changes the document itself.
json::Object& at(json::Value& v, const char* list, size_t i) { return v.AsObject()[list].AsList()[i].AsObject(); }

// Build takes its document by value, so `input` is copied and stays usable for further checks.
std::string errorOf(const json::Value& input) {
  return errors::MessageOf([&] { Build(input); });
}

// Pins the whole message of each refusal. Since the first error found is the one thrown, the cases
// also fix the order of checks where an input has more than one fault.
TEST(ReceiptTrustClass, RefusalsInAdmissionOrder) {
  struct Case {
    const char* name;
    std::function<void(json::Value&)> edit;
    std::string message;
  };
  const std::string c = "receipt trust-class ";
  auto ladder = [](json::List classes) {
    // The list is captured by copy, because the returned edit is stored in the table and runs long
    // after the argument is gone. The new proof class names trust.a, which each ladder below
    // declares, although these ladders are refused while the trust classes are read, before any
    // proof class is.
    return [classes](json::Value& v) {
      v.AsObject()["trustClasses"] = classes;
      v.AsObject()["proofClasses"] = json::List{proof("proof.release", "trust.a")};
    };
  };
  // Two cases reach past their names. "rank 2^63" is one more than the largest int64_t, so it must
  // be refused and not wrap round. "statuses grow" lists rank 20 before rank 10, which shows that
  // the ladder is judged by rank and not by position.
  const Case cases[] = {
      {"unknown key before schema",
       [](json::Value& v) {
         // Two faults at once: the unknown key has to win over the wrong version.
         v.AsObject()["x"] = 1;
         v.AsObject()["schemaVersion"] = num(2);
       },
       c + "input has unsupported field(s): x"},
      {"schema 2", [](json::Value& v) { v.AsObject()["schemaVersion"] = num(2); }, c + "schemaVersion must be 1"},
      {"schema text", [](json::Value& v) { v.AsObject()["schemaVersion"] = "1"; }, c + "schemaVersion must be 1"},
      {"trust empty", [](json::Value& v) { v.AsObject()["trustClasses"] = json::List{}; },
       c + "trustClasses must be a non-empty array"},
      {"trust flag", [](json::Value& v) { at(v, "trustClasses", 0).erase("requiresArtifactRefs"); },
       c + "requiresArtifactRefs must be boolean"},
      {"rank -1", [](json::Value& v) { at(v, "trustClasses", 0)["rank"] = num(-1); },
       c + "rank must be a positive integer"},
      {"rank 2^63",
       [](json::Value& v) { at(v, "trustClasses", 0)["rank"] = json::Value::Number("9223372036854775808"); },
       c + "rank must be a positive integer"},
      {"rank 1.0", [](json::Value& v) { at(v, "trustClasses", 0)["rank"] = json::Value::Number("1.0"); },
       c + "rank must be a positive integer"},
      {"statuses empty", [](json::Value& v) { at(v, "trustClasses", 0)["allowedReceiptStatuses"] = json::List{}; },
       c + "allowedReceiptStatuses must be a string array"},
      {"statuses repeat",
       [](json::Value& v) {
         // Both words are in the vocabulary, so the refusal comes from the uniqueness check and
         // not from the one on single words.
         at(v, "trustClasses", 0)["allowedReceiptStatuses"] = json::List{"passed", "passed"};
       },
       c + "allowedReceiptStatuses must be unique"},
      {"status outside",
       [](json::Value& v) { at(v, "trustClasses", 0)["allowedReceiptStatuses"] = json::List{"green"}; },
       c + "allowedReceiptStatuses must be one of: blocked, failed, not_run, passed"},
      {"trust ids", [](json::Value& v) { at(v, "trustClasses", 1)["trustClassId"] = "trust.strict"; },
       c + "trustClass ids must be sorted and unique"},
      {"ranks", [](json::Value& v) { at(v, "trustClasses", 1)["rank"] = num(30); }, c + "ranks must be unique"},
      {"artifact dropped",
       ladder({trust("trust.a", 1, {"advisory"}, {"passed"}, true), trust("trust.b", 2, {"advisory"}, {"passed"})}),
       c + "higher rank must preserve lower-rank artifact requirements"},
      {"provenance dropped",
       ladder(
           {trust("trust.a", 1, {"advisory"}, {"passed"}, false, true), trust("trust.b", 2, {"advisory"}, {"passed"})}),
       c + "higher rank must preserve lower-rank provenance requirements"},
      {"levels grow",
       ladder({trust("trust.a", 1, {"merge_satisfying"}, {"passed"}),
               trust("trust.b", 2, {"advisory", "merge_satisfying"}, {"passed"})}),
       c + "higher rank producer admission levels must refine lower ranks"},
      {"statuses grow",
       ladder(
           {trust("trust.b", 20, {"advisory"}, {"failed", "passed"}), trust("trust.a", 10, {"advisory"}, {"passed"})}),
       c + "higher rank receipt statuses must refine lower ranks"},
      {"unknown minimum", [](json::Value& v) { at(v, "proofClasses", 0)["minimumTrustClassId"] = "trust.gold"; },
       c + "proofClass minimumTrustClassId is unknown: trust.gold"},
      {"kind not id", [](json::Value& v) { at(v, "proofClasses", 0)["allowedReceiptKinds"] = json::List{" 9bad "}; },
       c + "allowedReceiptKinds must be stable rule identifier text"},
      {"proof ids", [](json::Value& v) { at(v, "proofClasses", 1)["proofClassId"] = "proof.release"; },
       c + "proofClass ids must be sorted and unique"},
      {"obligations empty", [](json::Value& v) { v.AsObject()["obligationReceipts"] = json::List{}; },
       c + "obligationReceipts must be a non-empty array"},
      {"obligation not object", [](json::Value& v) { v.AsObject()["obligationReceipts"].AsList().push_back(3); },
       c + "obligationReceipts[1] must be an object"},
      {"status value", [](json::Value& v) { at(v, "obligationReceipts", 0)["receiptStatus"] = "ok"; },
       c + "receiptStatus must be one of: blocked, failed, not_run, passed"},
      {"provenance absent", [](json::Value& v) { at(v, "obligationReceipts", 0).erase("provenanceRef"); },
       c + "provenanceRef must be a string or null"},
      {"provenance number", [](json::Value& v) { at(v, "obligationReceipts", 0)["provenanceRef"] = num(1); },
       c + "provenanceRef must be a string or null"},
      {"evidence empty", [](json::Value& v) { at(v, "obligationReceipts", 0)["evidenceRefs"] = json::List{}; },
       c + "evidenceRefs must be non-empty"},
      {"obligation ids",
       [](json::Value& v) {
         // The second receipt differs in its trust class and proof class; sharing the obligation
         // id is enough for a refusal.
         v.AsObject()["obligationReceipts"].AsList().push_back(obligation("obl.a", "trust.basic", "proof.smoke"));
       },
       c + "obligation ids must be sorted and unique"},
      {"nonClaims empty", [](json::Value& v) { v.AsObject()["nonClaims"] = json::List{}; },
       c + "nonClaims must be non-empty"},
      {"boundary repeated",
       [](json::Value& v) {
         // This text passes admission as an ordinary non-claim. The clash shows only when evaluate
         // merges in the boundary sentences, so the refusal comes after the receipts have been
         // judged.
         v.AsObject()["nonClaims"] = json::List{"Receipt trust-class admission does not compute receipt freshness."};
       },
       c + "nonClaims must be unique"},
  };
  for (const Case& tc : cases) {
    // A fresh input for each case, so no edit leaks into the next one.
    json::Value input = simple();
    tc.edit(input);
    EXPECT_EQ(errorOf(input), tc.message) << tc.name;
  }
}

TEST(ReceiptTrustClass, NonConsecutiveRanksAndOneClassLadders) {
  json::Value input = simple();
  // With a single class there is no neighbouring pair to compare, and rank 7 shows that a ladder
  // need not start at 1.
  input.AsObject()["trustClasses"] = json::List{trust("trust.strict", 7, {"merge_satisfying"}, {"passed"})};
  input.AsObject()["proofClasses"] = json::List{proof("proof.release", "trust.strict")};
  EXPECT_EQ(Build(input).second, 0);
}

TEST(ReceiptTrustClass, VerdictsAndProjection) {
  // The receipts are given from obl.d down to obl.a, while the results are ascending by id. Index
  // 0 of the results is therefore obl.a and index 3 is obl.d.
  json::Value input = inputOf(
      {obligation("obl.d", "trust.ghost", "proof.release"), obligation("obl.c", "trust.ghost", "proof.ghost"),
       obligation("obl.b", "trust.basic", "proof.release"), obligation("obl.a", "trust.strict", "proof.release")});
  // Index 0 here is the input's first receipt, obl.d. "lint" is outside proof.release, which adds
  // a receipt fault to the producer fault of its unknown trust class.
  at(input, "obligationReceipts", 0)["receiptKind"] = "lint";
  Projection p = ProjectionDiagnostics(input);
  EXPECT_EQ(p.ExitCode, 1);
  ASSERT_EQ(p.Diagnostics.size(), 4u);
  // obl.a uses trust.strict where proof.release asks for it, so it passes and has no candidate
  // state.
  EXPECT_TRUE(p.Diagnostics[0].DecisionCandidateStates.empty());
  EXPECT_EQ(p.Diagnostics[0].ArtifactRefs, (std::vector<std::string>{"a/1", "a/2"}));
  // obl.b has rank 10 where 30 is needed, which counts against the producer.
  EXPECT_EQ(p.Diagnostics[1].DecisionCandidateStates, (std::vector<std::string>{"invalid_producer"}));
  // For obl.c both classes are unknown. That makes two findings, yet the state is listed once.
  EXPECT_EQ(p.Diagnostics[2].DecisionCandidateStates, (std::vector<std::string>{"invalid_producer"}));
  // obl.d has one fault of each kind, and the more severe state comes first.
  EXPECT_EQ(p.Diagnostics[3].DecisionCandidateStates,
            (std::vector<std::string>{"invalid_producer", "invalid_receipt"}));

  const json::Value& ghost = p.Record.RuleResults[2].Diagnostics[0].Value;
  // Findings are sorted by text, and these two first differ at "proofClassId" against
  // "trustClassId", so the proof class comes first.
  EXPECT_EQ(ghost.Find("structuralFindings")->AsList(),
            (json::List{"obligation obl.c references unknown proofClassId: proof.ghost",
                        "obligation obl.c references unknown trustClassId: trust.ghost"}));
  // With neither class found there is nothing to resolve, but the keys are still present and hold
  // null.
  for (const char* key : {"actualTrustRank", "minimumTrustClassId", "minimumTrustRank", "riskClass"}) {
    EXPECT_TRUE(ghost.Find(key)->IsNull()) << key;
  }
  // obl.d names an unknown trust class but a known proof class. Its own rank is null, while the
  // minimum is still resolved to the 30 of trust.strict.
  const json::Value& half = p.Record.RuleResults[3].Diagnostics[0].Value;
  EXPECT_TRUE(half.Find("actualTrustRank")->IsNull());
  EXPECT_EQ(half.Find("minimumTrustRank")->AsInteger(), 30);
  EXPECT_EQ(p.Record.RuleResults[1].Diagnostics[0].Value.Find("structuralFindings")->AsList(),
            (json::List{"obligation obl.b trust class trust.basic rank 10 is below minimum trust.strict rank 30"}));
}

// What a projection gives: its refusal, or its report's bytes, exit code and
// diagnostics.
struct projected {
  std::string Error;
  std::string Report;
  // A run that returns sets 0 or 1, so -1 marks one that was refused before it had an exit code.
  int ExitCode = -1;
  std::vector<ProjectionDiagnostic> Diagnostics;
  bool operator==(const projected&) const = default;
};

// The fields are filled inside the closure, after `run` has returned. If it throws, they keep
// their defaults and only Error is set, so two refusals compare equal exactly when their messages
// match.
projected projectedBy(const std::function<Projection()>& run) {
  projected out;
  out.Error = errors::MessageOf([&] {
    Projection p = run();
    out.Report = stablejson::MarshalLayout(p.Record.JSONValue(), stablejson::kLayoutCompact);
    out.ExitCode = p.ExitCode;
    out.Diagnostics = std::move(p.Diagnostics);
  });
  return out;
}

// The owned document is let go once admitted and the refs are moved into the
// diagnostics: the report, the diagnostics and the refusals (also the one found
// after the refs have moved) stay those of the viewed document and of Build.
TEST(ReceiptTrustClass, AnOwnedDocumentProjectsAsAViewedOne) {
  // Both receipts fail, in different ways: obl.b is below the minimum rank, and obl.a names an
  // unknown proof class.
  json::Value judged = inputOf(
      {obligation("obl.b", "trust.basic", "proof.release"), obligation("obl.a", "trust.strict", "proof.ghost")});
  // Index 1 is obl.a. Its trust.strict demands provenance, so the null adds a finding and also
  // carries an empty optional into the projection.
  at(judged, "obligationReceipts", 1)["provenanceRef"] = nullptr;
  // Refused only at the merge of the non-claims, when an owned document has already given up its
  // refs and been released. The message must still be the same.
  json::Value boundaryRepeated = simple();
  boundaryRepeated.AsObject()["nonClaims"] =
      json::List{"Receipt trust-class admission does not compute receipt freshness."};
  // An absolute artifact path is refused while the receipt is being admitted. artifactRefs is read
  // before evidenceRefs, so this receipt's evidence has not been moved yet.
  json::Value badRef = simple();
  at(badRef, "obligationReceipts", 0)["artifactRefs"] = json::List{"/etc/x"};
  for (const json::Value* input : {&judged, &boundaryRepeated, &badRef}) {
    const projected viewed = projectedBy([&] { return ProjectionDiagnostics(*input); });
    // A separate copy is given away, because `*input` is still needed whole for the Build call
    // below.
    json::Value owned = *input;
    EXPECT_EQ(projectedBy([&] { return ProjectionDiagnostics(std::move(owned)); }), viewed);
    std::string built;
    // For a refused input `built` stays empty, as does viewed.Report, so the two comparisons hold
    // for refusals as well as for reports.
    const std::string error = errors::MessageOf(
        [&] { built = stablejson::MarshalLayout(Build(*input).first.JSONValue(), stablejson::kLayoutCompact); });
    EXPECT_EQ(error, viewed.Error);
    EXPECT_EQ(built, viewed.Report);
  }
  // Comparing the routes with each other would not notice a fault they share, so the expected
  // values are also spelled out. obl.a comes first with its null provenance, then obl.b with its
  // sorted artifact refs.
  const projected p = projectedBy([&] { return ProjectionDiagnostics(judged); });
  ASSERT_EQ(p.Diagnostics.size(), 2u);
  EXPECT_EQ(p.Diagnostics[0].ProvenanceRef, std::nullopt);
  EXPECT_EQ(p.Diagnostics[1].ProvenanceRef, "p/x");
  EXPECT_EQ(p.Diagnostics[1].ArtifactRefs, (std::vector<std::string>{"a/1", "a/2"}));
  EXPECT_EQ(p.Diagnostics[1].EvidenceRefs, (json::List{"e/1"}));
  // Confirms that the two bad inputs really are refused; the loop above would also be content if
  // all routes accepted them.
  EXPECT_EQ(errorOf(boundaryRepeated), "receipt trust-class nonClaims must be unique");
  EXPECT_NE(errorOf(badRef), "");
}

TEST(ReceiptTrustClass, ShuffledListsGiveIdenticalBytes) {
  json::List obligations;
  for (int i = 0; i < 8; ++i) {
    // The mix gives both verdicts: obl.1, obl.5 and obl.7 pair trust.basic with proof.release and
    // fall below the minimum, while the other five pass. The list of failed ids is thus under test
    // too.
    obligations.push_back(obligation("obl." + std::to_string(i), i % 2 ? "trust.basic" : "trust.strict",
                                     i % 3 ? "proof.release" : "proof.smoke"));
  }
  const json::Value input = inputOf(obligations);
  auto bytes = [](const json::Value& v) {
    return stablejson::MarshalLayout(Build(v).first.JSONValue(), stablejson::kLayoutCompact);
  };
  const std::string want = bytes(input);
  // A fixed seed repeats the same shuffles on each run with the same standard library, so a
  // failing round can be reproduced.
  std::mt19937 rng(5);
  for (int round = 0; round < 20; ++round) {
    // Each round starts again from `input`, and the expected bytes come from that unshuffled
    // document.
    json::Value shuffled = input;
    for (const char* key : {"trustClasses", "proofClasses", "obligationReceipts"}) {
      auto& list = shuffled.AsObject()[key].AsList();
      std::shuffle(list.begin(), list.end(), rng);
    }
    // The artifact refs inside each receipt are shuffled as well, since admission sorts them. The
    // trust and proof classes are moved as whole records, and their inner lists keep their order.
    for (auto& o : shuffled.AsObject()["obligationReceipts"].AsList()) {
      std::shuffle(o.AsObject()["artifactRefs"].AsList().begin(), o.AsObject()["artifactRefs"].AsList().end(), rng);
    }
    ASSERT_EQ(bytes(shuffled), want);
  }
}

}  // namespace
}  // namespace corvane::receipttrustclass
