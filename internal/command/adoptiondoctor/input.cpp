// Admission of the doctor's input document.
#include "internal/command/adoptiondoctor/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/adoptionmode/adoptionmode.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::adoptiondoctor {
namespace {

using admit::Member;

// Turns the doctor's JSON document into an Input record and throws at the first rule it breaks.
// admitDocument drives the work: it checks the outer object, reads the scalar members, then hands
// each section to its own reader. The readers walk their arrays in document order and give each
// element a context string with its index, so an error names the element at fault. The order of
// the reads therefore decides which error a document with several faults reports. admitDocument
// takes one list out of the document it is given, and admitInput shields a const caller from that
// by working on a copy.
const json::List& requiredArray(const json::Value& raw, const char* message) {
  if (!raw.IsList()) throw errors::Error(message);
  return raw.AsList();
}

// Returns a reference into the caller's document, so the result lives no longer than `raw`. The
// return line relies on errors::Fail not coming back.
const json::Object& elementObject(const json::Value& raw, const std::string& context) {
  if (!raw.IsObject()) errors::Fail("%s must be an object", {context});
  return raw.AsObject();
}

// The index is zero-based: indexed("ownerRoutes", 2) gives "adoption doctor ownerRoutes[2]", to
// which the readers append a member name.
std::string indexed(std::string_view list, size_t i) { return errors::Format("adoption doctor %s[%d]", {list, i}); }

// Each optional list member reads an absent or null value as the empty list.
const json::Value& opt(const json::Object& o, std::string_view key) { return optional(o, key, emptyList()); }

// The array itself is required: null or an absent member is not a list, so requiredArray throws.
// Within an element only routeId and owner are read without a default; the lists go through opt
// and may be left out.
std::vector<ownerRoute> ownerRoutes(const json::Value& raw) {
  const json::List& list = requiredArray(raw, "adoption doctor ownerRoutes must be an array");
  std::vector<ownerRoute> out;
  std::vector<std::string> ids;
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string c = indexed("ownerRoutes", i);
    const json::Object& o = elementObject(list[i], c);
    // The keys are checked before any member is read. A new member has to be added to this list as
    // well as to the reads below.
    admit::KnownKeys(o,
                     {"commands", "nativeWitnessRefs", "nonClaims", "owner", "proofBindingPaths", "routeId",
                      "specPaths", "touchedRuleIds"},
                     c);
    ownerRoute r;
    r.RouteID = admit::RuleID(Member(o, "routeId"), c + " routeId");
    r.Owner = admit::NonEmptyText(Member(o, "owner"), c + " owner");
    r.SpecPaths = sortedPaths(opt(o, "specPaths"), c + " specPaths");
    r.ProofBindingPaths = sortedPaths(opt(o, "proofBindingPaths"), c + " proofBindingPaths");
    r.NativeWitnessRefs = sortedPaths(opt(o, "nativeWitnessRefs"), c + " nativeWitnessRefs");
    r.Commands = displayCommands(opt(o, "commands"), c + " commands");
    r.TouchedRuleIDs = sortedRuleIDs(opt(o, "touchedRuleIds"), c + " touchedRuleIds");
    // The last argument is allowEmpty, so a route may come without non-claims; the document's own
    // nonClaims list passes false.
    r.NonClaims = sortedTextList(opt(o, "nonClaims"), c + " nonClaims", true);
    // The id is copied before the record is moved into `out`; in the other order this would read a
    // moved-from string.
    ids.push_back(r.RouteID);
    out.push_back(std::move(r));
  }
  // The result is dropped, so the call matters only for what it rejects. The routes stay in the
  // order of the document.
  admit::PreserveSortedText(ids, "adoption doctor owner route ids", true);
  return out;
}

// Reads one element; the check across all boundary ids is left to modernizationCandidates, which
// sees the whole list.
candidateBoundary candidateFromAny(const json::Value& raw, size_t i) {
  const std::string c = indexed("candidateBoundaries", i);
  const json::Object& o = elementObject(raw, c);
  admit::KnownKeys(o,
                   {"admissionState", "affectedPaths", "blockedPreconditions", "boundaryId", "candidateOwner",
                    "contractWitnessRefs", "nativeWitnessRefs", "nonClaims", "observedFacts", "ownerQuestions",
                    "proofBindingRefs", "requirementRefs", "uncertainties"},
                   c);
  candidateBoundary b;
  b.BoundaryID = admit::RuleID(Member(o, "boundaryId"), c + " boundaryId");
  b.CandidateOwner = admit::NonEmptyText(Member(o, "candidateOwner"), c + " candidateOwner");
  b.AdmissionState = admit::Enum(Member(o, "admissionState"), admissionStates, c + " admissionState");
  b.AffectedPaths = sortedPaths(opt(o, "affectedPaths"), c + " affectedPaths");
  b.RequirementRefs = sortedRuleIDs(opt(o, "requirementRefs"), c + " requirementRefs");
  b.ProofBindingRefs = sortedPaths(opt(o, "proofBindingRefs"), c + " proofBindingRefs");
  b.NativeWitnessRefs = sortedPaths(opt(o, "nativeWitnessRefs"), c + " nativeWitnessRefs");
  b.ContractWitnessRefs = sortedPaths(opt(o, "contractWitnessRefs"), c + " contractWitnessRefs");
  b.BlockedPreconditions = sortedTextList(opt(o, "blockedPreconditions"), c + " blockedPreconditions", true);
  // These three lists go through orderedTextList, not through the sorted rule that
  // blockedPreconditions and nonClaims use, so they must not be treated as sorted.
  b.OwnerQuestions = orderedTextList(opt(o, "ownerQuestions"), c + " ownerQuestions");
  b.ObservedFacts = orderedTextList(opt(o, "observedFacts"), c + " observedFacts");
  b.Uncertainties = orderedTextList(opt(o, "uncertainties"), c + " uncertainties");
  b.NonClaims = sortedTextList(opt(o, "nonClaims"), c + " nonClaims", true);
  return b;
}

// Null means that there are no candidates, but an object has to carry the array: {} gets past the
// object check and then fails in requiredArray.
std::vector<candidateBoundary> modernizationCandidates(const json::Value& raw) {
  std::vector<candidateBoundary> out;
  if (raw.IsNull()) return out;
  if (!raw.IsObject()) throw errors::Error("adoption doctor modernization must be an object");
  admit::KnownKeys(raw.AsObject(), {"candidateBoundaries"}, "adoption doctor modernization");
  const json::List& list = requiredArray(Member(raw, "candidateBoundaries"),
                                         "adoption doctor modernization candidateBoundaries must be an array");
  std::vector<std::string> ids;
  for (size_t i = 0; i < list.size(); ++i) {
    out.push_back(candidateFromAny(list[i], i));
    // The record already sits in `out`, so its id is copied from there.
    ids.push_back(out.back().BoundaryID);
  }
  admit::PreserveSortedText(ids, "adoption doctor candidate boundary ids", true);
  return out;
}

// Only reportId goes into the id check after the loop, so several reports may share one
// reportKind.
std::vector<childReport> childReports(const json::Value& raw) {
  const json::List& list = requiredArray(raw, "adoption doctor childReports must be an array");
  std::vector<childReport> out;
  std::vector<std::string> ids;
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string c = indexed("childReports", i);
    const json::Object& o = elementObject(list[i], c);
    admit::KnownKeys(o, {"evidenceRefs", "nonClaim", "reportId", "reportKind", "state", "summary", "touchedRuleIds"},
                     c);
    childReport r;
    r.ReportID = admit::RuleID(Member(o, "reportId"), c + " reportId");
    // The kind has to be a rule id but is not held to a closed set, while the state has to be one
    // of childReportStates.
    r.ReportKind = admit::RuleID(Member(o, "reportKind"), c + " reportKind");
    r.State = admit::Enum(Member(o, "state"), childReportStates, c + " state");
    r.Summary = admit::NonEmptyText(Member(o, "summary"), c + " summary");
    r.NonClaim = admit::NonEmptyText(Member(o, "nonClaim"), c + " nonClaim");
    r.EvidenceRefs = sortedPaths(opt(o, "evidenceRefs"), c + " evidenceRefs");
    r.TouchedRuleIDs = sortedRuleIDs(opt(o, "touchedRuleIds"), c + " touchedRuleIds");
    ids.push_back(r.ReportID);
    out.push_back(std::move(r));
  }
  admit::PreserveSortedText(ids, "adoption doctor child report ids", true);
  return out;
}

// Reads the document-level records. The candidate member of the same name is a plain text list,
// and the two are not compared here.
std::vector<precondition> blockedPreconditions(const json::Value& raw) {
  const json::List& list = requiredArray(raw, "adoption doctor blockedPreconditions must be an array");
  std::vector<precondition> out;
  std::vector<std::string> ids;
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string c = indexed("blockedPreconditions", i);
    const json::Object& o = elementObject(list[i], c);
    admit::KnownKeys(o, {"evidenceRefs", "nonClaim", "owner", "preconditionId", "reason", "touchedRuleIds"}, c);
    precondition p;
    p.PreconditionID = admit::RuleID(Member(o, "preconditionId"), c + " preconditionId");
    p.Owner = admit::NonEmptyText(Member(o, "owner"), c + " owner");
    p.Reason = admit::NonEmptyText(Member(o, "reason"), c + " reason");
    p.NonClaim = admit::NonEmptyText(Member(o, "nonClaim"), c + " nonClaim");
    p.EvidenceRefs = sortedPaths(opt(o, "evidenceRefs"), c + " evidenceRefs");
    p.TouchedRuleIDs = sortedRuleIDs(opt(o, "touchedRuleIds"), c + " touchedRuleIds");
    ids.push_back(p.PreconditionID);
    out.push_back(std::move(p));
  }
  admit::PreserveSortedText(ids, "adoption doctor blocked precondition ids", true);
  return out;
}

}  // namespace

// Changes `raw`: touchedRuleIds is moved out on the way. If a later section throws, the document
// may already have lost that list, so a caller must not reuse it as if it were whole.
Input admitDocument(json::Value& raw) {
  if (!raw.IsObject()) throw errors::Error("adoption doctor input must be an object");
  json::Object& o = raw.AsObject();
  admit::KnownKeys(o,
                   {"blockedPreconditions", "checkedScope", "childReports", "doctorId", "mode", "modernization",
                    "nonClaims", "ownerRoutes", "schemaVersion", "staleAuthority", "touchedRuleIds"},
                   "adoption doctor input");
  // This runs after the key check, so a document with both an unknown key and a wrong version
  // fails on the key.
  admit::SchemaVersion(o, 1, "adoption doctor");
  Input in;
  in.DoctorID = admit::RuleID(Member(o, "doctorId"), "adoption doctor doctorId");
  in.Mode = adoptionmode::Admit(Member(o, "mode"), "adoption doctor mode");
  in.CheckedScope = adoptionmode::AdmitScope(Member(o, "checkedScope"), "adoption doctor checkedScope");
  // Checks the two values against each other, so it has to follow the admission of both.
  adoptionmode::ValidateScope(in.Mode, in.CheckedScope, "adoption doctor");
  // The list must be sorted, because SortedIDs later finds ids in it by binary search. No read
  // below needs this member again.
  in.TouchedRuleIDs = takeSortedRuleIDs(o, "touchedRuleIds", "adoption doctor touchedRuleIds");
  in.OwnerRoutes = ownerRoutes(Member(o, "ownerRoutes"));
  // Null is accepted here and for staleAuthority, where it gives an empty section; the other three
  // section readers require an array.
  in.CandidateBoundaries = modernizationCandidates(Member(o, "modernization"));
  in.ChildReports = childReports(Member(o, "childReports"));
  in.BlockedPreconditions = blockedPreconditions(Member(o, "blockedPreconditions"));
  in.StaleAuthority = staleAuthorityFromAny(Member(o, "staleAuthority"));
  // Passes the member without the empty-list default and with allowEmpty false, unlike the
  // nonClaims lists inside the elements.
  in.NonClaims = sortedTextList(Member(o, "nonClaims"), "adoption doctor nonClaims", false);
  return in;
}

// Copies the whole document, so the caller's list stays in place. A caller that can give its
// document up avoids that cost with admitDocument.
Input admitInput(const json::Value& raw) {
  json::Value copy = raw;
  return admitDocument(copy);
}

}  // namespace corvane::adoptiondoctor
