// The one evaluation of a demo's impact input. The impact builder writes its
// report as it makes it; the pilot reads what it needs from those bytes as they
// come and keeps nothing else of the report, whose lists (every changed and
// proof-like path, a record per unbound proof change) would otherwise stand
// whole beside the builder's own admitted input.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/command/impact/impact.h"
#include "internal/command/pilotadmission/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::pilotadmission {
namespace {

constexpr std::string_view kFailurePrefix = "impact demo failed: ";

// The most bytes of one part of a failure text being read.
constexpr size_t kPartBytes = 64 << 10;

// An incremental reader of the report's bytes: it tracks the open containers
// and the member keys on the way to the few members the pilot reads, and
// copies only the texts of those members.
class reportReader {
 public:
  reportReader(const std::vector<std::string_view>& sourceOwned, impactReportFacts& facts, FailureLog& failures,
               std::vector<bool>& sourceOwnedChanged)
      : sourceOwned_(sourceOwned), facts_(facts), failures_(failures), changed_(sourceOwnedChanged) {}

  void feed(std::string_view piece) {
    size_t i = 0;
    while (i < piece.size()) {
      if (inString_) {
        i = stringBytes(piece, i);
        continue;
      }
      const char c = piece[i++];
      switch (c) {
        case ' ':
        case '\n':
        case '\r':
        case '\t':
          break;
        case '{':
        case '[':
          valueStarts(c);
          stack_.push_back(c);
          expectKey_ = c == '{';
          awaitingValue_ = c == '[';
          break;
        case '}':
        case ']':
          if (!stack_.empty()) stack_.pop_back();
          expectKey_ = false;
          awaitingValue_ = false;
          break;
        case ':':
          awaitingValue_ = true;
          break;
        case ',':
          if (!stack_.empty() && stack_.back() == '{') {
            expectKey_ = true;
          } else {
            awaitingValue_ = true;
          }
          break;
        case '"':
          stringStarts();
          break;
        default:  // a byte of a number or a literal
          if (awaitingValue_) valueStarts(c);
      }
    }
  }

 private:
  bool inObligations() const {
    return stack_.size() >= 2 && stack_[0] == '{' && stack_[1] == '[' && key1_ == "obligations";
  }

  // A value begins at the current depth: an obligation entry is counted.
  void valueStarts(char first) {
    awaitingValue_ = false;
    if (stack_.size() == 2 && inObligations()) {
      ++facts_.ObligationEntries;
      if (first == '{') ++facts_.ObligationObjects;
    }
  }

  void stringStarts() {
    inString_ = true;
    escaped_ = false;
    hasEscape_ = false;
    token_.clear();
    isKey_ = expectKey_;
    expectKey_ = false;
    if (!isKey_) valueStarts('"');
    const size_t depth = stack_.size();
    target_ = target::none;
    if (isKey_) {
      if (depth == 1 && stack_[0] == '{') target_ = target::topKey;
      if (depth == 3 && inObligations() && stack_[2] == '{') target_ = target::obligationKey;
      return;
    }
    if (depth == 1 && stack_[0] == '{' && key1_ == "impactState") target_ = target::impactState;
    if (depth == 2 && stack_[0] == '{' && stack_[1] == '[') {
      if (key1_ == "changedPaths") target_ = target::changedPath;
      if (key1_ == "failures") target_ = target::failure;
    }
    // A failure is read into its pilot failure's text in parts of a bounded
    // size, which the log then takes over: a long one (a list joined into one
    // text) is never copied whole, and its parts fit in the room the builder's
    // freed document leaves.
    if (target_ == target::failure) {
      parts_.clear();
      parts_.emplace_back(kFailurePrefix);
    }
    if (depth == 3 && inObligations() && stack_[2] == '{' && key3_ == "requirementId") {
      target_ = target::requirementID;
    }
    if (depth == 4 && inObligations() && stack_[2] == '{' && stack_[3] == '[' && key3_ == "changeReasons") {
      target_ = target::changeReason;
    }
  }

  // Reads string bytes from `i`; returns where it stopped.
  size_t stringBytes(std::string_view piece, size_t i) {
    const bool keep = target_ != target::none;
    if (escaped_) {
      if (keep) keepBytes(piece.substr(i, 1));
      escaped_ = false;
      return i + 1;
    }
    const size_t end = stablejson::PlainRunEnd(piece, i);
    if (keep) keepBytes(piece.substr(i, end - i));
    if (end == piece.size()) return end;
    const char c = piece[end];
    if (c == '"') {
      inString_ = false;
      stringEnds();
      return end + 1;
    }
    if (c == '\\') {
      escaped_ = true;
      hasEscape_ = true;
    }
    if (keep) keepBytes(piece.substr(end, 1));
    return end + 1;
  }

  void keepBytes(std::string_view bytes) {
    if (target_ != target::failure) {
      token_.append(bytes);
      return;
    }
    while (!bytes.empty()) {
      if (parts_.back().size() >= kPartBytes) parts_.emplace_back().reserve(kPartBytes);
      const size_t room = kPartBytes - std::min(kPartBytes, parts_.back().size());
      const size_t n = std::min(room, bytes.size());
      parts_.back().append(bytes.substr(0, n));
      bytes.remove_prefix(n);
    }
  }

  void stringEnds() {
    if (target_ == target::none) return;
    if (target_ == target::failure) {
      if (hasEscape_) {
        std::string raw;
        for (const std::string& part : parts_) raw += part;
        parts_.assign(1, std::string(kFailurePrefix) +
                             admission::DecodeStringBody(std::string_view(raw).substr(kFailurePrefix.size())));
      }
      failures_.Take(std::move(parts_));
      parts_.clear();
      return;
    }
    if (hasEscape_) token_ = admission::DecodeStringBody(token_);
    switch (target_) {
      case target::topKey:
        key1_ = token_;
        break;
      case target::obligationKey:
        key3_ = token_;
        break;
      case target::impactState:
        facts_.ImpactState = json::Value(token_);
        break;
      case target::changedPath: {
        auto it = std::lower_bound(sourceOwned_.begin(), sourceOwned_.end(), token_);
        for (; it != sourceOwned_.end() && *it == token_; ++it)
          changed_[static_cast<size_t>(it - sourceOwned_.begin())] = true;
        break;
      }
      case target::failure:  // taken above
        break;
      case target::requirementID:
        facts_.RequirementIDs.push_back(token_);
        break;
      case target::changeReason:
        facts_.ChangeReasons.push_back(token_);
        break;
      case target::none:
        break;
    }
  }

  enum class target { none, topKey, obligationKey, impactState, changedPath, failure, requirementID, changeReason };

  const std::vector<std::string_view>& sourceOwned_;
  impactReportFacts& facts_;
  FailureLog& failures_;
  std::vector<bool>& changed_;
  std::string stack_;  // the open containers, '{' or '['
  bool expectKey_ = false;
  bool awaitingValue_ = true;
  bool inString_ = false;
  bool escaped_ = false;
  bool hasEscape_ = false;
  bool isKey_ = false;
  target target_ = target::none;
  std::string token_;               // the text being read, but for a failure
  std::vector<std::string> parts_;  // the failure being read
  std::string key1_;                // the member of the report being read
  std::string key3_;                // the member of the obligation being read
};

// Returns true when `value` holds at least `limit` values, counted until the limit.
bool holdsAtLeast(const json::Value& value, size_t limit, size_t& counted) {
  if (++counted >= limit) return true;
  if (value.IsList()) {
    for (const json::Value& item : value.AsList()) {
      if (holdsAtLeast(item, limit, counted)) return true;
    }
  } else if (value.IsObject()) {
    for (const auto& [key, member] : value.AsObject()) {
      if (holdsAtLeast(member, limit, counted)) return true;
    }
  }
  return false;
}

// Reads the facts of a report built as a value, as reportReader reads them from its bytes.
void readReportValue(json::Value&& report, const std::vector<std::string_view>& sourceOwned, impactReportFacts& facts,
                     FailureLog& failures, std::vector<bool>& changed) {
  if (!report.IsObject()) return;
  const json::Object& members = report.AsObject();
  facts.ImpactState =
      admit::Member(members, "impactState").IsString() ? admit::Member(members, "impactState") : json::Value();
  const json::Value& paths = admit::Member(members, "changedPaths");
  if (paths.IsList()) {
    for (const json::Value& path : paths.AsList()) {
      if (!path.IsString()) continue;
      auto it = std::lower_bound(sourceOwned.begin(), sourceOwned.end(), path.AsString());
      for (; it != sourceOwned.end() && *it == path.AsString(); ++it) {
        changed[static_cast<size_t>(it - sourceOwned.begin())] = true;
      }
    }
  }
  const json::Value& reportFailures = admit::Member(members, "failures");
  if (reportFailures.IsList()) {
    for (const json::Value& failure : reportFailures.AsList()) {
      if (failure.IsString()) failures.push_back(kFailurePrefix, failure.AsString());
    }
  }
  const json::Value& obligations = admit::Member(members, "obligations");
  if (!obligations.IsList()) return;
  facts.ObligationEntries = static_cast<int64_t>(obligations.AsList().size());
  for (const json::Value& obligation : obligations.AsList()) {
    if (!obligation.IsObject()) continue;
    ++facts.ObligationObjects;
    const json::Value& id = admit::Member(obligation, "requirementId");
    if (id.IsString()) facts.RequirementIDs.push_back(id.AsString());
    const json::Value& reasons = admit::Member(obligation, "changeReasons");
    if (!reasons.IsList()) continue;
    for (const json::Value& reason : reasons.AsList()) {
      if (reason.IsString()) facts.ChangeReasons.push_back(reason.AsString());
    }
  }
}

}  // namespace

impactReading readingFor(const json::Value& impactInput) {
  size_t counted = 0;
  return holdsAtLeast(impactInput, kValueReadingLimit, counted) ? impactReading::bytes : impactReading::value;
}

impactReportFacts evaluateImpact(json::Value&& impactInput, const std::vector<std::string_view>& sourceOwned,
                                 std::vector<bool>& sourceOwnedChanged, failureList& failures, impactReading reading) {
  impactReportFacts facts;
  sourceOwnedChanged.assign(sourceOwned.size(), false);
  // The report's failures come before its state: each is recorded as it is
  // read, and all are taken back should the state be "ok".
  const FailureLog::Mark before = failures.Here();
  switch (reading) {
    case impactReading::value:
      readReportValue(impact::Build(impactInput).first, sourceOwned, facts, failures, sourceOwnedChanged);
      break;
    case impactReading::bytes: {
      reportReader reader(sourceOwned, facts, failures, sourceOwnedChanged);
      impact::Write(std::move(impactInput), stablejson::kLayoutCompact,
                    [&](std::string_view piece) { reader.feed(piece); });
      break;
    }
  }
  if (isText(facts.ImpactState, "ok")) failures.Rewind(before);
  return facts;
}

}  // namespace corvane::pilotadmission
