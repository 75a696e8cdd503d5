// The reviewer handoff: exact quotes of requirement invariants with a question
// each, admitted against the session's anchors and packed with a review slice.
#include <algorithm>

#include "internal/command/requirementbrowser/workspace.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/secretjson/secretjson.h"
#include "internal/kernel/stablejson/stablejson.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::requirementbrowser::internal {
namespace {

// Turns a reviewer's JSON request into a handoff packet, or throws if any part of it is not
// acceptable. The body is read and decoded under a byte limit, then each annotation is matched
// against the session's anchors and given an id derived from its content. The requirements behind
// the annotations select a review slice of the session's snapshot. The finished packet is scanned
// for secrets and measured last, so both checks cover everything that is returned. The session is
// only read.
constexpr uint64_t kMaxHandoffRequestBytes = 1048576;
constexpr size_t kMaxHandoffAnnotations = 64;
constexpr size_t kMaxQuoteBytes = 65536;
constexpr size_t kMaxQuestionBytes = 4096;
constexpr size_t kMaxContextBytes = 1048576;
constexpr size_t kMaxPacketBytes = 2097152;

// The byte offset of every code point of `text`, and the text's length last.
std::vector<size_t> CodePointOffsets(std::string_view text) {
  std::vector<size_t> at;
  for (size_t i = 0; i < text.size();) {
    at.push_back(i);
    i += unicodepolicy::NextScalar(text, i).size;
  }
  // The closing entry lets an end position equal to the number of code points be used as an index.
  // For "aé" the offsets are 0, 1 and 3.
  at.push_back(text.size());
  return at;
}

// Knows ASCII white space only, independent of the locale; a quote made of other Unicode spaces is
// not blank by this test.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

json::Object AdmitAnnotation(const json::Object& raw, const WorkspaceSession& session) {
  admit::KnownKeys(raw, {"anchorId", "endCodePoint", "exactQuote", "question", "startCodePoint"},
                   "browser handoff annotation");
  auto member = [&](std::string_view key) -> const json::Value* {
    auto it = raw.find(key);
    return it == raw.end() ? nullptr : &it->second;
  };
  const json::Value* anchorID = member("anchorId");
  // A missing id, one that is not a string and one the session does not know give the same error.
  if (anchorID == nullptr || !anchorID->IsString()) throw errors::Error("handoff references unknown anchor");
  auto found = session.anchors.find(anchorID->AsString());
  if (found == session.anchors.end()) throw errors::Error("handoff references unknown anchor");
  const WorkspaceAnchor& anchor = found->second;

  const json::Value* quote = member("exactQuote");
  // The size limit counts bytes, not code points. An empty quote is refused too, since all_of is
  // true for an empty range.
  if (quote == nullptr || !quote->IsString() || quote->AsString().size() > kMaxQuoteBytes ||
      std::all_of(quote->AsString().begin(), quote->AsString().end(), IsSpace) ||
      admit::ContainsSecretLikeValue(quote->AsString())) {
    throw errors::Error("handoff quote is invalid");
  }
  const json::Value none;
  const json::Value* rawStart = member("startCodePoint");
  // A bad start fails with its own message, while a missing or bad end becomes -1 and is reported
  // below as a quote that does not resolve.
  int64_t start = NonNegativeJSONInteger(rawStart ? *rawStart : none, "browser handoff startCodePoint");
  std::vector<size_t> offsets = CodePointOffsets(anchor.text);
  // The closing offset is not a code point, hence the minus one.
  int64_t count = static_cast<int64_t>(offsets.size()) - 1;
  int64_t end = -1;
  if (const json::Value* rawEnd = member("endCodePoint")) {
    try {
      end = NonNegativeJSONInteger(*rawEnd, "browser handoff endCodePoint");
    } catch (const errors::Error& caught) {
      errors::PassEnvironmentFailure(caught);
      end = -1;
    }
  }
  // The range tests must come before the comparison, because they keep start and end inside the
  // offsets. The quote must then equal the range byte for byte: in "naïve", start 2 and end 4 give
  // bytes 2 to 5, which is "ïv".
  if (end < 0 || start >= end || end > count ||
      anchor.text.compare(offsets[start], offsets[end] - offsets[start], quote->AsString()) != 0) {
    throw errors::Error("handoff quote does not resolve inside anchor");
  }
  const json::Value* rawQuestion = member("question");
  std::string question = admit::NonEmptyText(rawQuestion ? *rawQuestion : none, "browser handoff question");
  if (question.size() > kMaxQuestionBytes) throw errors::Error("browser handoff question exceeds byte limit");
  // Up to 32 code points of context on either side, clamped to the anchor's text: start 40 takes
  // the prefix from 8, start 10 takes it from 0. Cutting at the offsets keeps multi-byte
  // characters whole.
  int64_t prefixStart = std::max<int64_t>(0, start - 32);
  int64_t suffixEnd = std::min<int64_t>(end + 32, count);
  return json::Object{
      {"anchor", AnchorValue(anchor)},
      {"endCodePoint", end},
      {"exactQuote", quote->AsString()},
      {"prefix", anchor.text.substr(offsets[prefixStart], offsets[start] - offsets[prefixStart])},
      {"question", question},
      {"startCodePoint", start},
      {"suffix", anchor.text.substr(offsets[end], offsets[suffixEnd] - offsets[end])},
  };
}

// The question is left out of the identity, so two questions about the same range of the same
// anchor get the same id.
std::string HandoffTargetID(const json::Object& annotation) {
  json::Object identity;
  for (const char* key : {"anchor", "endCodePoint", "exactQuote", "prefix", "startCodePoint", "suffix"}) {
    identity[key] = annotation.at(key);
  }
  return digest::StableJSONSHA256Ref(identity);
}

}  // namespace

json::Object BuildHandoffPacket(HttpRequest& req, const WorkspaceSession& session) {
  // Refuses a declared oversize before reading anything. A request may come without a declared
  // length, so the read below has a limit as well.
  if (req.contentLength() && *req.contentLength() > kMaxHandoffRequestBytes) {
    throw errors::Error("handoff exceeds byte limit");
  }
  std::string body;
  try {
    // The extra byte lets a body of 1048577 bytes through to the decoder, which is given the exact
    // limit of 1048576.
    body = req.ReadBody(kMaxHandoffRequestBytes + 1);
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    throw errors::Error("invalid JSON input: exceeds resource limit");
  }
  return BuildHandoffPacketFromBody(body, session);
}

json::Object BuildHandoffPacketFromBody(std::string_view body, const WorkspaceSession& session) {
  json::Value value = admission::DecodeJSONBytes(body, static_cast<int64_t>(kMaxHandoffRequestBytes));
  if (!value.IsObject()) throw errors::Error("handoff must be an object");
  admit::KnownKeys(value.AsObject(), {"annotations"}, "browser handoff");
  const json::Value* list = value.Find("annotations");
  if (list == nullptr || !list->IsList() || list->AsList().empty() || list->AsList().size() > kMaxHandoffAnnotations) {
    throw errors::Error("handoff annotations must contain 1 to 64 records");
  }
  json::List annotations;
  std::set<std::string> targets;
  std::set<std::string> requirementIDs;
  for (const json::Value& entry : list->AsList()) {
    if (!entry.IsObject()) throw errors::Error("handoff annotation must be an object");
    json::Object admitted = AdmitAnnotation(entry.AsObject(), session);
    std::string target = HandoffTargetID(admitted);
    // One repeated target fails the whole handoff, even if the questions differ; see
    // HandoffTargetID.
    if (!targets.insert(target).second) throw errors::Error("handoff target ids must be unique");
    // Added after the id has been computed, so it is not part of what it identifies.
    admitted["targetId"] = target;
    // Several annotations on one requirement add its id once, and the set gives the slicer the ids
    // in sorted order whatever the order of the annotations.
    requirementIDs.insert(admitted.at("anchor").AsObject().at("requirementId").AsString());
    annotations.push_back(std::move(admitted));
  }
  // The slicer admits its query as decoded JSON, so the limits are number text.
  json::Object query{{"maxNodes", json::Value::Number("4096")},
                     {"maxRequirements", json::Value::Number("16384")},
                     {"profile", "review"},
                     {"requirementIds", admit::StringSliceToAny({requirementIDs.begin(), requirementIDs.end()})}};
  json::Value context =
      requirementcontext::SliceSnapshot(query, json::Value("browser.handoff.context"), session.snapshot);
  try {
    // The throw is caught just below, so a slice that is too large and one that cannot be
    // serialized end in the same message.
    if (stablejson::Marshal(context).size() > kMaxContextBytes) throw errors::Error("too large");
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    throw errors::Error("handoff review context exceeds byte limit");
  }
  json::Object packet{
      {"annotations", std::move(annotations)},
      {"context", std::move(context)},
      {"handoffKind", "tessal.requirement-browser-question"},
      {"instructionAuthority", "browser_session_submission"},
      {"nonClaims", admit::StringSliceToAny(ServerNonClaims())},
      {"schemaVersion", 2},
      {"snapshotRefs", json::List{json::Object{{"role", "current"}, {"snapshotId", session.snapshotID}}}},
      {"sourceTextAuthority", "untrusted_context"},
      {"state", "submitted"},
  };
  json::Value packetValue(packet);
  std::vector<secretjson::Finding> findings;
  try {
    // A scan that throws is treated like a finding, so a packet that could not be scanned is not
    // returned.
    findings = secretjson::Scan(packetValue, "browser_handoff");
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    throw errors::Error("handoff packet contains secret-shaped data");
  }
  if (!findings.empty()) throw errors::Error("handoff packet contains secret-shaped data");
  try {
    // The limit on the request does not bound the packet, because anchors, prefixes, suffixes and
    // the review slice are added from the session.
    if (stablejson::Marshal(packetValue).size() > kMaxPacketBytes) throw errors::Error("too large");
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    throw errors::Error("handoff packet exceeds byte limit");
  }
  return packet;
}

}  // namespace corvane::requirementbrowser::internal
