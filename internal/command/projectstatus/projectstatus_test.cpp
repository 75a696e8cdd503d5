/*
 * Exercises project status in layers: checks and identity of a hand-built snapshot, its
 * classification, admission of the JSON records, the text form, and last whole inspections of real
 * temporary repositories and the bounded read of one file. Many tests are tables in which a case
 * changes a known good value, runs one operation and compares the exact error text, an empty text
 * meaning success. The snapshot tests start from admittedSnapshot and touch no disk, while the
 * repository tests use InspectionTest, whose adopt materializes a project below a temporary root.
 * Changes that would depend on timing are made repeatable by swapping functions in
 * inspectionDependencies or by hooks given to readProjectFileWith, so no second thread or process
 * takes part.
 */
#include "internal/command/projectstatus/projectstatus.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "internal/command/adoptionplan/adoptionplan.h"
#include "internal/command/projectstatus/internal.h"
#include "internal/command/repositoryinventory/repositoryinventory.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::projectstatus {
namespace {

namespace am = adoptionmaterialization;
namespace fs = std::filesystem;
namespace rt = repositorytransaction;

// Turns an expected failure into a value that can be compared: the text of a thrown errors::Error,
// or "" when f returns normally. That is why an empty error in the tables below means the call
// must succeed. An exception of another type is not caught here and fails the test by itself.
std::string message(const std::function<void()>& f) {
  try {
    f();
  } catch (const errors::Error& e) {
    return e.message();
  }
  return "";
}

// Reads in binary mode because callers hash the result or write it back, so it has to be the exact
// bytes. A file that cannot be opened gives "" and no error.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates the parent folders first, since an output stream does not. The stream is a temporary,
// destroyed at the end of the statement, so the bytes are flushed and the file is closed before
// the next step reads it. An existing file is truncated and rewritten in place.
void writeFile(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Builds a well-formed digest reference by repeating one character 64 times. The character has to
// be a lowercase hexadecimal digit, because a reference with uppercase letters is refused (see the
// "sha256:ABC" case of the packet test). Different letters keep the roles apart when an assertion
// fails.
std::string ref(char c) { return "sha256:" + std::string(64, c); }

// Every status and packet that leaves the package must pass its own admission
// again and give the same value.
void expectReadmitted(const Status& s) {
  EXPECT_EQ(AdmitStatusOutput(s.JSONValue()), s);
  const std::string text = RenderText(StatusText(s));
  EXPECT_LE(text.size(), static_cast<size_t>(MaximumTextBytes));
  const Next n = NextFromStatus(s);
  EXPECT_EQ(AdmitNextOutput(n.JSONValue()), n);
  // The packet carries the id of the status it was made from, which is the link that lets a reader
  // match the two records.
  EXPECT_EQ(n.StatusRef, s.StatusID);
  EXPECT_LE(RenderText(NextText(n)).size(), static_cast<size_t>(MaximumTextBytes));
}

// ---------------------------------------------------------------------------
// Snapshots

inspectionSnapshot admittedSnapshot() {
  // The baseline the snapshot tables modify: a clean transaction, an admitted manifest with
  // content digest ref('c') and id ref('d'), three routed children whose expected and observed
  // digests agree, and an admitted closure. It passes validateSnapshot as it stands and evaluates
  // to verification_required. The project pointer stays null, which neither step minds.
  inspectionSnapshot s;
  s.Transaction = {ref('e'), TransactionState::clean, ""};
  s.Manifest = {ref('c'), ref('d'), ManifestState::admitted};
  s.ProjectID = "shelf-api";
  s.Children = {{"requirement_source", ref('1'), ref('1'), ChildState::admitted},
                {"requirement_proof_binding", ref('2'), ref('2'), ChildState::admitted},
                {"test_evidence_inventory", ref('3'), ref('3'), ChildState::admitted}};
  s.Closure = ClosureState::admitted;
  return s;
}

// Each case breaks the baseline in one way and names the rule that must catch it. Where one change
// would also violate another rule, the case adjusts the other field too, so that the message can
// come from just the rule under test.
TEST(SnapshotTest, ValidationRefusesInconsistentObservations) {
  struct Case {
    std::string name;
    std::function<void(inspectionSnapshot&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"admitted", [](inspectionSnapshot&) {}, ""},
      {"epoch not a digest", [](inspectionSnapshot& s) { s.Transaction.Epoch = "e"; },
       "project status transaction epoch must be a sha256 digest reference"},
      {"clean with a transaction id", [](inspectionSnapshot& s) { s.Transaction.TransactionID = ref('b'); },
       "project status transaction identity is invalid for its state"},
      {"recoverable without an id", [](inspectionSnapshot& s) { s.Transaction.State = TransactionState::recoverable; },
       "project status recoverable transaction must be a sha256 digest reference"},
      {"recoverable with later observations",
       [](inspectionSnapshot& s) {
         // Recoverable with a proper id is a valid transaction, so the identity rules pass. What
         // remains wrong is that the manifest, children and closure of the baseline are still
         // there: a recoverable transaction ends the look before any of them is observed.
         s.Transaction = {ref('e'), TransactionState::recoverable, ref('b')};
       },
       "project status transaction-first snapshot contains later observations"},
      {"absent manifest with a digest",
       [](inspectionSnapshot& s) {
         // Starts from an empty snapshot, whose manifest state is absent, so the stray content
         // digest is the one inconsistent value. Setting the digest on the full baseline would not
         // describe an absent manifest.
         s = inspectionSnapshot{};
         s.Transaction = {ref('e'), TransactionState::clean, ""};
         s.Manifest.ContentDigest = ref('c');
       },
       "project status absent manifest observation is inconsistent"},
      {"invalid manifest with children", [](inspectionSnapshot& s) { s.Manifest.State = ManifestState::invalid; },
       "project status invalid manifest observation is inconsistent"},
      {"two children", [](inspectionSnapshot& s) { s.Children.pop_back(); },
       "project status admitted manifest must observe every routed child"},
      {"bad project id", [](inspectionSnapshot& s) { s.ProjectID = "not an id"; },
       "project status project identity must be stable rule identifier text"},
      {"missing child with a digest",
       [](inspectionSnapshot& s) {
         // The observed digest stays at ref('1') on purpose: a file that was not found cannot have
         // been hashed. The closure is moved to not_evaluated because it may not be judged while a
         // child is not admitted.
         s.Children[0].State = ChildState::missing;
         s.Closure = ClosureState::not_evaluated;
       },
       "project status missing child has an observed digest"},
      {"admitted child with another digest", [](inspectionSnapshot& s) { s.Children[1].ObservedDigest = ref('9'); },
       "project status admitted child digest does not match its route"},
      {"mismatched child with equal digests",
       [](inspectionSnapshot& s) {
         // Both digests are still ref('2'), which contradicts a state that claims they differ.
         s.Children[1].State = ChildState::digest_mismatch;
         s.Closure = ClosureState::not_evaluated;
       },
       "project status mismatched child digests are equal"},
      {"invalid child with another digest",
       [](inspectionSnapshot& s) {
         // A record may be called invalid with no observed digest or with the routed one, but not
         // with a different one. Here ref('4') against the routed ref('3') should have been a
         // digest mismatch, since the content is judged after its digest has been found current.
         s.Children[2] = {"test_evidence_inventory", ref('3'), ref('4'), ChildState::invalid};
         s.Closure = ClosureState::not_evaluated;
       },
       "project status invalid child bypassed digest currentness"},
      {"closure admitted beside an invalid child",
       [](inspectionSnapshot& s) { s.Children[2].State = ChildState::invalid; },
       "project status closure was evaluated before child admission completed"},
      {"closure not evaluated", [](inspectionSnapshot& s) { s.Closure = ClosureState::not_evaluated; },
       "project status closure state was not evaluated"},
  };
  for (const Case& c : cases) {
    // A fresh baseline for each case, so one case's changes cannot leak into the next.
    inspectionSnapshot s = admittedSnapshot();
    c.change(s);
    EXPECT_EQ(message([&] { validateSnapshot(s); }), c.error) << c.name;
  }
}

TEST(SnapshotTest, IdentityLeavesOutTheProjectReference) {
  // A snapshot with nothing but a clean transaction is still a valid input to the identity. Things
  // that were not observed appear in a fixed form, as a null digest, an empty child list and a
  // project in state "unknown", so the shape of the hashed value does not depend on how far the
  // look got.
  inspectionSnapshot s;
  s.Transaction = {ref('e'), TransactionState::clean, ""};
  const json::Value id = s.identityValue();
  EXPECT_EQ(stablejson::Marshal(*id.Find("project")), "{\n  \"state\": \"unknown\"\n}\n");
  EXPECT_TRUE(id.Find("manifest")->Find("contentDigest")->IsNull());
  EXPECT_TRUE(id.Find("children")->AsList().empty());

  inspectionSnapshot a = admittedSnapshot(), b = admittedSnapshot();
  // The in-memory project is set in one copy and null in the other, and the ids must still be
  // equal: the id describes observed bytes and states, not objects built from them.
  b.project = std::make_shared<am::Project>();
  EXPECT_EQ(snapshotID(a), snapshotID(b));
  // Both digests move together so the child stays consistently admitted. The id has to change even
  // though no state did, otherwise two repositories with different records would share one
  // snapshot id.
  b.Children[0].ObservedDigest = b.Children[0].ExpectedDigest = ref('5');
  EXPECT_NE(snapshotID(a), snapshotID(b));
}

// ---------------------------------------------------------------------------
// Classification and the next action

TEST(EvaluateTest, EverySnapshotMeetsOneRow) {
  struct Case {
    std::string name;
    std::function<void(inspectionSnapshot&)> change;
    ProjectState state;
    std::vector<std::string> codes;
    std::string actionClass;
    bool context;  // the context is the manifest id or the transaction id
    bool ids;
  };
  // Returns a change that discards the baseline and leaves just a transaction, as an inspection
  // that stops early would. The transaction id is filled in for the recoverable state alone,
  // because validation refuses an id on a clean transaction and demands one on a recoverable one.
  auto fresh = [](TransactionState t) {
    return [t](inspectionSnapshot& s) {
      s = inspectionSnapshot{};
      s.Transaction = {ref('e'), t, t == TransactionState::recoverable ? ref('b') : ""};
    };
  };
  // Returns a change that puts child i into a state with the given observed digest. It also takes
  // the closure back to not_evaluated, which validation requires once a child is not admitted. The
  // values are captured by copy because the returned function outlives the call.
  auto child = [](size_t i, ChildState state, std::string observed) {
    return [=](inspectionSnapshot& s) {
      s.Children[i].State = state;
      s.Children[i].ObservedDigest = observed;
      s.Closure = ClosureState::not_evaluated;
    };
  };
  // Runs a and then b. The order counts when a is made by fresh, which replaces the whole snapshot
  // and would wipe out whatever b had set before it.
  auto both = [](std::function<void(inspectionSnapshot&)> a, std::function<void(inspectionSnapshot&)> b) {
    return [=](inspectionSnapshot& s) {
      a(s);
      b(s);
    };
  };
  // The rows also show how issues combine. Two missing records give one code, since codes are
  // unique. A missing and a mismatched record give two codes in sorted order, whatever the order
  // of the children. One invalid record outweighs a missing one: the state is blocked, not stale,
  // because writing the records again does not answer an invalid one, yet both codes are still
  // reported.
  const std::vector<Case> cases = {
      {"control invalid",
       fresh(TransactionState::invalid),
       ProjectState::blocked,
       {"transaction_control_invalid"},
       "repair_control_state",
       false,
       false},
      {"recoverable",
       fresh(TransactionState::recoverable),
       ProjectState::recovery_required,
       {"transaction_recovery_required"},
       "choose_recovery",
       true,
       false},
      {"no manifest",
       fresh(TransactionState::clean),
       ProjectState::uninitialized,
       {"project_manifest_missing"},
       "choose_adoption_mode",
       false,
       false},
      {"manifest invalid",
       both(fresh(TransactionState::clean), [](inspectionSnapshot& s) { s.Manifest.State = ManifestState::invalid; }),
       ProjectState::blocked,
       {"project_manifest_invalid"},
       "repair_project_records",
       false,
       false},
      {"two missing",
       both(child(0, ChildState::missing, ""), child(1, ChildState::missing, "")),
       ProjectState::stale,
       {"project_record_missing"},
       "rematerialize_project",
       true,
       true},
      {"missing and mismatched",
       both(child(0, ChildState::missing, ""), child(2, ChildState::digest_mismatch, ref('9'))),
       ProjectState::stale,
       {"project_record_digest_mismatch", "project_record_missing"},
       "rematerialize_project",
       true,
       true},
      {"invalid and missing",
       both(child(0, ChildState::missing, ""), child(1, ChildState::invalid, "")),
       ProjectState::blocked,
       {"project_record_invalid", "project_record_missing"},
       "repair_project_records",
       false,
       true},
      {"closure invalid",
       [](inspectionSnapshot& s) { s.Closure = ClosureState::invalid; },
       ProjectState::blocked,
       {"project_cross_record_closure_invalid"},
       "repair_project_records",
       false,
       true},
      {"all admitted",
       [](inspectionSnapshot&) {},
       ProjectState::verification_required,
       {},
       "run_repository_verification",
       true,
       true},
  };
  for (const Case& c : cases) {
    inspectionSnapshot s = admittedSnapshot();
    c.change(s);
    // Evaluates the snapshot and compares each visible part of the status with the row. The id
    // fields and the context are checked apart, because a record that blocks the project keeps its
    // ids but has no context.
    const Status status = evaluate(s);
    EXPECT_EQ(status.ProjectState, c.state) << c.name;
    EXPECT_EQ(status.IssueCodes, c.codes) << c.name;
    EXPECT_EQ(status.NextAction.ActionClass, c.actionClass) << c.name;
    EXPECT_EQ(status.NextAction.ActionID, "tessal.project-status.action." + c.actionClass) << c.name;
    EXPECT_FALSE(status.NextAction.Executable);
    // The expected context follows from the state. A row without one expects "", recovery points
    // at the transaction id ref('b'), and the other rows with a context point at the manifest id
    // ref('d').
    const std::string wantContext =
        !c.context ? "" : (c.state == ProjectState::recovery_required ? ref('b') : ref('d'));
    EXPECT_EQ(status.NextAction.ContextRef, wantContext) << c.name;
    // The project id and the manifest id are both present or both empty, as they are both read
    // from an admitted manifest. Output admission relies on the same pairing.
    EXPECT_EQ(!status.ProjectID.empty(), c.ids) << c.name;
    EXPECT_EQ(!status.ManifestID.empty(), c.ids) << c.name;
    EXPECT_EQ(status.SnapshotID, snapshotID(s));
    // The same snapshot gives byte-identical records.
    EXPECT_EQ(stablejson::Marshal(evaluate(s).JSONValue()), stablejson::Marshal(status.JSONValue()));
    // Each state of the table goes through admission, text and packet here, so a new row in
    // evaluate that the output side does not know fails at this point.
    expectReadmitted(status);
  }
}

TEST(EvaluateTest, ActionsOfTheFixedRows) {
  // Pins the exact bytes of one action, because ids are digests over this stable JSON: a renamed
  // key, another key order or a changed indent would change them. An empty context is written as
  // null and the route keeps its order, as "adopt" and then "plan".
  inspectionSnapshot none;
  none.Transaction = {ref('e'), TransactionState::clean, ""};
  const json::Value uninitialized = evaluate(none).JSONValue();
  EXPECT_EQ(stablejson::Marshal(*uninitialized.Find("nextAction")),
            "{\n  \"actionClass\": \"choose_adoption_mode\",\n"
            "  \"actionId\": \"tessal.project-status.action.choose_adoption_mode\",\n"
            "  \"commandRoute\": [\n    \"adopt\",\n    \"plan\"\n  ],\n  \"contextRef\": null,\n"
            "  \"executable\": false,\n  \"requiredDecision\": \"adoption_mode\"\n}\n");
  // Absent ids are null in the record and empty strings in the struct. The difference matters on
  // the way back, since admission refuses "" as an id.
  EXPECT_TRUE(uninitialized.Find("projectId")->IsNull());
  EXPECT_TRUE(uninitialized.Find("manifestId")->IsNull());

  const NextAction recovery =
      canonicalAction(ProjectState::recovery_required, {"transaction_recovery_required"}, ref('b'));
  // Calls canonicalAction directly, without a snapshot, to look at the route and decision of the
  // two states where they differ most: recovery has a route of three tokens and a decision,
  // verification has neither.
  EXPECT_EQ(recovery.CommandRoute, (std::vector<std::string>{"adopt", "materialize", "recover"}));
  EXPECT_EQ(recovery.RequiredDecision, "resume_or_rollback");
  const NextAction verify = canonicalAction(ProjectState::verification_required, {}, ref('d'));
  EXPECT_TRUE(verify.CommandRoute.empty());
  EXPECT_TRUE(verify.RequiredDecision.empty());
  // An empty route stays an empty list in the record, where an empty context or decision becomes
  // null.
  EXPECT_EQ(stablejson::Marshal(verify.JSONValue().AsObject().at("commandRoute")), "[]\n");
}

TEST(EvaluateTest, CanonicalActionRefusesDisagreeingInput) {
  // Covers combinations that evaluate does not produce but that a record read from outside could
  // claim. Admission recomputes the action through the same rules, so the errors here turn up
  // again in the admission tests.
  struct Case {
    ProjectState state;
    std::vector<std::string> codes;
    std::string context;
    std::string error;
  };
  // Some of these sets contradict how the codes arise. A closure issue cannot stand beside a
  // missing record, because the closure is judged after all records were admitted, and a missing
  // record alone means stale, not blocked. The last row uses a value outside the enumerators; the
  // cast is well defined because a scoped enum has int as its underlying type.
  const std::vector<Case> cases = {
      {ProjectState::blocked,
       {"project_cross_record_closure_invalid", "project_record_missing"},
       "",
       "project blocked issue set is invalid"},
      {ProjectState::blocked, {"project_record_missing"}, "", "project blocked issue set is invalid"},
      {ProjectState::blocked, {}, "", "project blocked issue set is invalid"},
      {ProjectState::blocked, {"transaction_control_invalid"}, ref('d'), "project blocked issue set is invalid"},
      {ProjectState::stale, {}, ref('d'), "project stale projection is invalid"},
      {ProjectState::stale, {"project_record_invalid"}, ref('d'), "project stale projection is invalid"},
      {ProjectState::verification_required, {}, "", "project verification-required projection is invalid"},
      {ProjectState::uninitialized,
       {"project_manifest_missing"},
       ref('d'),
       "project uninitialized issue set is invalid"},
      {ProjectState::recovery_required,
       {"transaction_recovery_required"},
       "",
       "project recovery-required projection is invalid"},
      {static_cast<ProjectState>(9), {}, "", "project state is unsupported"},
  };
  // The rows have no name, so the expected error doubles as the label of a failure.
  for (const Case& c : cases) {
    EXPECT_EQ(message([&] { canonicalAction(c.state, c.codes, c.context); }), c.error) << c.error;
  }
}

// ---------------------------------------------------------------------------
// Output admission

Status admittedStatus(std::function<void(inspectionSnapshot&)> change = nullptr) {
  // Evaluates the baseline, or the baseline after a change. The default is an empty function,
  // which must be tested before the call because calling it would throw std::bad_function_call.
  // The change has to leave a snapshot that evaluate accepts.
  inspectionSnapshot s = admittedSnapshot();
  if (change) change(s);
  return evaluate(s);
}

// Returns the status record with `change` applied and its id recomputed, so
// that only the changed rule can fail.
json::Value changedStatus(const Status& status, const std::function<void(json::Object&)>& change, bool reidentify) {
  json::Value v = status.JSONValue();
  change(v.AsObject());
  // With reidentify off the old id stays in place. The cases that need this target the id itself:
  // malformed id text, content that no longer matches the id, or a record with no keys at all.
  if (reidentify) {
    // The id is the digest of the record without its own key, so the key is removed from a copy
    // before hashing. Hashing with it included would give an id that admission, which hashes the
    // identity form, could never reproduce.
    json::Value identity = v;
    identity.AsObject().erase("statusId");
    v.AsObject()["statusId"] = digest::StableJSONSHA256Ref(identity);
  }
  return v;
}

// The four base statuses exist because certain rules can be reached in one state only. The context
// of a stale status, for instance, is compared with its manifest id, and whether ids are allowed
// on a blocked status depends on which issue blocked it.
TEST(OutputAdmissionTest, StatusRefusals) {
  const Status verified = admittedStatus();
  const Status stale = admittedStatus([](inspectionSnapshot& s) {
    s.Children[0].State = ChildState::missing;
    // A missing record must have no observed digest, so the baseline's digest is cleared along
    // with the state change.
    s.Children[0].ObservedDigest.clear();
    s.Closure = ClosureState::not_evaluated;
  });
  const Status manifestInvalid = admittedStatus([](inspectionSnapshot& s) {
    s = inspectionSnapshot{};
    s.Transaction = {ref('e'), TransactionState::clean, ""};
    s.Manifest.State = ManifestState::invalid;
  });
  // The record keeps its matching digest: its bytes are the routed ones, but their content was
  // refused. The manifest itself was admitted, so this blocked status carries both ids.
  const Status recordInvalid = admittedStatus([](inspectionSnapshot& s) {
    s.Children[0].State = ChildState::invalid;
    s.Closure = ClosureState::not_evaluated;
  });
  // Gives the nested action by reference, so an assignment through it edits the record in place.
  // The explicit return type is needed, since a plain lambda would return a copy and the cases
  // would change nothing.
  auto action = [](json::Object& o) -> json::Object& { return o["nextAction"].AsObject(); };
  struct Case {
    std::string name;
    const Status* base;
    std::function<void(json::Object&)> change;
    bool reidentify;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"unchanged", &verified, [](json::Object&) {}, false, ""},
      {"extra key", &verified, [](json::Object& o) { o["reportId"] = "x"; }, true,
       "project status output has unsupported field(s): reportId"},
      {"schema version as text", &verified, [](json::Object& o) { o["schemaVersion"] = "1"; }, true,
       "project status output identity is invalid"},
      {"schema version 2", &verified, [](json::Object& o) { o["schemaVersion"] = json::Value::Number("2"); }, true,
       "project status output identity is invalid"},
      {"bad status id", &verified, [](json::Object& o) { o["statusId"] = "abc"; }, false,
       "project status statusId must be a sha256 digest reference"},
      {"unknown state", &verified, [](json::Object& o) { o["projectState"] = "done"; }, true,
       "project status projectState must be one of blocked, recovery_required, stale, uninitialized, "
       "verification_required"},
      {"empty project id", &verified, [](json::Object& o) { o["projectId"] = ""; }, true,
       "project status projectId must be stable rule identifier text"},
      {"empty manifest id", &verified, [](json::Object& o) { o["manifestId"] = ""; }, true,
       "project status manifestId must be a sha256 digest reference"},
      {"missing issue codes", &verified, [](json::Object& o) { o.erase("issueCodes"); }, true,
       "project status issueCodes are invalid"},
      {"seventeen issue codes", &verified,
       [](json::Object& o) { o["issueCodes"] = json::List(17, json::Value("project_record_missing")); }, true,
       "project status issueCodes are invalid"},
      {"repeated code", &stale,
       [](json::Object& o) {
         // Two equal codes pass the count limit of 16 and are stopped by the order check, which
         // wants each code strictly after the one before. The case above with 17 equal codes fails
         // earlier, on the count.
         o["issueCodes"] = json::List{"project_record_missing", "project_record_missing"};
       },
       true, "project status issueCodes must be sorted, unique, and supported"},
      {"unsorted codes", &stale,
       [](json::Object& o) {
         // The same two codes are accepted in the other order, as the "missing and mismatched" row
         // of the evaluation table shows.
         o["issueCodes"] = json::List{"project_record_missing", "project_record_digest_mismatch"};
       },
       true, "project status issueCodes must be sorted, unique, and supported"},
      {"unknown code", &stale, [](json::Object& o) { o["issueCodes"] = json::List{"project_record_gone"}; }, true,
       "project status issueCodes must be sorted, unique, and supported"},
      {"non-claims short", &verified, [](json::Object& o) { o["nonClaims"].AsList().pop_back(); }, true,
       "project status nonClaims are invalid"},
      {"executable true", &verified, [&](json::Object& o) { action(o)["executable"] = true; }, true,
       "project next action must be non-executable"},
      {"executable absent", &verified, [&](json::Object& o) { action(o).erase("executable"); }, true,
       "project next action must be non-executable"},
      {"action id of another class", &verified,
       [&](json::Object& o) { action(o)["actionId"] = "tessal.project-status.action.choose_recovery"; }, true,
       "project next action identity is invalid"},
      {"five route tokens", &verified,
       [&](json::Object& o) {
         action(o)["commandRoute"] = json::List{"a", "b", "c", "d", "e"};
       },
       true, "project next action commandRoute is invalid"},
      {"empty context", &verified, [&](json::Object& o) { action(o)["contextRef"] = ""; }, true,
       "project next action contextRef must be a sha256 digest reference"},
      {"empty decision", &verified, [&](json::Object& o) { action(o)["requiredDecision"] = ""; }, true,
       "project next action requiredDecision must be stable rule identifier text"},
      {"stale with a foreign context", &stale, [&](json::Object& o) { action(o)["contextRef"] = ref('a'); }, true,
       "project status manifest context is inconsistent with its state"},
      {"single-cause block with ids", &manifestInvalid,
       [](json::Object& o) {
         // The manifest could not be admitted, so there is no source the ids could have come from.
         // Both values are well formed, which leaves their presence as the contradiction.
         o["projectId"] = "shelf-api";
         o["manifestId"] = ref('d');
       },
       true, "project blocked identity is inconsistent with its issues"},
      {"record block without ids", &recordInvalid,
       [](json::Object& o) {
         // The reverse of the case before it: an invalid record was reached through an admitted
         // manifest, so the ids must be known. Null is allowed for them in general and is refused
         // here because of the issue code.
         o["projectId"] = nullptr;
         o["manifestId"] = nullptr;
       },
       true, "project blocked identity is inconsistent with its issues"},
      {"project id without manifest id", &verified, [](json::Object& o) { o["manifestId"] = nullptr; }, true,
       "project status project identity requires manifest identity"},
      {"verification with a route", &verified,
       [&](json::Object& o) {
         // The route is a real one, that of the uninitialized state, so it passes the checks on
         // the action alone. It is refused when the action is compared with the one
         // canonicalAction gives for this state.
         action(o)["commandRoute"] = json::List{"adopt", "plan"};
       },
       true, "project state and next action do not match"},
      {"snapshot id replaced", &verified, [](json::Object& o) { o["snapshotId"] = ref('a'); }, false,
       "project status identity does not match its content"},
      {"empty object", &verified, [](json::Object& o) { o.clear(); }, false,
       "project status output identity is invalid"},
  };
  for (const Case& c : cases) {
    // In the cases with a recomputed id the digest check cannot be the one that fails, so the
    // message proves the rule named in the row. Without this, each altered record could also be
    // refused for its id.
    const json::Value v = changedStatus(*c.base, c.change, c.reidentify);
    EXPECT_EQ(message([&] { AdmitStatusOutput(v); }), c.error) << c.name;
  }
  EXPECT_EQ(message([] { AdmitStatusOutput(json::Value("x")); }), "project status output must be an object");
}

// Packets are changed here without computing their id again. Admission compares the id after the
// other rules, so a changed packet still reports its specific error, and the last row, a
// well-formed but different statusRef, falls through to the id comparison.
TEST(OutputAdmissionTest, PacketRefusals) {
  const Next next = NextFromStatus(admittedStatus());
  // Each call takes a new JSON value from the packet, so the changes do not build up from case to
  // case.
  auto packet = [&](const std::function<void(json::Object&)>& change) {
    json::Value v = next.JSONValue();
    change(v.AsObject());
    return v;
  };
  struct Case {
    std::string name;
    std::function<void(json::Object&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"unchanged", [](json::Object&) {}, ""},
      {"project id", [](json::Object& o) { o["projectId"] = "shelf-api"; },
       "project next-action output has unsupported field(s): projectId"},
      {"kind", [](json::Object& o) { o["packetKind"] = "tessal.project-status"; },
       "project next-action output identity is invalid"},
      {"status ref", [](json::Object& o) { o["statusRef"] = "sha256:ABC"; },
       "project next-action statusRef must be lowercase sha256"},
      {"non-claims short", [](json::Object& o) { o["nonClaims"].AsList().erase(o["nonClaims"].AsList().begin()); },
       "project status nonClaims are invalid"},
      {"state and action disagree", [](json::Object& o) { o["projectState"] = "stale"; },
       "project stale projection is invalid"},
      {"status ref replaced", [](json::Object& o) { o["statusRef"] = ref('a'); },
       "project next-action identity does not match its content"},
  };
  for (const Case& c : cases) {
    const json::Value v = packet(c.change);
    EXPECT_EQ(message([&] { AdmitNextOutput(v); }), c.error) << c.name;
  }
  // A changed status is refused before any packet is built.
  Status altered = admittedStatus();
  altered.SnapshotID = ref('a');
  EXPECT_EQ(message([&] { NextFromStatus(altered); }), "project status identity does not match its content");
}

// ---------------------------------------------------------------------------
// Text

TEST(TextTest, LinesOfStatusAndPacket) {
  const Status verified = admittedStatus();
  const std::vector<TextLine> lines = StatusText(verified);
  // Four lines: a heading with an empty value, which is rendered without a colon, then the state,
  // the snapshot and the next action. With no issue codes there is no line for them.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(RenderText(lines), "Project status\nState: verification_required\nsnapshot: " + verified.SnapshotID +
                                   "\nNext: run_repository_verification\n");

  // The packet text has lines for route, decision, context and issues just when they have a value.
  // The uninitialized packet has a route, a decision and an issue but no context, and the
  // verification packet below has a context and none of the others.
  inspectionSnapshot none;
  none.Transaction = {ref('e'), TransactionState::clean, ""};
  EXPECT_EQ(RenderText(NextText(NextFromStatus(evaluate(none)))),
            "Project next action\nState: uninitialized\nAction: choose_adoption_mode\nExecutable: false\n"
            "Route: adopt plan\nDecision: adoption_mode\nIssues: project_manifest_missing\n");
  EXPECT_EQ(RenderText(NextText(NextFromStatus(verified))),
            "Project next action\nState: verification_required\nAction: run_repository_verification\n"
            "Executable: false\nContext: " +
                verified.ManifestID + "\n");

  // The status keeps its old id, yet the error is about the projection: state and codes are
  // compared before the id. StatusText admits the status again and therefore never prints one that
  // contradicts itself.
  Status altered = verified;
  altered.IssueCodes = {"project_record_missing"};
  EXPECT_EQ(message([&] { StatusText(altered); }), "project verification-required projection is invalid");
}

TEST(TextTest, RenderRefusals) {
  struct Case {
    std::string name;
    std::vector<TextLine> lines;
    std::string error;
  };
  // The two byte cases sit on either side of the limit. A line costs the label, the two bytes of
  // ": ", the value and a line feed, so "A" with 4092 characters is 1 + 2 + 4092 + 1 = 4096 bytes
  // and is accepted, and one more character is refused. Line breaks are refused in label and value
  // alike, since they would forge an extra line.
  const std::vector<Case> cases = {
      {"none", {}, "project status text exceeds its line limit"},
      {"seventeen", std::vector<TextLine>(17, {"A", "b"}), "project status text exceeds its line limit"},
      {"sixteen", std::vector<TextLine>(16, {"A", "b"}), ""},
      {"line feed in a value", {{"A", "b\nc"}}, "project status text coordinate is invalid"},
      {"carriage return in a label", {{"A\r", ""}}, "project status text coordinate is invalid"},
      {"empty label", {{"", "b"}}, "project status text coordinate is invalid"},
      {"4096 bytes", {{"A", std::string(4092, 'x')}}, ""},
      {"4097 bytes", {{"A", std::string(4093, 'x')}}, "project status text exceeds its byte limit"},
  };
  for (const Case& c : cases) EXPECT_EQ(message([&] { RenderText(c.lines); }), c.error) << c.name;
}

// ---------------------------------------------------------------------------
// Inspection of real repositories

// Fails the rename that commits a transaction: the apply stops with the
// transaction pending.
class CommitFailingFileSystem : public rt::FileSystem {
 public:
  int RenameAt(int oldDir, const char* oldName, int newDir, const char* newName) override {
    // Compares the target name by content and lets other renames through to the real file system.
    // The failure is reported as the system call would, with -1 and errno set, so the caller takes
    // its ordinary error path.
    if (std::string_view(newName) == "committed") {
      errno = EIO;
      return -1;
    }
    return rt::FileSystem::RenameAt(oldDir, oldName, newDir, newName);
  }
};

class InspectionTest : public ::testing::Test {
 public:
  void SetUp() override {
    // mkdtemp writes the generated name over the X characters, so the pattern has to be a writable
    // array and not a string literal.
    char pattern[] = "/tmp/corvane-status-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
  }
  void TearDown() override { fs::remove_all(root); }

  // Builds a request from the example in the input guide, so these tests also fail if the
  // documented example stops being accepted.
  json::Value request() {
    const std::string guide = am::InputGuide(cliexec::Renderer{});
    const size_t open = guide.find("```json\n");
    const size_t close = guide.find("  ```\n", open);
    // The opening marker "```json" with its line feed is 8 bytes long. With the marker at offset
    // 100 and the closing fence at 300, the JSON starts at 108 and is 300 - 100 - 8 = 192 bytes.
    // The search for the closing fence starts at the opening one, so an earlier fence in the guide
    // is not taken.
    json::Value r = admission::DecodeJSONBytes(guide.substr(open + 8, close - open - 8), 1 << 20);
    // Replaces the plan of the example with one built from a scan of this test's root, because the
    // plan has to describe the repository it will be applied to. The scan sees the root as it is
    // now, so a test must put its files in place before calling this.
    r.AsObject()["sourcePlan"] =
        adoptionplan::Build("fresh", repositoryinventory::Scan({}, root.string()), "").JSONValue();
    return r;
  }

  // Materializes the input guide's project below the root; returns the receipt state.
  std::string adopt(rt::FileSystem* fileSystem = nullptr) {
    const json::Value r = request();
    rt::Context ctx;
    // The plan is computed first and its transaction id and desired state id are handed to Apply
    // with the same request, which ties the apply to exactly the planned change.
    const am::Plan plan = am::BuildPlan(ctx, r, root.string());
    // The replacement is set after planning, so an injected failure can strike during the apply
    // alone. The pointer is borrowed, and the object has to live until this call returns.
    ctx.fileSystem = fileSystem;
    return am::Apply(ctx, r, root.string(), plan.Transaction.TransactionID, plan.Transaction.DesiredStateID)
        .second.State;
  }

  am::Manifest manifest() {
    return am::AdmitManifest(admission::DecodeJSONBytes(readFile(root / am::ManifestPath), 1 << 20));
  }
  // Returns a reference into m, so m must outlive the result. Callers that pass a temporary
  // manifest copy the path within the same statement.
  const am::Route& route(const am::Manifest& m, std::string_view kind) {
    for (const am::Route& r : m.Routes) {
      if (r.ArtifactKind == kind) return r;
    }
    // Not an errors::Error, so message() does not swallow it and a wrong kind in a test cannot
    // pass for an expected failure.
    throw std::runtime_error("no route");
  }
  // Rewrites the manifest after `change` with its identity recomputed.
  void rewriteManifest(const std::function<void(am::Manifest&)>& change) {
    am::Manifest m = manifest();
    change(m);
    // A change may give a route another path and so another place in the order, as with the move
    // to "moved/requirements.v2.json". Sorting comes before the id is computed because the id
    // covers the routes in the order they are written.
    std::sort(m.Routes.begin(), m.Routes.end(), [](const am::Route& a, const am::Route& b) { return a.Path < b.Path; });
    // Without a new id the manifest itself would be at odds with its content, and the inspection
    // would stop there and never reach the records a case wants to test.
    m.ManifestID = digest::StableJSONSHA256Ref(m.identityValue());
    writeFile(root / am::ManifestPath, stablejson::Marshal(m.JSONValue()));
  }

  Status inspect() {
    const Inspection i = InspectProject(rt::Context{}, root.string());
    expectReadmitted(i.Status);
    // The admitted project is handed out exactly when the closure was admitted, and that is the
    // one situation that gives verification_required. In the other states the pointer must be
    // null, so callers can test it in place of the state.
    EXPECT_EQ(i.Project != nullptr, i.Status.ProjectState == ProjectState::verification_required);
    return i.Status;
  }

  fs::path root;
};

// Produces the states from real files, where the evaluation table above built them by hand. The
// cases follow the order of the look: control folder, manifest, single records, then the relations
// between records.
TEST_F(InspectionTest, FiveStatesAndEightCodes) {
  struct Case {
    std::string name;
    std::function<void(InspectionTest&)> prepare;
    ProjectState state;
    std::vector<std::string> codes;
  };
  const std::vector<Case> cases = {
      {"empty repository", [](InspectionTest&) {}, ProjectState::uninitialized, {"project_manifest_missing"}},
      {"adopted", [](InspectionTest& t) { ASSERT_EQ(t.adopt(), "passed"); }, ProjectState::verification_required, {}},
      {"pending transaction",
       [](InspectionTest& t) {
         // The file system may be a local here because adopt uses it during the call and keeps no
         // pointer afterwards.
         CommitFailingFileSystem failing;
         ASSERT_EQ(t.adopt(&failing), "recovery_required");
       },
       ProjectState::recovery_required,
       {"transaction_recovery_required"}},
      {"control folder holds a stray file",
       [](InspectionTest& t) {
         ASSERT_EQ(t.adopt(), "passed");
         // The project itself is complete and valid. The result is still blocked with the control
         // issue alone, because the control state is judged first and project files are not
         // consulted once it is invalid.
         writeFile(t.root / ".corvane/transactions/stray", "x");
       },
       ProjectState::blocked,
       {"transaction_control_invalid"}},
      {"manifest not JSON",
       [](InspectionTest& t) {
         ASSERT_EQ(t.adopt(), "passed");
         writeFile(t.root / am::ManifestPath, "{");
       },
       ProjectState::blocked,
       {"project_manifest_invalid"}},
      {"record missing and record edited",
       [](InspectionTest& t) {
         ASSERT_EQ(t.adopt(), "passed");
         const am::Manifest m = t.manifest();
         // The manifest is left alone, so one route now leads nowhere and another leads to bytes
         // with a different digest. Both count as stale; the edited content is not judged, as its
         // digest is already wrong.
         fs::remove(t.root / t.route(m, "requirement_proof_binding").Path);
         writeFile(t.root / t.route(m, "test_evidence_inventory").Path, "{}\n");
       },
       ProjectState::stale,
       {"project_record_digest_mismatch", "project_record_missing"}},
      {"record routed with its digest but not admissible",
       [](InspectionTest& t) {
         ASSERT_EQ(t.adopt(), "passed");
         t.rewriteManifest([&](am::Manifest& m) {
           for (am::Route& r : m.Routes) {
             if (r.ArtifactKind != "test_evidence_inventory") continue;
             // The file gets content that is valid JSON but no inventory, and the route gets the
             // digest of precisely those bytes. The digest check then passes, and the refusal has
             // to come from admitting the content. Without the new digest this would be the stale
             // case above.
             writeFile(t.root / r.Path, "{}\n");
             r.ArtifactID = digest::SHA256BytesRef("{}\n");
           }
         });
       },
       ProjectState::blocked,
       {"project_record_invalid"}},
      {"records admitted, source moved away from its package",
       [](InspectionTest& t) {
         ASSERT_EQ(t.adopt(), "passed");
         t.rewriteManifest([&](am::Manifest& m) {
           for (am::Route& r : m.Routes) {
             if (r.ArtifactKind != "requirement_source") continue;
             fs::create_directories(t.root / "moved");
             // Moves the file without touching its bytes, so its digest still matches the route
             // and the record is admitted on its own. What no longer fits is the place of the
             // source relative to its package, and that shows when the records are checked
             // together.
             fs::rename(t.root / r.Path, t.root / "moved/requirements.v2.json");
             r.Path = "moved/requirements.v2.json";
           }
         });
       },
       ProjectState::blocked,
       {"project_cross_record_closure_invalid"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the root but keeps its path, so each case starts from nothing, the control folder
    // included.
    fs::remove_all(root);
    fs::create_directories(root);
    // An ASSERT inside prepare leaves just that function. The inspection below still runs after a
    // failed preparation, so the first failure reported for a case is the one to read.
    c.prepare(*this);
    const Status status = inspect();
    // Compares the texts of the states and not the enum values, so a failure prints readable
    // names.
    EXPECT_EQ(ProjectStateText(status.ProjectState), ProjectStateText(c.state));
    EXPECT_EQ(status.IssueCodes, c.codes);
    // Inspecting again sees the same snapshot.
    EXPECT_EQ(Inspect(rt::Context{}, root.string()), status);
  }
}

TEST_F(InspectionTest, ManifestObservations) {
  // A manifest behind a symbolic link, or above 1 MiB, is invalid without a
  // digest; valid JSON that is no manifest is invalid with its digest.
  struct Case {
    std::string name;
    std::function<void()> prepare;
    bool digest;
  };
  const std::vector<Case> cases = {
      {"symlink",
       [&] {
         // The link's target is a regular file with valid JSON inside the same root, so the link
         // itself is the reason for the refusal. The folder is created separately because
         // create_symlink does not make parents.
         writeFile(root / "elsewhere.json", "{}");
         fs::create_directories(root / "tessal");
         fs::create_symlink(root / "elsewhere.json", root / am::ManifestPath);
       },
       false},
      {"too large", [&] { writeFile(root / am::ManifestPath, std::string(MaximumFileBytes + 1, ' ')); }, false},
      {"not a manifest", [&] { writeFile(root / am::ManifestPath, "{\"schemaVersion\": 1}\n"); }, true},
  };
  for (const Case& c : cases) {
    fs::remove_all(root);
    fs::create_directories(root);
    c.prepare();
    const Inspection i = InspectProject(rt::Context{}, root.string());
    EXPECT_EQ(i.Status.IssueCodes, std::vector<std::string>{"project_manifest_invalid"}) << c.name;
    // The content digest tells two kinds of invalid apart: bytes that were not taken in have none,
    // and bytes that were read but refused keep theirs. The issue code is the same for both.
    EXPECT_EQ(i.ManifestContentDigest.empty(), !c.digest) << c.name;
    if (c.digest) {
      EXPECT_EQ(i.ManifestContentDigest, digest::SHA256BytesRef(readFile(root / am::ManifestPath)));
    }
  }
}

TEST_F(InspectionTest, SnapshotIdFollowsTheBytes) {
  ASSERT_EQ(adopt(), "passed");
  const Status first = inspect();
  EXPECT_EQ(inspect().SnapshotID, first.SnapshotID);
  const std::string path = route(manifest(), "test_evidence_inventory").Path;
  // A trailing space leaves the JSON value the same, but digests are taken over raw bytes, so the
  // record no longer matches its route.
  writeFile(root / path, readFile(root / path) + " ");
  const Status changed = inspect();
  EXPECT_NE(changed.SnapshotID, first.SnapshotID);
  EXPECT_EQ(changed.IssueCodes, std::vector<std::string>{"project_record_digest_mismatch"});
}

TEST_F(InspectionTest, RecoverableStateOpensNoProjectFile) {
  CommitFailingFileSystem failing;
  ASSERT_EQ(adopt(&failing), "recovery_required");
  std::vector<std::string> opened;
  // Works on a copy, so replacing the reader does not affect other tests that use the defaults.
  inspectionDependencies deps = defaultInspectionDependencies;
  // Notes the path and then calls the real reader, so an unexpected read would show in the list
  // without changing the outcome.
  deps.readFile = [&](const rt::Context& ctx, rt::InspectionLease& lease, std::string_view path, readBudget& budget) {
    opened.emplace_back(path);
    return readProjectFile(ctx, lease, path, budget);
  };
  const Status s = inspectProjectWithDependencies(rt::Context{}, root.string(), deps).Status;
  // While a transaction is pending, project files may be half written, so none may be opened, not
  // even the manifest. The status still names the transaction through its context.
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(s.NextAction.ContextRef.empty());
  EXPECT_EQ(s.NextAction.ActionClass, "choose_recovery");
}

TEST_F(InspectionTest, HeldTransactionLockFailsBusy) {
  ASSERT_EQ(adopt(), "passed");
  const int fd = ::open((root / ".corvane/transactions").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // A flock lock belongs to the open file description, so this descriptor conflicts with the one
  // the inspection opens even though both are in one process. LOCK_NB makes the test fail at once
  // if the lock is already taken, where a blocking call could hang.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(message([&] { Inspect(rt::Context{}, root.string()); }), "repository transaction is busy");
  ::close(fd);
  EXPECT_EQ(Inspect(rt::Context{}, root.string()).ProjectState, ProjectState::verification_required);
}

// The attempt loop and the before/after checks, through replaced operations.
TEST_F(InspectionTest, ChangeDetectionThroughDependencies) {
  ASSERT_EQ(adopt(), "passed");
  const std::string inventory = route(manifest(), "test_evidence_inventory").Path;
  // The inventory reads as `changed(bytes)` in the first attempt's second
  // pass and as it was before and after.
  auto rewrittenForTheSecondPass = [&](std::function<std::string(std::string)> changed) {
    // The function is captured by copy because it is a parameter of a call that will have returned
    // by the time the reader runs.
    return [&, changed](inspectionDependencies& d, int& attempt) {
      // std::function copies what it holds, so the counter is shared through a pointer. With a
      // plain captured integer each copy would count by itself.
      auto reads = std::make_shared<int>(0);
      d.readFile = [&, reads, changed](const rt::Context& ctx, rt::InspectionLease& lease, std::string_view path,
                                       readBudget& budget) {
        // Counts reads of the inventory only, because the path is tested first. The first attempt
        // makes reads 1 (collection) and 2 (verification), and read 2 sees the changed bytes. The
        // second attempt makes reads 3 and 4, which both see the original, so it succeeds.
        if (path == inventory && ++*reads == 2 && attempt == 0) {
          const std::string bytes = readFile(root / inventory);
          writeFile(root / inventory, changed(bytes));
          fileObservation o = readProjectFile(ctx, lease, path, budget);
          // Puts the original bytes back before returning, so the second attempt starts from the
          // repository as it was adopted.
          writeFile(root / inventory, bytes);
          return o;
        }
        return readProjectFile(ctx, lease, path, budget);
      };
    };
  };
  struct Case {
    std::string name;
    // Called with the attempt number (0 or 1) and the pass number of each read
    // (0 collection, 1 verification).
    std::function<void(inspectionDependencies&, int& attempt)> replace;
    std::string error;
    int attempts;
  };
  const std::vector<Case> cases = {
      {"unchanged", [](inspectionDependencies&, int&) {}, "", 1},
      {"rewritten between passes in the first attempt",
       rewrittenForTheSecondPass([](const std::string& bytes) { return bytes + " "; }), "", 2},
      {"rewritten in place with as many bytes between passes in the first attempt",
       rewrittenForTheSecondPass([](std::string bytes) {
         // Swaps the last byte for a different one and keeps the length, so a comparison of sizes
         // cannot notice and the bytes themselves have to be compared. The choice between tab and
         // space makes sure the new byte is never the old one. The input must not be empty.
         bytes.back() = bytes.back() == ' ' ? '\t' : ' ';
         return bytes;
       }),
       "", 2},
      {"changing in both attempts",
       [&](inspectionDependencies& d, int&) {
         auto reads = std::make_shared<int>(0);
         d.readFile = [&, reads](const rt::Context& ctx, rt::InspectionLease& lease, std::string_view path,
                                 readBudget& budget) {
           // Adds a byte before each read of the inventory, so the two passes of an attempt can
           // never agree. After the second attempt the inspection gives up with an error and does
           // not go on trying.
           if (path == inventory) writeFile(root / inventory, readFile(root / inventory) + " ");
           return readProjectFile(ctx, lease, path, budget);
         };
       },
       "project status repository changed during both bounded inspection attempts", 2},
      {"control epoch differs after reading, once",
       [&](inspectionDependencies& d, int& attempt) {
         auto calls = std::make_shared<int>(0);
         d.inspectControl = [&, calls](const rt::Context& ctx, rt::InspectionLease& lease) {
           rt::ControlInspection c = lease.InspectControlState(ctx);
           // An attempt looks at the control state before and after the files. The second look of
           // the first attempt reports another epoch, which counts as a change although no project
           // file moved. The attempt number is tested first, so later attempts get the real epoch.
           if (attempt == 0 && ++*calls == 2) c.EpochID = ref('f');
           return c;
         };
       },
       "", 2},
      {"control state changes in both attempts",
       [&](inspectionDependencies& d, int&) {
         d.inspectControl = [](const rt::Context&, rt::InspectionLease&) -> rt::ControlInspection {
           // This sentinel is the owner's way to say that the control state moved while it was
           // being read. It is treated like a change of a file and gets one more attempt, unlike
           // an ordinary error.
           throw errors::SentinelError(rt::ErrControlStateChanged);
         };
       },
       "project status repository changed during both bounded inspection attempts", 2},
      {"unsupported control state",
       [&](inspectionDependencies& d, int&) {
         d.inspectControl = [](const rt::Context& ctx, rt::InspectionLease& lease) {
           rt::ControlInspection c = lease.InspectControlState(ctx);
           c.State = static_cast<rt::ControlState>(7);  // none of the owner's states
           return c;
         };
       },
       "repository transaction owner returned an unsupported control state", 1},
      {"closer fails",
       [&](inspectionDependencies& d, int&) {
         d.closeLease = [](rt::InspectionLease& lease) {
           // Releases the real lease before throwing, so the lock is free for the cases that
           // follow.
           lease.Close();
           throw errors::Error("lock release failed");
         };
       },
       "close project status inspection: lock release failed", 1},
      {"closer fails after a change",
       [&](inspectionDependencies& d, int&) {
         // Combines a change, which alone would lead to a second attempt, with a failing close.
         // The close error wins and ends the inspection after one attempt: with the lease in doubt
         // there is no going on.
         d.inspectControl = [](const rt::Context&, rt::InspectionLease&) -> rt::ControlInspection {
           throw errors::SentinelError(rt::ErrControlStateChanged);
         };
         d.closeLease = [](rt::InspectionLease&) { throw errors::Error("lock release failed"); };
       },
       "close project status inspection: lock release failed", 1},
      {"reader missing", [&](inspectionDependencies& d, int&) { d.readFile = nullptr; },
       "project status inspection dependencies are incomplete", 0},
      {"reader error ends at once",
       [&](inspectionDependencies& d, int&) {
         d.readFile = [](const rt::Context&, rt::InspectionLease&, std::string_view, readBudget&) -> fileObservation {
           // A plain error from the reader is not a sign of change, so it is passed on unaltered
           // and no second attempt is made.
           throw errors::Error("read project status record");
         };
       },
       "read project status record", 1},
  };
  for (const Case& c : cases) {
    // Both counters are declared before the replacements are installed, because those hold
    // references to attempt and read it while the inspection runs.
    int attempt = 0, started = 0;
    inspectionDependencies deps = defaultInspectionDependencies;
    c.replace(deps, attempt);
    // Count the attempts by their lease closes.
    leaseCloser closer = deps.closeLease ? deps.closeLease : defaultInspectionDependencies.closeLease;
    if (deps.readFile) {
      deps.closeLease = [&, closer](rt::InspectionLease& lease) {
        // The number rises when a lease is closed, so it is 0 during the whole first attempt and 1
        // during the second. It is counted before the wrapped closer runs, since that one may
        // throw and the attempt must be counted all the same.
        attempt = ++started;
        closer(lease);
      };
    }
    std::string error = message([&] { inspectProjectWithDependencies(rt::Context{}, root.string(), deps); });
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(started, c.attempts) << c.name;
  }
  // Without a closer the default one releases the lease: a second inspection
  // is not refused as busy.
  inspectionDependencies noCloser = defaultInspectionDependencies;
  // An empty closer is replaced by the default one, whereas an empty reader is refused.
  noCloser.closeLease = nullptr;
  const Status first = inspectProjectWithDependencies(rt::Context{}, root.string(), noCloser).Status;
  EXPECT_EQ(Inspect(rt::Context{}, root.string()), first);
}

TEST_F(InspectionTest, CancellationIsReported) {
  ASSERT_EQ(adopt(), "passed");
  rt::Context ctx;
  int checks = 0, cancelAt = 0;
  ctx.cancelled = [&]() -> std::optional<errors::Error> {
    // While cancelAt is 0 the first test ends the condition and checks does not advance. With
    // cancelAt = 1 the next check makes checks 1 and cancels. From then on each check cancels, as
    // a real cancellation does not go away.
    if (cancelAt > 0 && ++checks >= cancelAt) return errors::Error("context canceled");
    return std::nullopt;
  };
  cancelAt = 1;
  EXPECT_EQ(message([&] { Inspect(ctx, root.string()); }),
            "open repository inspection lease cancelled: context canceled");
  // Only the final checks of an attempt see a cancellation after all reads.
  inspectionDependencies deps = defaultInspectionDependencies;
  bool cancel = false;
  deps.inspectControl = [&](const rt::Context& c, rt::InspectionLease& lease) {
    rt::ControlInspection r = lease.InspectControlState(c);
    // The first call, before the files are read, just arms the flag. The second, after the reads,
    // sets cancelAt to checks + 1; checks is still 0 then, so it becomes 1 and the very next check
    // cancels. The real inspection of the control state runs before this line and is therefore not
    // the one that reports it.
    if (cancel) cancelAt = checks + 1;
    cancel = true;
    return r;
  };
  // Clears what the first half of the test left behind. Without this the context would still be
  // cancelled and the opening of the lease would fail before any read.
  checks = 0;
  cancelAt = 0;
  EXPECT_EQ(message([&] { inspectProjectWithDependencies(ctx, root.string(), deps); }),
            "project status inspection cancelled before evaluation: context canceled");
}

// ---------------------------------------------------------------------------
// The bounded read of one file

class ReadTest : public InspectionTest {
 public:
  // Reads one path under a lease of its own and stores what is left of the budget in remaining.
  // When the read throws, remaining keeps its former value, so callers must not look at it after
  // an error.
  fileObservation read(std::string_view path, int64_t budget = MaximumAggregateBytes) {
    rt::InspectionLease lease = rt::OpenInspectionLease(rt::Context{}, root.string());
    readBudget b{budget};
    fileObservation o = readProjectFile(rt::Context{}, lease, path, b);
    remaining = b.remaining;
    lease.Close();
    return o;
  }
  int64_t remaining = 0;
};

TEST_F(ReadTest, RoutedEntries) {
  writeFile(root / "a/file.json", "12345");
  writeFile(root / "a/target.json", "x");
  // The target exists beside the link, so following it would succeed. An invalid result therefore
  // shows that links are refused and not that the target was absent.
  fs::create_symlink("target.json", root / "a/link.json");
  fs::create_directories(root / "a/dir.json");
  // Opening a pipe for reading normally blocks until a writer appears, so a reader that opened it
  // carelessly would hang this test.
  ASSERT_EQ(::mkfifo((root / "a/fifo.json").c_str(), 0644), 0);
  // Creating a device node needs privileges that a test run often lacks. The outcome is remembered
  // and the device case is added only where the call worked.
  const bool device = ::mknod((root / "a/null.json").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
  writeFile(root / "a/setuid.json", "x");
  fs::permissions(root / "a/setuid.json", fs::perms::set_uid, fs::perm_options::add);
  writeFile(root / "a/sticky.json", "x");
  fs::permissions(root / "a/sticky.json", fs::perms::sticky_bit, fs::perm_options::add);

  struct Case {
    std::string path;
    int64_t budget;
    fileState state;
    std::string error;
    int64_t remaining;
  };
  // The budget drops by the size of a file that was read, as in 100 - 5 = 95, and is untouched for
  // an entry that was not. Absent entries and absent folders are both missing, while a name that
  // differs in case is invalid, not missing. In the rows with an error the state and the remaining
  // budget are placeholders that the loop does not check.
  std::vector<Case> cases = {
      {"a/file.json", 100, fileState::read, "", 95},
      {"a/file.json", 5, fileState::read, "", 0},  // a size equal to the budget is read
      {"a/file.json", 4, fileState::invalid, "", 4},
      {"a/absent.json", 100, fileState::missing, "", 100},
      {"b/absent.json", 100, fileState::missing, "", 100},
      {"a/link.json", 100, fileState::invalid, "", 100},
      {"a/dir.json", 100, fileState::invalid, "", 100},
      {"a/fifo.json", 100, fileState::invalid, "", 100},
      {"A/file.json", 100, fileState::invalid, "", 100},  // another spelling of the same entry
      {"a/setuid.json", 100, fileState::missing, "inspect project status record", 0},
      {"a/sticky.json", 100, fileState::missing, "inspect project status record", 0},
  };
  if (device) cases.push_back({"a/null.json", 100, fileState::invalid, "", 100});
  for (const Case& c : cases) {
    fileObservation o;
    EXPECT_EQ(message([&] { o = read(c.path, c.budget); }), c.error) << c.path;
    if (!c.error.empty()) continue;
    EXPECT_EQ(o.state, c.state) << c.path;
    EXPECT_EQ(remaining, c.remaining) << c.path;
    if (c.state == fileState::read) {
      EXPECT_EQ(o.content, "12345");
      EXPECT_EQ(o.digest, digest::SHA256BytesRef("12345"));
    } else {
      EXPECT_TRUE(o.digest.empty()) << c.path;
    }
  }
  // Within 1 MiB but above what the pass has left, and above 1 MiB.
  writeFile(root / "big.json", std::string(MaximumFileBytes, 'x'));
  // A file of exactly 1048576 bytes is at the limit and is read with the full budget. With a
  // budget one byte smaller the same file is invalid, and with one byte more in the file it is
  // invalid although the budget of 8388608 would cover it.
  EXPECT_EQ(read("big.json").state, fileState::read);
  EXPECT_EQ(read("big.json", MaximumFileBytes - 1).state, fileState::invalid);
  writeFile(root / "big.json", std::string(MaximumFileBytes + 1, 'x'));
  EXPECT_EQ(read("big.json").state, fileState::invalid);
}

// The verification pass hands the reader what the first pass read: only bytes
// equal to those may skip hashing, so every other re-read has its own digest.
TEST_F(ReadTest, RereadAgainstTheFirstRead) {
  // Text made of the running numbers "0,1,2," and so on, so that its parts differ from one another
  // and pieces that were mixed up or repeated would change the digest. The loop stops at exactly
  // 200000 bytes, more than three times 65536, so a read in pieces of that size needs several
  // rounds.
  std::string large;
  for (int i = 0; large.size() < 200000; ++i) large += std::to_string(i) + ",";
  struct Case {
    std::string name;
    fileObservation previous;
    std::string bytes;  // of the file when it is read again
  };
  // Equal content is not enough to reuse the earlier digest. After missing or invalid the previous
  // digest is empty, so an empty file that now exists, or "12345" after invalid, must be hashed
  // anew. "1234" is a prefix of the first read, so the length must agree as well. In the large
  // case the change at offset 140000 lies beyond 2 * 65536 = 131072, after two pieces that were
  // equal.
  const std::vector<Case> cases = {
      {"same bytes", {"12345", digest::SHA256BytesRef("12345"), fileState::read}, "12345"},
      {"as many other bytes", {"12345", digest::SHA256BytesRef("12345"), fileState::read}, "12346"},
      {"longer", {"12345", digest::SHA256BytesRef("12345"), fileState::read}, "123456"},
      {"empty after missing", {"", "", fileState::missing}, ""},
      {"empty after invalid", {"", "", fileState::invalid}, ""},
      {"read after invalid", {"12345", "", fileState::invalid}, "12345"},
      {"shorter", {"12345", digest::SHA256BytesRef("12345"), fileState::read}, "1234"},
      {"empty after read", {"12345", digest::SHA256BytesRef("12345"), fileState::read}, ""},
      // Files of several of the pieces the verification pass reads in: equal,
      // differing only in a later piece or the last byte, and one piece shorter.
      {"large and the same", {large, digest::SHA256BytesRef(large), fileState::read}, large},
      {"large, a later piece differs",
       {large, digest::SHA256BytesRef(large), fileState::read},
       large.substr(0, 140000) + "y" + large.substr(140001)},
      {"large, the last byte differs",
       {large, digest::SHA256BytesRef(large), fileState::read},
       large.substr(0, large.size() - 1) + "y"},
      {"large, a piece shorter", {large, digest::SHA256BytesRef(large), fileState::read}, large.substr(0, 65536 * 2)},
      {"large, longer", {large, digest::SHA256BytesRef(large), fileState::read}, large + "z"},
  };
  for (const Case& c : cases) {
    writeFile(root / "a.json", c.bytes);
    rt::InspectionLease lease = rt::OpenInspectionLease(rt::Context{}, root.string());
    readBudget budget;
    // The budget holds a pointer to the earlier observation and does not own it, so the case has
    // to outlive the read.
    budget.previous = &c.previous;
    const fileObservation o = readProjectFile(rt::Context{}, lease, "a.json", budget);
    lease.Close();
    EXPECT_EQ(o.state, fileState::read) << c.name;
    EXPECT_EQ(o.content, c.bytes) << c.name;
    // The expected digest is computed from the bytes now in the file, whichever way the reader got
    // its own. A digest wrongly carried over from the first read fails here.
    EXPECT_EQ(o.digest, digest::SHA256BytesRef(c.bytes)) << c.name;
  }
  // Read in pieces through a shared buffer, as the verification pass reads, a
  // file keeps no content but the same digest, whatever the buffer held.
  std::string scratch = "left over from another file";
  // The buffer is not cleared between cases or rounds. In the second round the small files are
  // read through a buffer that has already served the large ones, so bytes left over past the end
  // of a short file would show up in its digest.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      writeFile(root / "a.json", c.bytes);
      rt::InspectionLease lease = rt::OpenInspectionLease(rt::Context{}, root.string());
      readBudget budget;
      budget.previous = &c.previous;
      budget.scratch = &scratch;
      const fileObservation o = readProjectFile(rt::Context{}, lease, "a.json", budget);
      lease.Close();
      EXPECT_EQ(o.state, fileState::read) << c.name;
      EXPECT_EQ(o.content, "") << c.name;
      EXPECT_EQ(o.digest, digest::SHA256BytesRef(c.bytes)) << c.name;
      // The budget is charged with the size of the file even though no content is kept, so the
      // second pass is held to the same limit as the first.
      EXPECT_EQ(budget.remaining, MaximumAggregateBytes - static_cast<int64_t>(c.bytes.size())) << c.name;
    }
  }
}

// Checks that one read notices a change at two moments, between the size check and the reading and
// between the reading and the second open of the same route. The error is the one that marks a
// changed snapshot, not a plain read failure.
TEST_F(ReadTest, ChangesDuringOneRead) {
  const fs::path file = root / "a/file.json";
  auto append = [&](std::string_view bytes) { std::ofstream(file, std::ios::binary | std::ios::app) << bytes; };
  struct Case {
    std::string name;
    std::function<void()> beforeRead;        // between the size check and the read
    std::function<void()> beforeSecondOpen;  // after the read, before the route is opened again
    std::string error;
  };
  const std::vector<Case> cases = {
      {"unchanged", [] {}, [] {}, ""},
      {"grows during the read", [&] { append("6"); }, [] {}, "project status snapshot changed during inspection"},
      {"shrinks during the read", [&] { fs::resize_file(file, 2); }, [] {},
       "project status snapshot changed during inspection"},
      {"grows after the read", [] {}, [&] { append("6"); }, "project status snapshot changed during inspection"},
      {"routed to another file before the second open", [] {},
       [&] {
         // The new file has the same five bytes and is renamed over the old one, so neither the
         // size nor the content differs. The route has to be compared by the file it leads to.
         writeFile(root / "a/other.json", "12345");
         fs::rename(root / "a/other.json", file);
       },
       "project status snapshot changed during inspection"},
      {"removed before the second open", [] {}, [&] { fs::remove(file); },
       "project status snapshot changed during inspection"},
      {"a symbolic link before the second open", [] {},
       [&] {
         // The link leads to a file with the same content, so once more the bytes cannot give the
         // change away; the entry must be refused because it is no longer a regular file.
         fs::remove(file);
         fs::create_symlink("target.json", file);
       },
       "project status snapshot changed during inspection"},
  };
  // Each case also as the verification pass reads, in pieces through a buffer.
  for (const bool pieces : {false, true}) {
    for (const Case& c : cases) {
      // The cases grow, replace or remove these files, so the folder is built again for each one,
      // in both ways of reading.
      fs::remove_all(root / "a");
      writeFile(file, "12345");
      writeFile(root / "a/target.json", "12345");
      // Stands in for the opener so that the hook runs right before the second open, when the
      // first descriptor has already been read. Both opens still go through the lease's own exact
      // check.
      const routeOpener open = [&](rt::InspectionLease& l, std::string_view p, bool second) {
        if (second) c.beforeSecondOpen();
        return l.OpenExactRegularFile(p);
      };
      rt::InspectionLease lease = rt::OpenInspectionLease(rt::Context{}, root.string());
      const fileObservation first{"12345", digest::SHA256BytesRef("12345"), fileState::read};
      std::string scratch;
      readBudget budget;
      // With an earlier observation and a buffer the reader works in pieces, as the verification
      // pass does. Without them it takes the whole content. Both ways must notice the same
      // changes.
      if (pieces) {
        budget.previous = &first;
        budget.scratch = &scratch;
      }
      EXPECT_EQ(message([&] { readProjectFileWith(rt::Context{}, lease, "a/file.json", budget, open, c.beforeRead); }),
                c.error)
          << c.name << (pieces ? " (in pieces)" : "");
      // A successful read costs 5 bytes, 8388608 - 5 = 8388603. A read that ended in an error
      // leaves the budget as it was.
      EXPECT_EQ(budget.remaining, MaximumAggregateBytes - (c.error.empty() ? 5 : 0)) << c.name;
    }
  }
}

TEST_F(ReadTest, CancelledBeforeOpening) {
  writeFile(root / "a.json", "x");
  // The lease is opened with a context that is not cancelled, because opening checks for
  // cancellation too and would fail first with its own message. The file is readable, so the
  // cancellation is the one thing that can stop the read, and its text arrives without a prefix.
  rt::InspectionLease lease = rt::OpenInspectionLease(rt::Context{}, root.string());
  rt::Context ctx;
  ctx.cancelled = []() -> std::optional<errors::Error> { return errors::Error("context canceled"); };
  readBudget b;
  EXPECT_EQ(message([&] { readProjectFile(ctx, lease, "a.json", b); }), "context canceled");
}

}  // namespace
}  // namespace corvane::projectstatus
