// Admission of proof receipt sets, the receipt consistency checks and the report.
#include "internal/command/proofreceiptadmission/proofreceiptadmission.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/proofvocab/proofvocab.h"
#include "internal/kernel/rfc3339/rfc3339.h"

namespace corvane::proofreceiptadmission {
namespace {

// Turns a JSON document of proof receipts into a report record, an exit code and, when asked for,
// a projection. Control runs in two stages. First admitInput and its readers copy the document
// into plain structs, and a malformed value ends the work through errors::Fail. Then evaluate
// checks how the fields of each receipt fit together and collects the breaches as text, so these
// still produce a report, with exit code 1. The second stage does not repeat the checks of the
// first: it relies on unique receipt ids and known statuses.
const std::vector<std::string> proofReceiptStatuses = proofvocab::ReceiptStatuses();
// Vocabularies are held twice: the set answers the membership test in enumeration, and the vector
// fixes the order in which its error message lists the values. Both must have the same members, or
// the message would disagree with the test.
const std::set<std::string> proofReceiptStatusSet = proofvocab::ReceiptStatusSet();
const std::vector<std::string> producerAdmissionClasses = proofvocab::MergeSatisfactionClasses();
const std::set<std::string> producerAdmissionClassSet = proofvocab::MergeSatisfactionClassSet();
const std::vector<std::string> artifactKinds = {"artifact", "log", "report"};
// Must stay below artifactKinds, since globals in one source file are initialised in the order
// they are defined. A new kind is added to the vector alone.
const std::set<std::string> artifactKindSet(artifactKinds.begin(), artifactKinds.end());

// Merged with the caller's own non-claims in evaluate, whether or not the receipts have failures.
constexpr std::string_view kBoundaryNonClaims[] = {
    "Proof receipt admission does not approve merge, release, rollout, or production readiness.",
    "Proof receipt admission does not authenticate producer identity.",
    "Proof receipt admission does not compute receipt freshness.",
    "Proof receipt admission does not execute native commands or prove command semantics.",
    "Proof receipt admission does not match receipts to current repository obligations.",
};

constexpr std::string_view kInputKeys[] = {"nonClaims", "receiptSetId", "receipts", "schemaVersion"};
// Any key that admitReceipt reads must be listed here as well, because KnownKeys checks the
// receipt against this list before a field is read.
constexpr std::string_view kReceiptKeys[] = {"artifactRefs",
                                             "commandDigest",
                                             "dependencyDigest",
                                             "environmentClass",
                                             "environmentDigest",
                                             "evidenceRefs",
                                             "exitCode",
                                             "finishedAt",
                                             "lockfileDigest",
                                             "nonClaims",
                                             "preconditionDigest",
                                             "producerAdmissionClass",
                                             "producerId",
                                             "proofBindingDigest",
                                             "proofPlanId",
                                             "provenanceRef",
                                             "receiptId",
                                             "receiptKind",
                                             "runnerClass",
                                             "runnerIdentity",
                                             "sourceRevision",
                                             "startedAt",
                                             "status",
                                             "toolchainDigest",
                                             "witnessSelectorDigest",
                                             "witnessSelectors"};
// Stops the build when the number of keys changes, at which point receipt, admitReceipt and the
// template in the input guide need the same change. A renamed key keeps the count and is not
// noticed here.
static_assert(std::size(kReceiptKeys) == 26);
constexpr std::string_view kArtifactKeys[] = {"kind", "path", "sha256"};

// Kind and Path together identify a reference within a receipt. Sha256 is not part of that
// identity, so the same pair with two different digests still counts as a repeat.
struct artifactRef {
  std::string Kind;
  std::string Path;
  std::string Sha256;
};

// Owns copies of its strings, which lets evaluateReleasing drop the document early. An empty
// optional stands for a JSON null. Once admitReceipt returns, each field is valid by itself, but
// combinations such as Status with ExitCode are not checked until receiptFailures.
struct receipt {
  std::vector<artifactRef> ArtifactRefs;
  std::string CommandDigest;
  std::optional<std::string> DependencyDigest;
  std::string EnvironmentClass;
  std::string EnvironmentDigest;
  std::vector<std::string> EvidenceRefs;
  // Empty is different from 0: a passed receipt needs a 0 here, while a blocked one must have no
  // value at all.
  std::optional<int64_t> ExitCode;
  std::string FinishedAt;
  std::optional<std::string> LockfileDigest;
  std::vector<std::string> NonClaims;
  std::string PreconditionDigest;
  std::string ProducerAdmissionClass;
  std::string ProducerID;
  std::string ProofBindingDigest;
  std::string ProofPlanID;
  std::optional<std::string> ProvenanceRef;
  std::string ReceiptID;
  std::string ReceiptKind;
  std::string RunnerClass;
  std::string RunnerIdentity;
  std::string SourceRevision;
  std::string StartedAt;
  std::string Status;
  std::string ToolchainDigest;
  std::string WitnessSelectorDigest;
  std::vector<std::string> WitnessSelectors;
  // The parsed timestamps, for comparing instants rather than texts.
  rfc3339::Instant Started;
  // Comparing the texts would give wrong answers: "09:30:00.5Z" sorts before "09:30:00Z" because
  // '.' is below 'Z', although it is half a second later.
  rfc3339::Instant Finished;
};

// After admitInput, Receipts is non-empty, sorted by ReceiptID and free of repeated ids. The
// report entries and the projection keep that order.
struct admittedInput {
  std::vector<std::string> NonClaims;
  std::string ReceiptSetID;
  std::vector<receipt> Receipts;
};

using elementReader = std::function<std::string(const json::Value&, std::string_view)>;

std::string field(std::string_view key) { return "proof receipt admission receipt." + std::string(key); }

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Checks the form alone and returns the text unchanged; the digest is not compared with the bytes
// it was made from.
std::string digestRef(const json::Value& raw, std::string_view context) {
  constexpr std::string_view prefix = "sha256:";
  // The order of the tests matters: the type is known before AsString is called, and the length of
  // 71 (7 for the prefix and 64 digits) is known before the iterator is moved past the prefix.
  // Uppercase hex fails in isHex.
  bool ok = raw.IsString() && raw.AsString().size() == prefix.size() + 64 && raw.AsString().starts_with(prefix) &&
            std::all_of(raw.AsString().begin() + prefix.size(), raw.AsString().end(), isHex);
  if (!ok) errors::Fail("%s must be sha256:<64 lowercase hex>", {context});
  return raw.AsString();
}

// Null is the one way to leave the digest out. An empty string goes on to digestRef and fails on
// its length.
std::optional<std::string> optionalDigestRef(const json::Value& raw, std::string_view context) {
  if (raw.IsNull()) return std::nullopt;
  return digestRef(raw, context);
}

// The receipt timestamp shape: date, "T", time, an optional fraction of 1 to 9
// digits, and "Z", all in upper case and ASCII digits.
bool matchesUTCTimestampShape(std::string_view s) {
  // Each 'd' stands for one digit and other characters must match exactly. The shape has 19
  // characters, so with the final Z the shortest text has 20. Values are not judged here:
  // "2024-13-45T99:99:99Z" fits the shape, and the calendar check is left to rfc3339::Parse.
  constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd";
  if (s.size() < shape.size() + 1 || s.back() != 'Z') return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd' ? !isDigit(s[i]) : s[i] != shape[i]) return false;
  }
  // Takes what lies between the seconds and the Z. For "2024-05-01T09:30:00.25Z", 23 characters
  // long, that is 23 - 19 - 1 = 3 characters, ".25".
  std::string_view rest = s.substr(shape.size(), s.size() - shape.size() - 1);
  if (rest.empty()) return true;
  // The bounds include the dot, so 2 to 10 characters mean 1 to 9 digits, and a lone "." is
  // refused.
  if (rest.size() < 2 || rest.size() > 10 || rest[0] != '.') return false;
  return std::all_of(rest.begin() + 1, rest.end(), isDigit);
}

// Tests the shape first, so an offset such as "+00:00" is refused before Parse sees it. The
// original text goes out through the text parameter and the instant is the return value; text is
// written only after both checks have passed.
rfc3339::Instant utcTimestamp(const json::Value& raw, std::string_view context, std::string& text) {
  if (!raw.IsString() || !matchesUTCTimestampShape(raw.AsString())) {
    errors::Fail("%s must be an RFC3339 UTC timestamp", {context});
  }
  std::optional<rfc3339::Instant> at = rfc3339::Parse(raw.AsString());
  if (!at) errors::Fail("%s must be a valid RFC3339 UTC timestamp", {context});
  text = raw.AsString();
  return *at;
}

// A JSON number whose text is a base-10 integer ("-0" reads as 0) from 0 to 255.
std::optional<int64_t> exitCode(const json::Value& raw, std::string_view context) {
  if (raw.IsNull()) return std::nullopt;
  if (raw.IsInteger() && raw.AsInteger() >= 0 && raw.AsInteger() <= 255) return raw.AsInteger();
  if (raw.IsNumber()) {
    std::string_view text = raw.AsNumber();
    // Handles numbers by their text when the test above did not accept them. "-0" leaves the digit
    // "0", which strips to nothing and gives 0. "1e2" and "0.0" are refused, since 'e' and '.' are
    // not digits.
    std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    // Three digits at most keep the value far inside int64 before the range check.
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(), isDigit)) {
      size_t first = digits.find_first_not_of('0');
      std::string_view significant = first == std::string_view::npos ? std::string_view() : digits.substr(first);
      if (significant.size() <= 3) {
        int64_t value = 0;
        for (char c : significant) value = value * 10 + (c - '0');
        if (text.starts_with('-')) value = -value;
        // Three digits can still be too large: "256" gives 256, fails this test and falls through
        // to the error below, as does "-1".
        if (value >= 0 && value <= 255) return value;
      }
    }
  }
  // The function has no return after this call, so it depends on errors::Fail never coming back.
  // The same holds for enumeration.
  errors::Fail("%s must be null or an integer between 0 and 255", {context});
}

std::optional<std::string> optionalPathField(const json::Value& raw, std::string_view context) {
  if (raw.IsNull()) return std::nullopt;
  return admit::RepoPathText(raw, context);
}

// Admits each element with the given reader, then checks the order of the results. The caller's
// list is not sorted on their behalf. The context is the same for all elements, so a message names
// the list and not the position.
std::vector<std::string> sortedList(const json::Value& raw, std::string_view context, bool allowEmpty,
                                    const elementReader& read) {
  if (!raw.IsList()) errors::Fail("%s must be a sorted unique string array", {context});
  std::vector<std::string> items;
  items.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) items.push_back(read(item, context));
  if (items.empty() && !allowEmpty) errors::Fail("%s must be non-empty", {context});
  // One strict comparison of neighbours covers both rules: "b", "a" fails on order and "a", "a"
  // fails as a repeat. Lists with no or one element skip the loop.
  for (size_t i = 1; i < items.size(); ++i) {
    if (!(items[i - 1] < items[i])) errors::Fail("%s must be sorted and unique", {context});
  }
  return items;
}

// A value that is not a string gets the same message as an unknown word. For an artifact kind the
// message ends in "must be one of: artifact, log, report".
std::string enumeration(const json::Value& raw, const std::set<std::string>& members,
                        const std::vector<std::string>& ordered, std::string_view context) {
  if (raw.IsString() && members.count(raw.AsString()) != 0) return raw.AsString();
  std::string list;
  for (const std::string& m : ordered) list += (list.empty() ? "" : ", ") + m;
  errors::Fail("%s must be one of: %s", {context, list});
}

std::string ruleID(const json::Value& raw, std::string_view context) { return admit::RuleID(raw, context); }
std::string nonEmptyText(const json::Value& raw, std::string_view context) { return admit::NonEmptyText(raw, context); }

artifactRef admitArtifactRef(const json::Object& in) {
  admit::KnownKeys(in, kArtifactKeys, "proof receipt admission artifactRef");
  artifactRef a;
  a.Kind = enumeration(admit::Member(in, "kind"), artifactKindSet, artifactKinds,
                       "proof receipt admission artifactRef.kind");
  a.Path = admit::RepoPathText(admit::Member(in, "path"), "proof receipt admission artifactRef.path");
  a.Sha256 = digestRef(admit::Member(in, "sha256"), "proof receipt admission artifactRef.sha256");
  return a;
}

// Fields are read one after another and the first bad one ends the work, so the order of the
// statements decides which error a caller sees when several fields are wrong.
receipt admitReceipt(const json::Object& in) {
  admit::KnownKeys(in, kReceiptKeys, "proof receipt admission receipt");
  receipt r;
  // A named local lives through the whole loop, whereas before C++23 a temporary in the range
  // expression is destroyed before the first pass.
  const std::string refsContext = field("artifactRefs");
  for (const json::Value& a : admit::ObjectArray(admit::Member(in, "artifactRefs"), refsContext)) {
    r.ArtifactRefs.push_back(admitArtifactRef(a.AsObject()));
  }
  // Callers may list artifact refs in any order, so they are sorted here. This also puts equal
  // kind and path pairs next to each other, which the neighbour check below needs: log b, artifact
  // a, log b becomes artifact a, log b, log b and is refused.
  std::sort(r.ArtifactRefs.begin(), r.ArtifactRefs.end(), [](const artifactRef& x, const artifactRef& y) {
    return x.Kind != y.Kind ? x.Kind < y.Kind : x.Path < y.Path;
  });
  for (size_t i = 1; i < r.ArtifactRefs.size(); ++i) {
    if (r.ArtifactRefs[i - 1].Kind == r.ArtifactRefs[i].Kind && r.ArtifactRefs[i - 1].Path == r.ArtifactRefs[i].Path) {
      errors::Fail("%s must be unique", {"proof receipt admission receipt artifact refs"});
    }
  }
  // The written return type matters: a deduced one would drop the reference and copy each JSON
  // member.
  auto m = [&](std::string_view key) -> const json::Value& { return admit::Member(in, key); };
  r.ReceiptID = ruleID(m("receiptId"), field("receiptId"));
  r.ReceiptKind = ruleID(m("receiptKind"), field("receiptKind"));
  r.SourceRevision = nonEmptyText(m("sourceRevision"), field("sourceRevision"));
  r.ProofPlanID = ruleID(m("proofPlanId"), field("proofPlanId"));
  r.ProofBindingDigest = digestRef(m("proofBindingDigest"), field("proofBindingDigest"));
  r.CommandDigest = digestRef(m("commandDigest"), field("commandDigest"));
  r.EnvironmentClass = ruleID(m("environmentClass"), field("environmentClass"));
  r.EnvironmentDigest = digestRef(m("environmentDigest"), field("environmentDigest"));
  r.PreconditionDigest = digestRef(m("preconditionDigest"), field("preconditionDigest"));
  r.WitnessSelectors = sortedList(m("witnessSelectors"), field("witnessSelectors"), false, ruleID);
  r.WitnessSelectorDigest = digestRef(m("witnessSelectorDigest"), field("witnessSelectorDigest"));
  r.ToolchainDigest = digestRef(m("toolchainDigest"), field("toolchainDigest"));
  r.DependencyDigest = optionalDigestRef(m("dependencyDigest"), field("dependencyDigest"));
  r.LockfileDigest = optionalDigestRef(m("lockfileDigest"), field("lockfileDigest"));
  r.RunnerIdentity = ruleID(m("runnerIdentity"), field("runnerIdentity"));
  r.RunnerClass = ruleID(m("runnerClass"), field("runnerClass"));
  r.ProducerID = ruleID(m("producerId"), field("producerId"));
  r.ProducerAdmissionClass = enumeration(m("producerAdmissionClass"), producerAdmissionClassSet,
                                         producerAdmissionClasses, field("producerAdmissionClass"));
  // Null is accepted here whatever the producer class; receiptFailures later demands a value for
  // merge_satisfying.
  r.ProvenanceRef = optionalPathField(m("provenanceRef"), field("provenanceRef"));
  r.Started = utcTimestamp(m("startedAt"), field("startedAt"), r.StartedAt);
  r.Finished = utcTimestamp(m("finishedAt"), field("finishedAt"), r.FinishedAt);
  r.Status = enumeration(m("status"), proofReceiptStatusSet, proofReceiptStatuses, field("status"));
  r.ExitCode = exitCode(m("exitCode"), field("exitCode"));
  r.EvidenceRefs = sortedList(m("evidenceRefs"), field("evidenceRefs"), false, admit::RepoPathText);
  // An empty list is allowed at this point because the need for a non-claim depends on the status,
  // which receiptFailures checks.
  r.NonClaims = sortedList(m("nonClaims"), field("nonClaims"), true, nonEmptyText);
  return r;
}

admittedInput admitInput(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("proof receipt admission input must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kInputKeys, "proof receipt admission input");
  admit::SchemaVersion(in, 1, "proof receipt admission", admit::VersionForm::numberText);
  admittedInput a;
  const json::List& receipts = admit::ObjectArray(admit::Member(in, "receipts"), "proof receipt admission receipts");
  a.Receipts.reserve(receipts.size());
  for (const json::Value& r : receipts) a.Receipts.push_back(admitReceipt(r.AsObject()));
  // Sorting by id makes the report independent of the input order of the receipts and brings equal
  // ids together for the check below.
  std::stable_sort(a.Receipts.begin(), a.Receipts.end(),
                   [](const receipt& x, const receipt& y) { return x.ReceiptID < y.ReceiptID; });
  if (a.Receipts.empty()) errors::Fail("proof receipt admission receipts must be non-empty");
  for (size_t i = 1; i < a.Receipts.size(); ++i) {
    if (a.Receipts[i - 1].ReceiptID == a.Receipts[i].ReceiptID) {
      errors::Fail("%s must be unique", {"proof receipt admission receipt ids"});
    }
  }
  a.ReceiptSetID = ruleID(admit::Member(in, "receiptSetId"), "proof receipt admission receiptSetId");
  a.NonClaims = sortedList(admit::Member(in, "nonClaims"), "proof receipt admission nonClaims", true, nonEmptyText);
  return a;
}

// Adds a message for each broken rule instead of stopping at the first. A failed receipt with a
// null exit code and no artifact refs, for example, yields two messages.
void receiptFailures(const receipt& r, std::vector<std::string>& out) {
  const bool ran = r.Status == "passed" || r.Status == "failed";
  const bool didNotRun = r.Status == "blocked" || r.Status == "not_run";
  // Equal instants pass, so a run may start and finish at the same recorded time.
  if (r.Finished < r.Started) out.push_back(errors::Format("receipt %s finished before it started", {r.ReceiptID}));
  if (ran && !r.ExitCode)
    out.push_back(errors::Format("receipt %s records %s without exitCode", {r.ReceiptID, r.Status}));
  // The presence test guards the dereference, and it keeps a missing exit code from being reported
  // a second time after the check above.
  if (r.Status == "passed" && r.ExitCode && *r.ExitCode != 0) {
    out.push_back(errors::Format("receipt %s records passed with non-zero exitCode", {r.ReceiptID}));
  }
  if (r.Status == "failed" && r.ExitCode && *r.ExitCode == 0) {
    out.push_back(errors::Format("receipt %s records failed with zero exitCode", {r.ReceiptID}));
  }
  // Tests presence, not value, so an exit code of 0 is a breach here too.
  if (didNotRun && r.ExitCode)
    out.push_back(errors::Format("receipt %s records %s with exitCode", {r.ReceiptID, r.Status}));
  if (ran && r.ArtifactRefs.empty()) {
    out.push_back(errors::Format("receipt %s records %s without artifact refs", {r.ReceiptID, r.Status}));
  }
  // Looks at the receipt's own non-claims; those of the whole set do not satisfy this rule.
  if (didNotRun && r.NonClaims.empty()) {
    out.push_back(errors::Format("receipt %s records %s without proof-scope non-claims", {r.ReceiptID, r.Status}));
  }
  if (r.ProducerAdmissionClass == "merge_satisfying" && !r.ProvenanceRef) {
    out.push_back(
        errors::Format("receipt %s records merge_satisfying producer admission without provenanceRef", {r.ReceiptID}));
  }
}

// Copies a short extract for the report and leaves the receipt intact. Digests, timestamps, the
// exit code and the reference lists are left out.
json::Value receiptEntry(const receipt& r) {
  json::Object o;
  o.emplace("environmentClass", r.EnvironmentClass);
  o.emplace("producerAdmissionClass", r.ProducerAdmissionClass);
  o.emplace("producerId", r.ProducerID);
  o.emplace("proofPlanId", r.ProofPlanID);
  o.emplace("receiptId", r.ReceiptID);
  o.emplace("receiptKind", r.ReceiptKind);
  o.emplace("runnerClass", r.RunnerClass);
  o.emplace("status", r.Status);
  return json::Value(std::move(o));
}

// Returns Evaluate's result for the admitted input, with the projection only
// when `projection` is set (the command's report does not read it). Each
// receipt's witness selectors are moved into the projection once the receipt
// is checked, so the result does not hold a second copy of them.
Result evaluate(admittedInput&& in, bool projection) {
  std::vector<std::string> failures;
  int64_t artifacts = 0, evidence = 0, merge = 0, blocked = 0, failed = 0, notRun = 0, passed = 0;
  json::List entries;
  entries.reserve(in.Receipts.size());
  Result result;
  if (projection) {
    // Copied and not moved, because the report id is taken from the same string further down.
    result.Projection.ReceiptSetID = in.ReceiptSetID;
    result.Projection.Receipts.reserve(in.Receipts.size());
  }
  for (receipt& r : in.Receipts) {
    receiptFailures(r, failures);
    artifacts += static_cast<int64_t>(r.ArtifactRefs.size());
    evidence += static_cast<int64_t>(r.EvidenceRefs.size());
    // The comparison adds 1 when true and 0 when false, as do the status counters below.
    merge += r.ProducerAdmissionClass == "merge_satisfying";
    blocked += r.Status == "blocked";
    failed += r.Status == "failed";
    notRun += r.Status == "not_run";
    passed += r.Status == "passed";
    entries.push_back(receiptEntry(r));
    if (projection)
      result.Projection.Receipts.push_back({r.EnvironmentClass, r.ProducerAdmissionClass, r.ProducerID, r.ProofPlanID,
                                            r.ReceiptID, r.ReceiptKind, r.Status, std::move(r.WitnessSelectors)});
  }
  // Orders the messages by text, so the order of the checks in receiptFailures does not show in
  // the report.
  std::sort(failures.begin(), failures.end());
  const int64_t count = static_cast<int64_t>(in.Receipts.size());

  report::Record& rec = result.Record;
  rec.SchemaVersion = 1;
  rec.ReportKind = ReportKind;
  rec.ReportID = in.ReceiptSetID;
  rec.State = report::PassedOrFailed(failures.empty());
  rec.Summary.emplace("artifactRefCount", artifacts);
  rec.Summary.emplace("blockedReceiptCount", blocked);
  // Any class other than merge_satisfying is counted here: 3 receipts with 1 merge_satisfying give
  // 2. A further class in the vocabulary would land in this number as well.
  rec.Summary.emplace("declaredAdvisoryProducerClassReceiptCount", count - merge);
  rec.Summary.emplace("declaredMergeSatisfyingProducerClassReceiptCount", merge);
  rec.Summary.emplace("evidenceRefCount", evidence);
  rec.Summary.emplace("failedReceiptCount", failed);
  rec.Summary.emplace("failureCount", static_cast<int64_t>(failures.size()));
  rec.Summary.emplace("notRunReceiptCount", notRun);
  rec.Summary.emplace("passedReceiptCount", passed);
  rec.Summary.emplace("receiptCount", count);
  rec.Diagnostics.push_back({"failures", json::Value(admit::StringSliceToAny(failures))});
  rec.Diagnostics.push_back({"receipts", json::Value(std::move(entries))});
  // The result is a fixed "passed" that states the scope of the command; failures in the receipts
  // show in the next rule.
  rec.RuleResults.push_back({"tessal.proof-receipt-admission.boundary",
                             "passed",
                             "tessal validates proof receipt shape without authenticating producers, executing "
                             "commands, or deciding freshness",
                             {}});
  rec.RuleResults.push_back(
      report::FailureListRule("tessal.proof-receipt-admission.receipts",
                              "receipts carry required plan, binding, command, environment, witness, runner, "
                              "producer, timestamp, evidence, artifact, and non-claim fields",
                              failures));
  rec.NonClaims = report::SortedNonClaims(kBoundaryNonClaims, in.NonClaims);
  // Uses the same test as State, so the exit code and the reported state cannot disagree.
  result.ExitCode = failures.empty() ? 0 : 1;
  return result;
}

// Nothing admitted views the document: it goes before the report is built.
Result evaluateReleasing(json::Value& input, bool projection) {
  admittedInput in = admitInput(input);
  // Frees the JSON tree before evaluate allocates the report. A view or reference into the
  // document added to receipt or artifactRef would dangle from here on.
  input = json::Value();
  return evaluate(std::move(in), projection);
}

}  // namespace

// Leaves the caller's document untouched, so it stays in memory beside the admitted copy and the
// report.
Result Evaluate(const json::Value& input) { return evaluate(admitInput(input), true); }

// After a successful call the caller's object holds a default json::Value, so it must not be read
// for its old content.
Result Evaluate(json::Value&& input) { return evaluateReleasing(input, true); }

// Takes the document by value: a caller that moves it in avoids a copy of the tree. It asks for no
// projection, so the one in the result stays empty and is dropped.
std::pair<report::Record, int> Build(json::Value input) {
  Result r = evaluateReleasing(input, false);
  return {std::move(r.Record), r.ExitCode};
}

}  // namespace corvane::proofreceiptadmission
