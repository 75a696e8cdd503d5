// The spec-overview-claims command: admission of the claim boundary document,
// the path and citation checks, and the report.
#include "internal/command/specoverviewclaims/specoverviewclaims.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::specoverviewclaims {
namespace {

// The checks ask one thing of a kind: whether it is durableClaim. The other three are treated
// alike and differ only in the text that names them in the document.
enum class claimKind { durableClaim, exampleOrRationale, quotedOrCode, sectionHeading };

// Pairs a kind with its spelling. enumKind both matches input against this table and builds its
// error text from it, so the accepted names and the listed names stay the same.
struct claimKindRow {
  claimKind kind;
  std::string_view text;
};

// The claim kinds in their fixed order (also byte order); only the first is normative.
constexpr claimKindRow claimKinds[] = {
    {claimKind::durableClaim, "durable_claim"},
    {claimKind::exampleOrRationale, "example_or_rationale"},
    {claimKind::quotedOrCode, "quoted_or_code"},
    {claimKind::sectionHeading, "section_heading"},
};

// Build and Write share these rule ids and messages, which keeps the two outputs equal. A rule
// carries the same message whether it passed or failed; its status and diagnostics tell the
// outcome.
constexpr const char* kBoundaryRule = "tessal.spec-overview-claims.boundary";
constexpr const char* kCitationsRule = "tessal.spec-overview-claims.citations";
constexpr const char* kBoundaryMessage =
    "spec overview claim boundaries are validated from caller-provided extraction facts";
constexpr const char* kCitationsMessage =
    "durable overview claims must cite known requirement ids and non-durable claims must remain non-normative";

// Kept in byte order, because nonClaimsOf passes the list on to a merge without sorting it.
constexpr const char* boundaryNonClaims[] = {
    "Spec overview claim boundary reports do not approve merge, release, rollout, or production readiness.",
    "Spec overview claim boundary reports do not own requirement meaning.",
    "Spec overview claim boundary reports do not prove extractor completeness.",
    "Spec overview claim boundary reports do not read Markdown files.",
    "Spec overview claim boundary reports do not validate requirement source records.",
};

// A key read in admitBoundary has to be listed here as well, or a document that carries it is
// refused as having an unsupported field. claimKeys stands in the same relation to admitClaim.
constexpr std::string_view boundaryKeys[] = {"boundaryId",   "claims",         "extractionRefs",   "nonClaims",
                                             "overviewPath", "requirementIds", "requirementsPath", "schemaVersion",
                                             "sourceId",     "specPackagePath"};
constexpr std::string_view claimKeys[] = {"citedRequirementIds",  "claimId",    "claimKind",  "detectedMarkers",
                                          "dispositionRationale", "lineDigest", "lineNumber", "nonClaims"};

// One admitted claim. The checks use ClaimID, ClaimKind and CitedRequirementIDs; the remaining
// fields are validated on admission and do not reach the report.
struct claim {
  std::vector<std::string> CitedRequirementIDs;
  std::string ClaimID;
  claimKind ClaimKind = claimKind::durableClaim;
  std::vector<std::string> DetectedMarkers;
  std::string DispositionRationale;
  std::string LineDigest;
  int64_t LineNumber = 0;
  std::vector<std::string> NonClaims;
};

// The admitted document. citationFailure entries hold indexes into Claims and failurePieces
// returns views of its strings, so Claims must not be reordered or changed once check has run. Of
// ExtractionRefs the report gives only the count.
struct boundary {
  std::string BoundaryID;
  std::vector<claim> Claims;  // sorted by claim id
  std::vector<std::string> ExtractionRefs;
  std::vector<std::string> NonClaims;
  std::string OverviewPath;
  std::vector<std::string> RequirementIDs;
  std::string RequirementsPath;
  std::string SourceID;
  std::string SpecPackagePath;
};

// Applies the general id rules first, then the prefix: "RQ-A" passes the first step and is refused
// by the second. The signature is the one sortedList expects of an element function.
std::string admitRequirementID(const json::Value& raw, std::string_view context) {
  std::string id = admit::RuleID(raw, context);
  if (!id.starts_with("REQ-")) errors::Fail("%s must start with REQ-", {context});
  return id;
}

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Returns the text when it matches ^sha256:[a-f0-9]{64}$.
std::string digest(const json::Value& raw, std::string_view context) {
  // 71 is the 7 characters of "sha256:" plus 64 hex digits. The size test comes before the all_of,
  // so stepping 7 characters past begin() stays inside the string.
  bool ok = raw.IsString() && raw.AsString().size() == 71 && raw.AsString().starts_with("sha256:") &&
            std::all_of(raw.AsString().begin() + 7, raw.AsString().end(), isLowerHex);
  if (!ok) errors::Fail("%s must be sha256:<64 lowercase hex>", {context});
  return raw.AsString();
}

// A value that is not a string falls through to the same error as an unknown name.
claimKind enumKind(const json::Value& raw, std::string_view context) {
  if (raw.IsString())
    for (const claimKindRow& row : claimKinds)
      if (row.text == raw.AsString()) return row.kind;
  // Reached only when nothing matched. The function has no return after the Fail call, so it
  // depends on Fail not returning.
  std::string members;
  for (const claimKindRow& row : claimKinds) members += (members.empty() ? "" : ", ") + std::string(row.text);
  errors::Fail("%s must be one of: %s", {context, members});
}

// Shared admission of the string lists. The order is demanded of the caller, not imposed:
// ["REQ-B","REQ-A"] is refused instead of being sorted. The binary search in check and the merge
// in nonClaimsOf rely on that order.
std::vector<std::string> sortedList(const json::Value& raw, std::string_view context, bool allowEmpty,
                                    const char* notAList,
                                    std::string (*element)(const json::Value&, std::string_view)) {
  return admit::TextList(raw, context,
                         {.notList = notAList,
                          .item = element,
                          .allowEmpty = allowEmpty,
                          .order = admit::ListOrder::givenSortedUnique,
                          .duplicate = "%s must be sorted and unique"});
}

std::vector<std::string> sortedText(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return sortedList(raw, context, allowEmpty, "%s must be a sorted unique string array", admit::NonEmptyText);
}

std::vector<std::string> sortedPaths(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return sortedList(raw, context, allowEmpty, "%s must be a sorted unique path array", admit::RepoPathText);
}

std::vector<std::string> sortedRequirementIDs(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return sortedList(raw, context, allowEmpty, "%s must be a sorted unique requirement-id array", admitRequirementID);
}

// Returns a reference into raw, so raw must outlive it. An empty list that is not allowed gets the
// same message as a value that is no list.
const json::List& arrayOfRecords(const json::Value& raw, std::string_view context, bool allowEmpty) {
  if (!raw.IsList() || (raw.AsList().empty() && !allowEmpty)) errors::Fail("%s must be an array", {context});
  const json::List& list = raw.AsList();
  // Looks at the whole list before a single record is admitted. With a faulty record at 0 and the
  // number 1 at position 1, the error names records[1], not the faulty field of the first record.
  for (size_t i = 0; i < list.size(); ++i)
    if (!list[i].IsObject()) errors::Fail("%s[%d] must be an object", {context, static_cast<int64_t>(i)});
  return list;
}

// Admits one record and throws at the first bad member, so the order of the calls decides which
// error a record with several faults reports.
claim admitClaim(const json::Object& in) {
  admit::KnownKeys(in, claimKeys, "spec overview claim record");
  claim c;
  c.ClaimID = admit::RuleID(admit::Member(in, "claimId"), "spec overview claim claimId");
  // Works only after ClaimID is set: c is captured by reference and its id goes into each later
  // message, as in "spec overview claim c.one lineNumber". An error in claimId itself therefore
  // carries no id.
  auto context = [&](std::string_view key) { return "spec overview claim " + c.ClaimID + " " + std::string(key); };
  c.LineNumber = admit::PositiveInteger(admit::Member(in, "lineNumber"), context("lineNumber"));
  c.LineDigest = digest(admit::Member(in, "lineDigest"), context("lineDigest"));
  c.ClaimKind = enumKind(admit::Member(in, "claimKind"), context("claimKind"));
  c.DetectedMarkers = sortedText(admit::Member(in, "detectedMarkers"), context("detectedMarkers"), false);
  // An empty list is admitted here, unlike the markers and non-claims. A durable claim without
  // citations is a finding for check to report, and for the other kinds an empty list is what the
  // rule asks for.
  c.CitedRequirementIDs =
      sortedRequirementIDs(admit::Member(in, "citedRequirementIds"), context("citedRequirementIds"), true);
  c.DispositionRationale =
      admit::NonEmptyText(admit::Member(in, "dispositionRationale"), context("dispositionRationale"));
  c.NonClaims = sortedText(admit::Member(in, "nonClaims"), context("nonClaims"), false);
  return c;
}

std::vector<claim> claimArray(const json::Value& raw) {
  std::vector<claim> claims;
  for (const json::Value& record : arrayOfRecords(raw, "spec overview claim records", true))
    claims.push_back(admitClaim(record.AsObject()));
  // Claims may arrive in any order. Sorting brings equal ids next to each other, so comparing
  // neighbours finds a repeat wherever it stood: c.one, c.two, c.one becomes c.one, c.one, c.two
  // and is refused.
  std::sort(claims.begin(), claims.end(), [](const claim& a, const claim& b) { return a.ClaimID < b.ClaimID; });
  for (size_t i = 1; i < claims.size(); ++i)
    if (claims[i - 1].ClaimID == claims[i].ClaimID)
      errors::Fail("%s must be sorted and unique", {"spec overview claim ids"});
  return claims;
}

// Admits the members one after another and throws at the first fault, so this sequence is visible
// to callers. Unknown keys are reported before a bad schema version, that before bad claims, and
// bad claims before a bad boundaryId.
boundary admitBoundary(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("spec overview claim boundary input must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, boundaryKeys, "spec overview claim boundary input");
  admit::SchemaVersion(in, 1, "spec overview claim boundary");
  boundary b;
  b.Claims = claimArray(admit::Member(in, "claims"));
  b.BoundaryID = admit::RuleID(admit::Member(in, "boundaryId"), "spec overview claim boundaryId");
  b.SourceID = admit::RuleID(admit::Member(in, "sourceId"), "spec overview claim sourceId");
  b.SpecPackagePath = admit::RepoPathText(admit::Member(in, "specPackagePath"), "spec overview claim specPackagePath");
  b.OverviewPath = admit::RepoPathText(admit::Member(in, "overviewPath"), "spec overview claim overviewPath");
  b.RequirementsPath =
      admit::RepoPathText(admit::Member(in, "requirementsPath"), "spec overview claim requirementsPath");
  // At least one requirement id must be declared. The list is only compared with the citations;
  // the requirements file itself is not opened.
  b.RequirementIDs =
      sortedRequirementIDs(admit::Member(in, "requirementIds"), "spec overview claim requirementIds", false);
  b.ExtractionRefs = sortedPaths(admit::Member(in, "extractionRefs"), "spec overview claim extractionRefs", false);
  b.NonClaims = sortedText(admit::Member(in, "nonClaims"), "spec overview claim nonClaims", false);
  return b;
}

// One citation failure of a claim, held as the pieces of its text rather than
// the text: a claim may cite millions of unknown ids, each a failure written
// twice in the report.
enum class citationFailureKind : uint8_t { uncitedDurable, citedNonDurable, unknownID };

// Small and free of text, so sorting moves three numbers instead of strings. It has meaning only
// together with the boundary it was made from.
struct citationFailure {
  citationFailureKind kind;
  uint32_t claim;  // index in boundary::Claims
  uint32_t id;     // index in the claim's CitedRequirementIDs, for unknownID
};

// The pieces of a failure's text, in order: the message, the cited id and its
// separator (empty but for unknownID), then the claim id.
std::array<std::string_view, 4> failurePieces(const boundary& b, const citationFailure& f) {
  // The pieces are views of string literals and of strings owned by b; they dangle if b is
  // destroyed or its claims change. Nothing is copied, which lets the sort call this for each
  // comparison.
  const claim& c = b.Claims[f.claim];
  switch (f.kind) {
    case citationFailureKind::uncitedDurable:
      return {"durable overview claim must cite at least one requirement id: ", "", "", c.ClaimID};
    case citationFailureKind::citedNonDurable:
      return {"non-durable overview claim must not carry requirement citations: ", "", "", c.ClaimID};
    case citationFailureKind::unknownID:
      break;
  }
  // For id REQ-Z in claim c.one the joined text is "overview claim cites unknown requirement id
  // REQ-Z: c.one".
  return {"overview claim cites unknown requirement id ", c.CitedRequirementIDs[f.id], ": ", c.ClaimID};
}

// Returns whether the text of pieces `a` orders bytewise before that of `b`,
// without joining either.
bool piecesLess(const std::array<std::string_view, 4>& a, const std::array<std::string_view, 4>& b) {
  return report::CompareJoined(a, b) < 0;
}

void appendPieces(std::string& out, const std::array<std::string_view, 4>& pieces) {
  for (std::string_view piece : pieces) out.append(piece);
}

// The checks of the admitted boundary: the path failures and the citation
// failures, each list sorted by text.
struct findings {
  std::vector<std::string> PathFailures;
  std::vector<citationFailure> CitationFailures;
  int64_t Durable = 0;
  int64_t Cited = 0;
};

// Collects findings instead of throwing: from here on a fault in the document lowers the result to
// "failed" but still yields a full report.
findings check(const boundary& b) {
  findings out;
  // A plain string comparison. Package path "specs/demo" accepts only "specs/demo/overview.md";
  // the same file name under another folder is a failure.
  if (b.OverviewPath != b.SpecPackagePath + "/overview.md")
    out.PathFailures.push_back("overviewPath must equal specPackagePath/overview.md");
  if (b.RequirementsPath != b.SpecPackagePath + "/requirements.v2.json")
    out.PathFailures.push_back("requirementsPath must equal specPackagePath/requirements.v2.json");
  // The two messages are already pushed in byte order; the sort upholds the order forEachFailure
  // needs should a message be added or reworded.
  std::sort(out.PathFailures.begin(), out.PathFailures.end());
  // The requirement ids were admitted sorted and unique: looked up by binary search.
  const auto known = [&](const std::string& id) {
    return std::binary_search(b.RequirementIDs.begin(), b.RequirementIDs.end(), id);
  };
  for (uint32_t i = 0; i < b.Claims.size(); ++i) {
    const claim& c = b.Claims[i];
    const bool durable = c.ClaimKind == claimKind::durableClaim;
    if (durable) {
      ++out.Durable;
      if (!c.CitedRequirementIDs.empty()) ++out.Cited;
    }
    if (durable && c.CitedRequirementIDs.empty())
      out.CitationFailures.push_back({citationFailureKind::uncitedDurable, i, 0});
    // Runs for claims of every kind, one failure per unknown id. An example that cites only REQ-Z,
    // which is not declared, thus gets two failures: the unknown id here and the forbidden
    // citation below.
    for (uint32_t id = 0; id < c.CitedRequirementIDs.size(); ++id)
      if (!known(c.CitedRequirementIDs[id])) out.CitationFailures.push_back({citationFailureKind::unknownID, i, id});
    if (!durable && !c.CitedRequirementIDs.empty())
      out.CitationFailures.push_back({citationFailureKind::citedNonDurable, i, 0});
  }
  // The order is that of the whole text, not of claim or id. "REQ-Z-1: c.one" comes before "REQ-Z:
  // c.one", since '-' is a smaller byte than ':', although REQ-Z is the smaller id.
  std::sort(out.CitationFailures.begin(), out.CitationFailures.end(),
            [&](const citationFailure& x, const citationFailure& y) {
              return piecesLess(failurePieces(b, x), failurePieces(b, y));
            });
  return out;
}

// Calls each(text, citation) for every failure in the order of their texts,
// the path and citation failures merged; the text is valid until the next call.
template <typename F>
void forEachFailure(const boundary& b, const findings& f, F&& each) {
  // One buffer is reused for the citation texts, so a callback that keeps a text has to copy it.
  std::string text;
  size_t path = 0;
  for (const citationFailure& failure : f.CitationFailures) {
    text.clear();
    appendPieces(text, failurePieces(b, failure));
    // First passes on the path failures that sort before this citation text. With the present
    // messages none does: they start with "durable", "non-durable" or "overview claim", all
    // smaller than "overviewPath". The path failures then come from the loop after this one.
    for (; path < f.PathFailures.size() && f.PathFailures[path] < text; ++path) each(f.PathFailures[path], false);
    each(std::string_view(text), true);
  }
  for (; path < f.PathFailures.size(); ++path) each(f.PathFailures[path], false);
}

// Numbers from 1 within the list it is given, so a rule's keys begin at failure.001 wherever its
// texts stand in the whole failure list.
std::vector<report::Diagnostic> failureDiagnostics(const std::vector<std::string>& failures) {
  std::vector<report::Diagnostic> out;
  for (size_t i = 0; i < failures.size(); ++i) out.push_back({report::FailureKey(i + 1), json::Value(failures[i])});
  return out;
}

json::Object summaryOf(const boundary& b, const findings& f) {
  const int64_t claims = static_cast<int64_t>(b.Claims.size());
  json::Object summary;
  summary["citedDurableClaimCount"] = json::Value(f.Cited);
  summary["claimCount"] = json::Value(claims);
  summary["durableClaimCount"] = json::Value(f.Durable);
  summary["extractionRefCount"] = json::Value(static_cast<int64_t>(b.ExtractionRefs.size()));
  // Counts failures, not faulty claims: one claim citing three unknown ids adds three.
  summary["failureCount"] = json::Value(static_cast<int64_t>(f.PathFailures.size() + f.CitationFailures.size()));
  summary["nonNormativeClaimCount"] = json::Value(claims - f.Durable);
  summary["requirementIdCount"] = json::Value(static_cast<int64_t>(b.RequirementIDs.size()));
  summary["uncitedDurableClaimCount"] = json::Value(f.Durable - f.Cited);
  return summary;
}

json::Object overviewOf(const boundary& b) {
  json::Object overview;
  overview["overviewPath"] = json::Value(b.OverviewPath);
  overview["requirementsPath"] = json::Value(b.RequirementsPath);
  overview["specPackagePath"] = json::Value(b.SpecPackagePath);
  return overview;
}

// The caller's non-claims were admitted sorted; they join the boundary's in
// one pass and are let go.
json::List nonClaimsOf(boundary& b) {
  const std::vector<std::string_view> own(std::begin(boundaryNonClaims), std::end(boundaryNonClaims));
  json::List out = report::SortedNonClaims(own, b.NonClaims);
  // Assigning a new vector gives the storage back; clear() would keep the capacity.
  b.NonClaims = std::vector<std::string>();
  return out;
}

// Leaves the caller's variable holding an empty value on success. If admission throws, the
// document stays as it was.
boundary admitDocument(json::Value& input) {
  boundary b = admitBoundary(input);
  // The boundary holds its own copies: the document is let go before the
  // report is built.
  input = json::Value();
  return b;
}

}  // namespace

std::pair<report::Record, int> Build(json::Value input) {
  boundary b = admitDocument(input);
  const findings f = check(b);
  const bool failed = !f.PathFailures.empty() || !f.CitationFailures.empty();

  json::List failureTexts;
  failureTexts.reserve(f.PathFailures.size() + f.CitationFailures.size());
  // The flag is ignored, so this list mixes both sorts of failure in text order.
  forEachFailure(b, f, [&](std::string_view text, bool) { failureTexts.emplace_back(text); });
  report::Record r;
  r.SchemaVersion = outputSchemaVersion;
  r.ReportKind = ReportKind;
  r.ReportID = b.BoundaryID;
  r.State = report::PassedOrFailed(!failed);
  r.Summary = summaryOf(b, f);
  // This must stay the first diagnostic: the split below reads the texts back from Diagnostics[0].
  r.Diagnostics.push_back({"failures", json::Value(std::move(failureTexts))});
  r.Diagnostics.push_back({"overview", json::Value(overviewOf(b))});
  // The citations rule holds its own copies of the failure list's texts: a
  // writer that frees each list once written reads the rules after the list.
  // The command's own path writes through Write, which holds nothing.
  std::vector<report::Diagnostic> citations;
  citations.reserve(f.CitationFailures.size());
  // Bound after both entries are pushed, since a later push could move the elements and leave the
  // reference dangling.
  const json::List& texts = r.Diagnostics[0].Value.AsList();
  // Separates the citations from the merged list with one cursor, which works because PathFailures
  // appear there in their own order. Given a durable, a non-durable, an overviewPath and a
  // requirementsPath text, the first two become failure.001 and failure.002 and the cursor skips
  // the others.
  for (size_t i = 0, path = 0; i < texts.size(); ++i) {
    if (path < f.PathFailures.size() && texts[i].AsString() == f.PathFailures[path]) {
      ++path;
      continue;
    }
    citations.push_back({report::FailureKey(citations.size() + 1), json::Value(std::string(texts[i].AsString()))});
  }
  r.RuleResults.reserve(2);
  // Each rule's status depends on its own list alone, so one can pass while the report as a whole
  // fails. Write emits the two in this same order.
  r.RuleResults.push_back({kBoundaryRule, f.PathFailures.empty() ? "passed" : "failed", kBoundaryMessage,
                           failureDiagnostics(f.PathFailures)});
  r.RuleResults.push_back(
      {kCitationsRule, f.CitationFailures.empty() ? "passed" : "failed", kCitationsMessage, std::move(citations)});
  r.NonClaims = nonClaimsOf(b);
  return {std::move(r), failed ? 1 : 0};
}

int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write) {
  // Takes the document out of the caller's value before admission, so the caller has given it up
  // even if admission throws.
  json::Value document = std::move(input);
  boundary b = admitDocument(document);
  const findings f = check(b);
  const bool failed = !f.PathFailures.empty() || !f.CitationFailures.empty();
  const json::List nonClaims = nonClaimsOf(b);
  // Each failure text is made where it is written, twice: in the failure list
  // and in the rule that reports it. Every text is fixed text or admitted text
  // of the decoded document, so none can fail the writer's checks and nothing
  // needs checking before the first piece.
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  // Writes the failures of one rule by walking all of them and skipping the other sort. position
  // moves only for those written, so the keys match the ones Build gives each rule.
  const auto failureList = [&](bool citations) {
    e.BeginList();
    size_t position = 0;
    forEachFailure(b, f, [&](std::string_view text, bool citation) {
      if (citation != citations) return;
      e.BeginObject();
      e.Key("key");
      e.Text(report::FailureKey(++position));
      e.Key("value");
      e.Text(text);
      e.EndObject();
    });
    e.EndList();
  };
  const auto rule = [&](std::string_view id, std::string_view message, bool citations, bool ruleFailed) {
    e.BeginObject();
    e.Key("diagnostics");
    failureList(citations);
    e.Key("message");
    e.Text(message);
    e.Key("ruleId");
    e.Text(id);
    e.Key("status");
    e.Text(ruleFailed ? "failed" : "passed");
    e.EndObject();
  };
  // The keys appear in the order of these calls, which is byte order from "diagnostics" to
  // "summary". A member added to the record in Build has to be written here too, at its place in
  // that order, or the two outputs differ.
  e.BeginObject();
  e.Key("diagnostics");
  e.BeginList();
  e.BeginObject();
  e.Key("key");
  e.Text("failures");
  e.Key("value");
  e.BeginList();
  forEachFailure(b, f, [&](std::string_view text, bool) { e.Text(text); });
  e.EndList();
  e.EndObject();
  e.BeginObject();
  e.Key("key");
  e.Text("overview");
  e.Key("value");
  e.Value(json::Value(overviewOf(b)));
  e.EndObject();
  e.EndList();
  e.Key("nonClaims");
  e.BeginList();
  for (const json::Value& text : nonClaims) e.Value(text);
  e.EndList();
  e.Key("reportId");
  e.Text(b.BoundaryID);
  e.Key("reportKind");
  e.Text(ReportKind);
  e.Key("ruleResults");
  e.BeginList();
  // The first flag picks the failures to list, false for paths and true for citations; the second
  // sets the status. They must agree on the same list, or a rule could list failures and still say
  // "passed".
  rule(kBoundaryRule, kBoundaryMessage, false, !f.PathFailures.empty());
  rule(kCitationsRule, kCitationsMessage, true, !f.CitationFailures.empty());
  e.EndList();
  e.Key("schemaVersion");
  e.Integer(outputSchemaVersion);
  e.Key("state");
  e.Text(report::StateText(report::PassedOrFailed(!failed)));
  e.Key("summary");
  e.Value(json::Value(summaryOf(b, f)));
  e.EndObject();
  e.Finish();
  return failed ? 1 : 0;
}

}  // namespace corvane::specoverviewclaims
