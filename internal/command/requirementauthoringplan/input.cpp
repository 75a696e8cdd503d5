// Admission of the authoring input: its closed vocabularies and the field
// rules applied after the structural shape.
#include <algorithm>
#include <set>

#include "internal/command/requirementauthoringplan/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::requirementauthoringplan {

// Turns one JSON document into an `input`, throwing at the first rule that fails. `admitInput`
// checks the document's shape first, then evaluates the two requirement sources, moving them out
// of the document. References come next, because their ids form the set against which
// `admitUpdate` checks the source references of each update row. The word lists defined here are
// the vocabularies for the enum members, and internal.h declares them for other units.
const referenceRole referenceRoles[6] = {
    {"clarification_answer", "explicit product intent or an owner answer; preserve unresolved assumptions"},
    {"code_summary", "bounded code observations; baseline and audit trust decisions remain separate"},
    {"design_doc", "design documents or external specifications used as design input, not imported authority"},
    {"implementation_plan", "implementation-plan proposals, not evidence that behavior exists"},
    {"pr_facts", "bounded pull-request observations, not merge approval"},
    {"test_summary",
     "test-source observations or test-coverage observations; distinguish which in summary and nonClaims"},
};

const std::vector<std::string> modes = {"pull_request_design", "retrospective_baseline"};
// Built from `referenceRoles`, so a kind added to that table is accepted in `admitRef` without a
// second edit. The array size 6 stands both here and in the header and has to change with the
// table.
const std::vector<std::string> referenceKinds = [] {
  std::vector<std::string> kinds;
  for (const referenceRole& role : referenceRoles) kinds.emplace_back(role.kind);
  return kinds;
}();
const std::vector<std::string> operations = {"add", "deprecate", "modify", "supersede"};
const std::vector<std::string> obligationKinds = {"native_witness", "overview_claim", "proof_binding", "receipt",
                                                  "test_inventory"};

namespace {

constexpr const char* kInputContext = "requirement authoring plan input";

// Upper-case A to F is refused, so one digest has a single accepted spelling.
bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Returns the path when it is a safe repository path outside ".git" (the
// comparison is exact: ".gitignore", ".github/x" and ".GIT/x" pass).
std::string repoPath(const json::Value& raw, std::string_view context) {
  // Called for its check alone; the path that is returned comes from `SafeRepoRelativePath` on the
  // next line.
  admit::NonEmptyPathText(raw, context);
  std::string path = admit::SafeRepoRelativePath(raw.AsString(), context);
  if (path == ".git" || path.starts_with(".git/")) errors::Fail("%s must not target repository metadata", {context});
  return path;
}

// Returns no digest for a missing or null value, else "sha256:" and 64
// lower-case hexadecimal digits.
std::optional<std::string> optionalDigest(const json::Value& raw, std::string_view context) {
  if (raw.IsNull()) return std::nullopt;
  std::string text = admit::NonEmptyText(raw, context);
  // 71 is the 7 characters of "sha256:" plus 64 digits. The length test has to stay first: it
  // stops the evaluation for a shorter text, for which `begin() + 7` could lie past the end.
  bool ok = text.size() == 71 && text.starts_with("sha256:") && std::all_of(text.begin() + 7, text.end(), isLowerHex);
  if (!ok) errors::Fail("%s must be sha256:<64 lowercase hex>", {context});
  return text;
}

// Members are admitted one after another and the first bad one throws, so the order of these
// statements decides which error is reported when several members are wrong.
authoringRef admitRef(const json::Object& in) {
  authoringRef ref;
  ref.RefID = admit::RuleID(admit::Member(in, "refId"), "requirement authoring plan authoringRef.refId");
  ref.Kind = admit::Enum(admit::Member(in, "kind"), referenceKinds, "requirement authoring plan authoringRef.kind");
  ref.Path = repoPath(admit::Member(in, "path"), "requirement authoring plan authoringRef.path");
  ref.Summary = admit::NonEmptyText(admit::Member(in, "summary"), "requirement authoring plan authoringRef.summary");
  // The one member of a reference that may be null; `Digest` then stays empty and the plan shows
  // null for it.
  ref.Digest = optionalDigest(admit::Member(in, "digest"), "requirement authoring plan authoringRef.digest");
  ref.NonClaims = admit::PreserveSortedTextArray(admit::Member(in, "nonClaims"),
                                                 "requirement authoring plan authoringRef.nonClaims", true);
  return ref;
}

proofObligation admitObligation(const json::Object& in) {
  proofObligation o;
  o.ObligationID =
      admit::RuleID(admit::Member(in, "obligationId"), "requirement authoring plan proofObligation.obligationId");
  o.Kind = admit::Enum(admit::Member(in, "kind"), obligationKinds, "requirement authoring plan proofObligation.kind");
  o.OwnerID = admit::RuleID(admit::Member(in, "ownerId"), "requirement authoring plan proofObligation.ownerId");
  o.Description =
      admit::NonEmptyText(admit::Member(in, "description"), "requirement authoring plan proofObligation.description");
  o.Blocking = admit::Bool(admit::Member(in, "blocking"), "requirement authoring plan proofObligation.blocking");
  o.EvidenceRefs = admit::PreserveSortedPathArray(admit::Member(in, "evidenceRefs"),
                                                  "requirement authoring plan proofObligation.evidenceRefs", true);
  return o;
}

// `refIDs` holds the ids of the references already admitted, so the references have to be
// processed before the first update row. `CandidateRequirement` is not set here and stays null.
candidateUpdate admitUpdate(const json::Object& in, const std::set<std::string, std::less<>>& refIDs) {
  candidateUpdate u;
  u.CandidateID = admit::RuleID(admit::Member(in, "candidateId"), "requirement authoring plan candidateId");
  u.RequirementID = requirementsourceadmission::AdmitRequirementID(admit::Member(in, "requirementId"),
                                                                   "requirement authoring plan requirementId");
  u.Operation = admit::Enum(admit::Member(in, "operation"), operations, "requirement authoring plan operation");
  u.SourceRefIDs = admit::PreserveSortedTextArray(admit::Member(in, "sourceRefIds"),
                                                  "requirement authoring plan sourceRefIds", true);
  // The index in the message counts from zero: if the second entry is the first unknown one, the
  // error names `sourceRefIds[1]`.
  for (size_t i = 0; i < u.SourceRefIDs.size(); ++i)
    if (!refIDs.contains(u.SourceRefIDs[i]))
      errors::Fail("requirement authoring plan sourceRefIds[%d] references unknown authoring ref",
                   {static_cast<int64_t>(i)});
  u.Rationale = admit::NonEmptyText(admit::Member(in, "rationale"), "requirement authoring plan rationale");
  u.OwnerQuestions = admit::PreserveSortedTextArray(admit::Member(in, "ownerQuestions"),
                                                    "requirement authoring plan ownerQuestions", true);
  // Gathered beside the obligations because the check after the loop looks at the ids as one list.
  // The list is local to this update, so obligation ids are not compared between different
  // updates.
  std::vector<std::string> obligationIDs;
  for (const json::Value& item : admit::Member(in, "declaredProofObligations").AsList()) {
    u.ProofObligations.push_back(admitObligation(item.AsObject()));
    obligationIDs.push_back(u.ProofObligations.back().ObligationID);
  }
  admit::PreserveSortedText(obligationIDs, "requirement authoring plan proof obligation ids", true);
  return u;
}

}  // namespace

input admitInput(json::Value raw) {
  // The shape refuses every member it does not declare, so the caller's
  // document is what its admitted copy would be, and is read in place.
  authoringInputShape().Check(raw, kInputContext);
  // Not const, because the two sources are moved out of the document below. Those two members must
  // not be read again after their move.
  json::Object& doc = raw.AsObject();

  input in;
  in.AuthoringPlanID = admit::RuleID(doc.at("authoringPlanId"), "requirement authoring plan authoringPlanId");
  in.Mode = admit::Enum(doc.at("mode"), modes, "requirement authoring plan mode");

  // Each source's texts move into its model and its document is let go. Their
  // reports' non-claims are not part of the plan, and are not built.
  requirementsourceadmission::Result current =
      requirementsourceadmission::EvaluateWithoutNonClaims(std::move(doc.at("currentRequirementSource")));
  // A refused current source ends the run here, so later code can read its id and paths without
  // testing `ExitCode`.
  if (current.ExitCode != 0)
    errors::Fail("requirement authoring plan currentRequirementSource must pass requirement-source-admission");
  // Unlike the current source, a refused candidate does not throw. Its result is kept with a
  // nonzero `ExitCode`, and `buildOutput` turns that into a failed plan that can still be
  // reported.
  in.CandidateRequirementResult =
      requirementsourceadmission::EvaluateWithoutNonClaims(std::move(doc.at("candidateRequirementSource")));

  // Filled in document order, then used twice: for the check of the ids as a list and for the
  // lookup set given to `admitUpdate`.
  std::vector<std::string> refIDs;
  for (const json::Value& item : doc.at("authoringRefs").AsList()) {
    in.AuthoringRefs.push_back(admitRef(item.AsObject()));
    refIDs.push_back(in.AuthoringRefs.back().RefID);
  }
  admit::PreserveSortedText(refIDs, "requirement authoring plan authoringRef ids", true);

  const std::set<std::string, std::less<>> refSet(refIDs.begin(), refIDs.end());
  // Both lists run parallel to the update rows. Each passes its own check after the loop, so an
  // arrangement of rows that suits the candidate ids can still be refused for the requirement ids.
  std::vector<std::string> candidateIDs, requirementIDs;
  for (const json::Value& item : doc.at("candidateUpdates").AsList()) {
    in.CandidateUpdates.push_back(admitUpdate(item.AsObject(), refSet));
    candidateIDs.push_back(in.CandidateUpdates.back().CandidateID);
    requirementIDs.push_back(in.CandidateUpdates.back().RequirementID);
  }
  admit::PreserveSortedText(candidateIDs, "requirement authoring plan candidate ids", true);
  admit::PreserveSortedText(requirementIDs, "requirement authoring plan candidate requirement ids", true);

  in.NonClaims = admit::PreserveSortedTextArray(doc.at("nonClaims"), "requirement authoring plan nonClaims", true);
  // `current` is spent after this move; nothing below reads it.
  in.CurrentRequirementResult = std::move(current);
  return in;
}

}  // namespace corvane::requirementauthoringplan
