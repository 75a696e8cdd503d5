// Admission of document lifecycle records, the consistency rules of one record
// and the report.
#include "internal/command/documentlifecycle/documentlifecycle.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::documentlifecycle {
namespace {

constexpr std::string_view kInputKeys[] = {"boundaryId", "documents", "nonClaims", "schemaVersion"};
constexpr std::string_view kDocumentKeys[] = {
    "authorityRole", "documentId",     "forbiddenPayloads", "freshnessCheckRefs",
    "kind",          "lifecycleState", "mutationTriggers",  "nonClaims",
    "owner",         "path",           "routingRole",       "sourceRefs"};

constexpr std::string_view kLifecycleKinds[] = {
    "context",       "decision_record", "design_doc",          "generated_lookup", "implementation_plan",
    "proof_binding", "rendered_view",   "requirement_records", "router",           "skill",
    "spec_overview", "work_ledger"};
constexpr std::string_view kLifecycleStates[] = {"active_pr_local", "archived_historical", "current",
                                                 "merged_retained"};
constexpr std::string_view kAuthorityRoles[] = {"durable_meaning", "generated_lookup",       "historical_evidence",
                                                "navigation",      "open_work_truth",        "presentation_only",
                                                "proof_route",     "temporary_pr_reasoning", "workflow_memory"};
constexpr std::string_view kRoutingRoles[] = {"historical_reference", "lookup_projection", "none",
                                              "owner_surface",        "pr_local_input",    "presentation_view",
                                              "primary_router",       "restore_surface"};

constexpr std::string_view kTemporaryKinds[] = {"design_doc", "implementation_plan"};
constexpr std::string_view kPresentationKinds[] = {"generated_lookup", "rendered_view"};
constexpr std::string_view kDurableKinds[] = {"context", "decision_record", "proof_binding", "requirement_records",
                                              "router",  "skill",           "spec_overview", "work_ledger"};
constexpr std::string_view kActiveAuthorityRoles[] = {"durable_meaning", "generated_lookup",  "navigation",
                                                      "open_work_truth", "presentation_only", "proof_route",
                                                      "workflow_memory"};
constexpr std::string_view kCurrentRoutingRoles[] = {"owner_surface", "primary_router", "restore_surface"};

constexpr std::string_view kBoundaryNonClaims[] = {
    "Document lifecycle boundary reports do not approve merge or archive deletion.",
    "Document lifecycle boundary reports do not decide product semantics.",
    "Document lifecycle boundary reports do not execute documentation checks.",
    "Document lifecycle boundary reports do not prove generated artifact freshness.",
    "Document lifecycle boundary reports do not read document content.",
};

struct documentInput {
  std::string AuthorityRole;
  std::string DocumentID;
  std::vector<std::string> ForbiddenPayloads;
  std::vector<std::string> FreshnessCheckRefs;
  std::string Kind;
  std::string LifecycleState;
  std::vector<std::string> MutationTriggers;
  std::vector<std::string> NonClaims;
  std::string Owner;
  std::string Path;
  std::string RoutingRole;
  std::vector<std::string> SourceRefs;
};

struct admittedInput {
  std::string BoundaryID;
  std::vector<documentInput> Documents;  // ascending by document id
  json::List NonClaims;                  // the document's own values, taken out of it
};

bool in(std::span<const std::string_view> set, std::string_view text) {
  return std::find(set.begin(), set.end(), text) != set.end();
}

documentInput admitDocument(const json::Object& raw) {
  admit::KnownKeys(raw, kDocumentKeys, "document lifecycle record");
  documentInput d;
  d.DocumentID = admit::RuleID(admit::Member(raw, "documentId"), "document lifecycle documentId");
  const std::string base = "document lifecycle " + d.DocumentID;
  auto ctx = [&](std::string_view field) { return base + " " + std::string(field); };
  auto member = [&](std::string_view key) -> const json::Value& { return admit::Member(raw, key); };
  d.Path = admit::RepoPathText(member("path"), ctx("path"));
  d.Kind = admit::Enum(member("kind"), kLifecycleKinds, ctx("kind"));
  d.LifecycleState = admit::Enum(member("lifecycleState"), kLifecycleStates, ctx("lifecycleState"));
  d.AuthorityRole = admit::Enum(member("authorityRole"), kAuthorityRoles, ctx("authorityRole"));
  d.RoutingRole = admit::Enum(member("routingRole"), kRoutingRoles, ctx("routingRole"));
  d.Owner = admit::NonEmptyText(member("owner"), ctx("owner"));
  d.MutationTriggers = admit::PreserveSortedTextArray(member("mutationTriggers"), ctx("mutationTriggers"), false);
  d.FreshnessCheckRefs = admit::PreserveSortedPathArray(member("freshnessCheckRefs"), ctx("freshnessCheckRefs"), true);
  d.SourceRefs = admit::PreserveSortedPathArray(member("sourceRefs"), ctx("sourceRefs"), true);
  d.ForbiddenPayloads = admit::PreserveSortedTextArray(member("forbiddenPayloads"), ctx("forbiddenPayloads"), false);
  d.NonClaims = admit::PreserveSortedTextArray(member("nonClaims"), ctx("nonClaims"), false);
  return d;
}

std::vector<documentInput> documentArray(const json::Value& raw) {
  if (!raw.IsList() || raw.AsList().empty()) errors::Fail("document lifecycle records must be a non-empty array");
  const json::List& items = raw.AsList();
  std::vector<documentInput> docs;
  docs.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].IsObject()) errors::Fail("document lifecycle records[%d] must be an object", {i});
    docs.push_back(admitDocument(items[i].AsObject()));
  }
  std::stable_sort(docs.begin(), docs.end(),
                   [](const documentInput& a, const documentInput& b) { return a.DocumentID < b.DocumentID; });
  for (size_t i = 1; i < docs.size(); ++i) {
    if (docs[i - 1].DocumentID == docs[i].DocumentID) {
      errors::Fail("document lifecycle document ids must be sorted and unique");
    }
  }
  return docs;
}

admittedInput admitInput(json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("document lifecycle boundary input must be an object");
  json::Object& obj = raw.AsObject();
  admit::KnownKeys(obj, kInputKeys, "document lifecycle boundary input");
  admit::SchemaVersion(obj, 1, "document lifecycle boundary");
  admittedInput out;
  out.Documents = documentArray(admit::Member(obj, "documents"));
  json::Value missing;
  const auto nonClaims = obj.find("nonClaims");
  out.NonClaims = admit::PreserveSortedTextValues(nonClaims != obj.end() ? nonClaims->second : missing,
                                                  "document lifecycle boundary nonClaims", false);
  out.BoundaryID = admit::RuleID(admit::Member(obj, "boundaryId"), "document lifecycle boundaryId");
  return out;
}

bool temporary(const documentInput& d) { return in(kTemporaryKinds, d.Kind); }
bool presentation(const documentInput& d) { return in(kPresentationKinds, d.Kind); }
bool retained(const documentInput& d) {
  return d.LifecycleState == "archived_historical" || d.LifecycleState == "merged_retained";
}

// The authority and routing a presentation kind is held to.
std::string_view expectedAuthority(const documentInput& d) {
  return d.Kind == "generated_lookup" ? "generated_lookup" : "presentation_only";
}
std::string_view expectedRouting(const documentInput& d) {
  return d.Kind == "generated_lookup" ? "lookup_projection" : "presentation_view";
}

// Which values fill a rule's failure text, in order.
enum class textArgs { id, kindID, kindAuthorityID, kindRoutingID };

struct consistencyRule {
  bool (*holds)(const documentInput&);
  std::string_view format;
  textArgs args = textArgs::id;
};

// The consistency rules, in the order they are applied. The first five apply
// only to temporary kinds.
const consistencyRule kRules[] = {
    {[](const documentInput& d) {
       return temporary(d) && d.LifecycleState == "active_pr_local" && d.AuthorityRole != "temporary_pr_reasoning";
     },
     "active PR-local %s must use temporary_pr_reasoning authority: %s", textArgs::kindID},
    {[](const documentInput& d) {
       return temporary(d) && d.LifecycleState == "active_pr_local" && d.RoutingRole != "pr_local_input" &&
              d.RoutingRole != "none";
     },
     "active PR-local %s must use pr_local_input or none routing: %s", textArgs::kindID},
    {[](const documentInput& d) { return temporary(d) && d.LifecycleState == "current"; },
     "temporary %s must not use current lifecycle state: %s", textArgs::kindID},
    {[](const documentInput& d) { return temporary(d) && retained(d) && d.AuthorityRole != "historical_evidence"; },
     "retained %s must be historical evidence only: %s", textArgs::kindID},
    {[](const documentInput& d) {
       return temporary(d) && retained(d) && d.RoutingRole != "historical_reference" && d.RoutingRole != "none";
     },
     "retained %s must not be routed as current authority: %s", textArgs::kindID},
    {[](const documentInput& d) { return !temporary(d) && d.AuthorityRole == "temporary_pr_reasoning"; },
     "non-temporary document must not use temporary_pr_reasoning authority: %s"},
    {[](const documentInput& d) {
       return d.LifecycleState == "archived_historical" && in(kActiveAuthorityRoles, d.AuthorityRole);
     },
     "archived document must not keep active authority: %s"},
    {[](const documentInput& d) {
       return d.LifecycleState == "archived_historical" && in(kCurrentRoutingRoles, d.RoutingRole);
     },
     "archived document must not keep current routing role: %s"},
    {[](const documentInput& d) { return presentation(d) && d.AuthorityRole != expectedAuthority(d); },
     "%s document must use %s authority role: %s", textArgs::kindAuthorityID},
    {[](const documentInput& d) { return presentation(d) && d.SourceRefs.empty(); },
     "%s document must declare source refs: %s", textArgs::kindID},
    {[](const documentInput& d) { return presentation(d) && d.FreshnessCheckRefs.empty(); },
     "%s document must declare freshness check refs: %s", textArgs::kindID},
    {[](const documentInput& d) {
       return presentation(d) && d.RoutingRole != expectedRouting(d) && d.RoutingRole != "none";
     },
     "%s document must use %s or none routing: %s", textArgs::kindRoutingID},
    {[](const documentInput& d) { return d.AuthorityRole == "generated_lookup" && d.Kind != "generated_lookup"; },
     "non-generated document must not use generated_lookup authority role: %s"},
    {[](const documentInput& d) { return d.AuthorityRole == "presentation_only" && d.Kind != "rendered_view"; },
     "non-rendered document must not use presentation_only authority role: %s"},
    {[](const documentInput& d) {
       return in(kDurableKinds, d.Kind) && d.LifecycleState == "current" && d.FreshnessCheckRefs.empty();
     },
     "current durable document must declare freshness check refs: %s"},
    {[](const documentInput& d) { return d.RoutingRole == "primary_router" && d.AuthorityRole != "navigation"; },
     "primary router must use navigation authority role: %s"},
    {[](const documentInput& d) { return d.Kind == "work_ledger" && d.AuthorityRole != "open_work_truth"; },
     "work ledger must use open_work_truth authority role: %s"},
};
static_assert(std::size(kRules) == 17);

std::string failureText(const consistencyRule& rule, const documentInput& d) {
  switch (rule.args) {
    case textArgs::id:
      return errors::Format(rule.format, {d.DocumentID});
    case textArgs::kindID:
      return errors::Format(rule.format, {d.Kind, d.DocumentID});
    case textArgs::kindAuthorityID:
      return errors::Format(rule.format, {d.Kind, expectedAuthority(d), d.DocumentID});
    case textArgs::kindRoutingID:
      return errors::Format(rule.format, {d.Kind, expectedRouting(d), d.DocumentID});
  }
  return {};
}

void documentFailures(const documentInput& d, std::vector<std::string>& out) {
  for (const consistencyRule& rule : kRules) {
    if (rule.holds(d)) out.push_back(failureText(rule, d));
  }
}

std::vector<report::RuleResult> documentLifecycleRuleResults(const std::vector<std::string>& failures) {
  report::RuleResult demotion{"tessal.document-lifecycle-boundary.authority-demotion",
                              failures.empty() ? "passed" : "failed",
                              "temporary, archived, generated, routed, and durable documents must keep declared "
                              "authority boundaries",
                              {}};
  for (size_t i = 0; i < failures.size(); ++i) demotion.Diagnostics.push_back({report::FailureKey(i + 1), failures[i]});
  std::vector<report::RuleResult> out;
  out.push_back(std::move(demotion));
  out.push_back({"tessal.document-lifecycle-boundary.boundary",
                 "passed",
                 "documentation lifecycle facts are validated without reading document content",
                 {}});
  return out;
}

}  // namespace

std::pair<report::Record, int> Build(json::Value input) {
  admittedInput admitted = admitInput(input);
  // Nothing admitted views the document: released before the report is built.
  input = json::Value();
  std::vector<std::string> failures;
  int64_t archived = 0, currentAuthority = 0, historical = 0, temporaryCount = 0;
  for (const documentInput& d : admitted.Documents) {
    documentFailures(d, failures);
    if (d.LifecycleState == "archived_historical") ++archived;
    if (in(kActiveAuthorityRoles, d.AuthorityRole)) ++currentAuthority;
    if (d.AuthorityRole == "historical_evidence") ++historical;
    if (temporary(d)) ++temporaryCount;
  }
  std::sort(failures.begin(), failures.end());

  report::Record rec;
  rec.SchemaVersion = 1;
  rec.ReportKind = std::string(ReportKind);
  rec.ReportID = admitted.BoundaryID;
  rec.State = report::PassedOrFailed(failures.empty());
  rec.Summary.emplace("archivedDocumentCount", archived);
  rec.Summary.emplace("currentAuthorityCount", currentAuthority);
  rec.Summary.emplace("documentCount", static_cast<int64_t>(admitted.Documents.size()));
  rec.Summary.emplace("failureCount", static_cast<int64_t>(failures.size()));
  rec.Summary.emplace("historicalAuthorityCount", historical);
  rec.Summary.emplace("temporaryDocumentCount", temporaryCount);
  rec.Diagnostics.push_back({"failures", admit::StringSliceToAny(failures)});
  rec.RuleResults = documentLifecycleRuleResults(failures);
  rec.NonClaims = report::SortedNonClaimValues(kBoundaryNonClaims, std::move(admitted.NonClaims), false);
  const int exitCode = failures.empty() ? 0 : 1;
  return {std::move(rec), exitCode};
}

}  // namespace corvane::documentlifecycle
