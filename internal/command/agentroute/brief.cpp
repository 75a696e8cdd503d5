// The brief packet: the one next action, its input refs, at most four
// blockers and counts of what was left out, within maxAgentBriefBytes.
#include <charconv>

#include "internal/command/agentroute/agentroute.h"
#include "internal/command/agentroute/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::agentroute {
namespace {

// Admits an integer of 0 or more, native or as base-10 number text.
bool nonNegativeInt(const json::Value& v, int64_t& out) {
  // A negative integer is refused but has already been stored in `out`, so callers must use `out`
  // only after a true result.
  if (v.IsInteger()) {
    out = v.AsInteger();
    return out >= 0;
  }
  if (!v.IsNumber()) return false;
  std::string_view text = v.AsNumber();
  if (text.empty()) return false;
  // The end check demands that the whole text is digits: "12" is admitted, while "1.5" stops at
  // the point and is refused. Text too large for int64_t comes back with an error code and is
  // refused as well.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= 0;
}

// Only the first command becomes the next action. With no commands the result is a null value
// rather than an empty object, and compactBriefAction relies on that difference.
json::Value briefNextAction(const std::vector<const json::Object*>& commands, const std::string& id) {
  if (commands.empty()) return json::Value();
  const json::Object& c = *commands[0];
  std::string suffix = commandRefSuffix(c);
  const json::Value& argv = admit::Member(c, "argv");
  return json::Object{
      {"actionId", id + ".action." + suffix},
      {"argv", argv},
      {"argvState", "inline"},
      {"commandId", id + ".command." + suffix},
      {"commandRef", stringFromMap(c, "command")},
      {"owner", "consumer_repository"},
  };
}

// Walks the text elements of the first command's argv and pairs each known flag with the text
// after it. For ["tool", 7, "--input", "a.json"] the 7 is passed over, and the one ref points to
// /nextCommands/0/argv/3, the place of the value and not of the flag.
json::List briefContextRefs(const std::vector<const json::Object*>& commands, const std::string& id) {
  json::List out;
  if (commands.empty()) return out;
  // Positions are those of the argv list itself, so non-text elements count.
  const json::Value& argv = admit::Member(*commands[0], "argv");
  if (!argv.IsList()) return out;
  std::vector<std::pair<size_t, std::string>> texts;
  const json::List& items = argv.AsList();
  for (size_t k = 0; k < items.size(); ++k) {
    if (items[k].IsString()) texts.emplace_back(k, items[k].AsString());
  }
  // The bound i + 1 < size means a flag that ends the list has no value and yields no ref.
  for (size_t i = 0; i + 1 < texts.size();) {
    const std::string& flag = texts[i].second;
    std::string_view role = flag == "--input"       ? "caller_owned_input"
                            : flag == "--repo-root" ? "caller_owned_repo_root"
                                                    : "";
    if (role.empty()) {
      ++i;
      continue;
    }
    const auto& [position, value] = texts[i + 1];
    std::string hashed = flag;
    // The zero byte marks where the flag ends and the value begins, and having the flag in the
    // text keeps one path given to both flags as two different texts for inputRefID.
    hashed.push_back('\0');
    hashed += value;
    out.emplace_back(json::Object{
        {"refId", inputRefID(id, hashed)},
        {"role", role},
        {"sourceReportPointer", errors::Format("/nextCommands/0/argv/%d", {position})},
    });
    // Steps over the value too, so a value that itself reads "--repo-root" is not taken for a flag
    // in the next round.
    i += 2;
  }
  return out;
}

// Counted is never below the size of Retained, and the difference between them is the number of
// blockers left out of the packet.
struct blockers {
  json::List Retained;
  size_t Counted = 0;
};

void appendBoundedBriefBlocker(blockers& b, json::Object blocker) {
  // Counting comes before the limit test, so dropped blockers are still counted. Six blockers with
  // a limit of four leave Counted at 6 and four retained, which is reported as 2 omitted.
  ++b.Counted;
  if (b.Retained.size() < maxBriefBlockerItems) b.Retained.emplace_back(std::move(blocker));
}

// The order of the three sources decides what survives the limit: the unknown goal first, then
// missing inputs, then observed reports. Moving a block changes which blockers the agent sees.
blockers briefBlockers(const json::Object& report, const std::string& id) {
  blockers b;
  if (stringFromMap(report, "state") == "blocked_unknown_goal") {
    appendBoundedBriefBlocker(b, json::Object{{"blockerId", id + ".blocker.unknown-goal"}, {"kind", "unknown_goal"}});
  }
  std::vector<const json::Object*> required = mapsFromAny(admit::Member(report, "requiredInputs"));
  // Ids count from 1 and pointers from 0, so the first input gets ".required-input.01" together
  // with "/requiredInputs/0".
  for (size_t i = 0; i < required.size(); ++i) {
    appendBoundedBriefBlocker(b, json::Object{
                                     {"blockerId", errors::Format("%s.blocker.required-input.%02d", {id, i + 1})},
                                     {"kind", "missing_input"},
                                     {"sourceReportPointer", errors::Format("/requiredInputs/%d", {i})},
                                     {"subject", requiredInputLabel(*required[i])},
                                 });
  }
  std::vector<const json::Object*> observed = mapsFromAny(admit::Member(report, "observedReports"));
  for (size_t n = 0; n < observed.size(); ++n) {
    std::string state = stringFromMap(*observed[n], "state");
    // Any state other than "passed" blocks, an empty one included. Passed reports still use up a
    // number: for passed then failed, the single blocker is ".observed-report.02" with pointer
    // "/observedReports/1".
    if (state == "passed") continue;
    appendBoundedBriefBlocker(b, json::Object{
                                     {"blockerId", errors::Format("%s.blocker.observed-report.%02d", {id, n + 1})},
                                     {"kind", "observed_report"},
                                     {"sourceReportPointer", errors::Format("/observedReports/%d", {n})},
                                     {"state", state},
                                     {"subject", stringFromMap(*observed[n], "kind")},
                                 });
  }
  return b;
}

size_t omittedCommandCount(const json::Value& omitted) {
  size_t n = 0;
  for (const json::Object* o : mapsFromAny(omitted)) {
    // Entries without a command name are not counted, so the number can be lower than the length
    // of the list.
    if (!stringFromMap(*o, "command").empty()) ++n;
  }
  return n;
}

json::Object briefOmissionSummary(const json::Object& report, int64_t available, size_t omittedBlockers) {
  // On a routed report the selected command is itself among the available ones, so 3 available
  // gives 2 alternatives. The test for above 0 keeps the count from going negative, and in other
  // states it stays as given.
  if (stringFromMap(report, "state") == "routed" && available > 0) --available;
  return json::Object{
      {"availableAlternativeCommandCount", available},
      {"detailClasses",
       json::List{"explanatory_prose", "full_action_plan", "policy_non_claim_text", "route_questions"}},
      {"omittedBlockerCount", omittedBlockers},
      {"sourceOmittedCommandCount", omittedCommandCount(admit::Member(report, "omitted"))},
  };
}

// `whole` is the value that holds `report`, for its digest.
json::Object projectAgentBrief(const json::Object& report, const json::Value& whole) {
  std::string id = reportID(report);
  std::string digestRef;
  try {
    digestRef = digest::StableJSONSHA256Ref(whole);
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    errors::Fail("digest agent-route report: %w", {e});
  }
  std::vector<const json::Object*> commands = mapsFromAny(admit::Member(report, "nextCommands"));
  blockers b = briefBlockers(report, id);
  const json::Value& summaryValue = admit::Member(report, "summary");
  // Gives the reference below something to bind to when the summary is not an object. Such a
  // report is then judged like one with an empty summary.
  static const json::Object emptySummary;
  const json::Object& summary = summaryValue.IsObject() ? summaryValue.AsObject() : emptySummary;
  int64_t available = 0;
  if (!nonNegativeInt(admit::Member(summary, "availableCommandCount"), available)) {
    errors::Fail("agent-route report summary availableCommandCount must be a non-negative integer");
  }
  std::string profile = stringFromMap(summary, "launcherProfile");
  if (profile.empty()) errors::Fail("agent-route report summary launcherProfile must be non-empty");
  // Must be worked out before the return statement, which moves Retained away and would leave its
  // size meaningless.
  size_t omittedBlockers = b.Counted - b.Retained.size();
  return json::Object{
      {"blockers", std::move(b.Retained)},
      {"boundaryPolicyRefs", json::List{"REQ-TESSAL-SPEC-005", "REQ-TESSAL-SPEC-026"}},
      {"contextRefs", briefContextRefs(commands, id)},
      {"detailAccess",
       json::Object{
           {"commandRef", "agent-route"},
           {"launcherProfile", profile},
           {"outputArgs", json::Object{{"full", json::List{"--agent-envelope", "--agent-envelope-mode", "full"}},
                                       {"report", json::List{}}}},
           {"requiresOriginalInput", true},
           {"requiresOriginalLauncherContext", true},
           {"sourceReportDigest", digestRef},
           {"sourceReportId", id},
       }},
      {"nextAction", briefNextAction(commands, id)},
      {"omissionSummary", briefOmissionSummary(report, available, omittedBlockers)},
      {"packetId", id + ".agent-brief"},
      {"packetKind", "tessal.agent-route.brief"},
      {"routeFamily", stringFromMap(report, "selectedRouteFamily")},
      {"schemaVersion", 1},
      {"state", stringFromMap(report, "state")},
  };
}

// The size is that of the pretty layout in bytes, so indentation and line breaks count towards the
// limit. `failure` is a format whose %w takes the caught error.
size_t prettySize(const json::Value& packet, std::string_view failure) {
  try {
    return stablejson::MarshalLayout(packet, stablejson::kLayoutPretty).size();
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    // Fail does not return, which is why nothing follows the catch block in a function that must
    // give a size.
    errors::Fail(failure, {e});
  }
}

// Drops the next action's argv; the agent asks for the full envelope instead.
void compactBriefAction(json::Object& packet) {
  json::Value& action = packet["nextAction"];
  // Without commands the action is null and there is nothing to drop, so the second size test in
  // agentBriefOf sees the same packet and fails too.
  if (!action.IsObject()) return;
  // The pointers in contextRefs stay meaningful after this, because they lead into the source
  // report's argv and not into this packet's.
  action.AsObject().erase("argv");
  action.AsObject().insert_or_assign("argvState", "detail_required");
}

}  // namespace

json::Value AgentBrief(const json::Object& report) { return agentBriefOf(json::Value(report)); }

// `report` must hold an object. The packet is tried with argv, then without, and a size of exactly
// maxAgentBriefBytes still fits. If the smaller packet is too large as well, the call fails rather
// than cutting anything else.
json::Value agentBriefOf(const json::Value& report) {
  json::Value packet = projectAgentBrief(report.AsObject(), report);
  if (prettySize(packet, "serialize agent-route brief: %w") <= maxAgentBriefBytes) return packet;
  compactBriefAction(packet.AsObject());
  if (prettySize(packet, "serialize compacted agent-route brief: %w") <= maxAgentBriefBytes) return packet;
  errors::Fail("agent-route brief exceeds %d bytes", {maxAgentBriefBytes});
}

}  // namespace corvane::agentroute
