// Admission of the agent route input and the route report.
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "internal/command/agentroute/agentroute.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/adoptionmode/adoptionmode.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::agentroute {
namespace {

// Turns a caller's JSON input into a route report and an exit code. Admission comes first and
// fails on bad input, leaving a routeInput whose values are checked and whose observed reports are
// sorted by ref. The goal then selects a row of the route table, and the row is compared with the
// available inputs to find missing inputs, runnable commands and omitted ones. Commands are handed
// out only in the state "routed", which is also the only one with code 0. Building the report
// moves the observed refs out of the routeInput, so one routeInput serves for one report.
constexpr std::string_view kBrowserServer = "requirement-browser-server";
// Compared in two places: admission allows openBrowser only with this mode, and commandReports
// adds "--serve" only for it.
constexpr std::string_view kServeLocalView = "serve_local_view";

// The views point at string literals, which live as long as the program. mergedNonClaims sorts
// these together with the caller's texts, so their order here does not show in the report.
const std::vector<std::string_view> fixedNonClaims = {
    "agent-route selects a deterministic Tessal command family from explicit caller-owned facts only.",
    "agent-route does not read repository state, execute returned commands, inspect native tests, or write files.",
    "agent-route does not decide product meaning, proof freshness, producer trust, merge, release, rollout, "
    "deployment, or production readiness.",
    "A routed state is command-selection evidence only; downstream command reports own their own admission result "
    "states.",
};

// Ref is a string value, the very one of the input where it was handed over.
// Kind and State index reportKindValues and reportStateValues: a report is
// held in 24 bytes besides its ref's text, one per observed report.
struct observedReport {
  json::Value Ref;
  // Zero is the first word of the table, not a mark for "unset"; admission assigns both indexes
  // before a report is stored. One byte is enough only while each table has at most 256 words.
  uint8_t Kind = 0;
  uint8_t State = 0;
  std::string_view kind() const { return reportKindValues[Kind]; }
  std::string_view state() const { return reportStateValues[State]; }
};

// Returns the index in `words` of `text`, which admit::Enum has checked.
uint8_t tableWord(const std::vector<std::string_view>& words, std::string_view text) {
  // A text not in the table would give words.size(), an index past the end that kind() or state()
  // would then read. That is why the check by admit::Enum has to come first.
  return static_cast<uint8_t>(std::find(words.begin(), words.end(), text) - words.begin());
}

// The admitted input. It owns its texts and values and holds no views into the JSON, so the input
// may be released while this is still in use.
struct routeInput {
  std::string RouteID;
  std::string Goal;
  std::string Mode;
  std::string BrowserMode;
  // True only when BrowserMode is serve_local_view; admitInput fails on any other pairing.
  bool OpenBrowser = false;
  // Maps an input kind to its ref, one ref per kind. The transparent comparator lets the
  // string_view kinds of the route table be looked up without building a string.
  std::map<std::string, std::string, std::less<>> AvailableInputs;
  // These paths never satisfy a required input. They change the wording of one missing-input
  // record and are counted in the summary.
  std::vector<std::string> KnownChangedPaths;
  // Sorted by ref with no ref repeated. observedReportList later empties the refs but leaves the
  // entries, so counts and states stay readable.
  std::vector<observedReport> ObservedReports;
  std::vector<std::string> CallerNonClaims;
};

// Counts UTF-8 code points; a byte that starts no sequence counts as one.
size_t runeCount(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text) {
    // Continuation bytes have the form 10xxxxxx and are skipped, so "é", stored as C3 A9, counts
    // once.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

// A null stands for a field that was not given, so the optional fields take their defaults on it.
bool absent(const json::Value& v) { return v.IsNull(); }

// Null means false. Nothing else is converted: a text "true" or a number 1 fails.
bool admitOptionalBool(const json::Value& raw, std::string_view context) {
  if (absent(raw)) return false;
  if (!raw.IsBool()) errors::Fail("%s must be a boolean", {context});
  return raw.AsBool();
}

// A ref names a materialized artifact: never the stdin sentinel, "." only for
// the checkout-root kinds, otherwise a safe repository-relative path.
std::string admitMaterializedRouteRef(const std::string& ref, std::string_view context, bool rootAllowed) {
  if (ref == "-") {
    errors::Fail("%s must identify a materialized caller-owned artifact, not the stdin transport sentinel", {context});
  }
  // The root is returned before the path check, so "." bypasses that check for the kinds allowed
  // to use it.
  if (ref == "." && rootAllowed) return ref;
  return admit::SafeRepoRelativePath(ref, context);
}

// Only these two kinds may name the checkout root with "."; for any other kind "." goes on to the
// ordinary path check.
std::string admitAvailableInputRef(const std::string& kind, const std::string& ref, std::string_view context) {
  bool root = kind == "requirement_context_repo_root" || kind == "typescript_public_api_repo_root";
  return admitMaterializedRouteRef(ref, context, root);
}

std::map<std::string, std::string, std::less<>> admitAvailableInputs(const json::Value& raw) {
  std::map<std::string, std::string, std::less<>> out;
  if (absent(raw)) return out;
  // The code after this reads `raw` as a list at once, so it relies on Fail not returning. The
  // other checks here are written the same way.
  if (!raw.IsList()) errors::Fail("agent route availableInputs must be an array");
  const json::List& items = raw.AsList();
  for (size_t i = 0; i < items.size(); ++i) {
    // The position goes into the messages, as in "agent route availableInputs[2].ref", so the
    // caller can find the item at fault.
    std::string at = errors::Format("agent route availableInputs[%d]", {i});
    if (!items[i].IsObject()) errors::Fail("%s must be an object", {at});
    const json::Object& item = items[i].AsObject();
    admit::KnownKeys(item, {"kind", "ref"}, at);
    std::string kind = admit::Enum(admit::Member(item, "kind"), inputKindValues, at + ".kind");
    std::string refContext = at + ".ref";
    std::string ref = admit::NonEmptyPathText(admit::Member(item, "ref"), refContext);
    ref = admitAvailableInputRef(kind, ref, refContext);
    // emplace would silently keep the first ref of a repeated kind and drop the later one, so a
    // repeat is refused beforehand.
    if (out.contains(kind)) errors::Fail("agent route availableInputs must contain unique input kinds");
    out.emplace(kind, ref);
  }
  return out;
}

// With `owned` (the same list, handed over by the caller), a ref that admission
// keeps as it stands is moved out of the input rather than copied.
std::vector<observedReport> admitObservedReports(const json::Value& raw, json::Value* owned) {
  std::vector<observedReport> out;
  if (absent(raw)) return out;
  if (!raw.IsList()) errors::Fail("agent route observedReports must be an array");
  const json::List& items = raw.AsList();
  // Grown once: doubling would hold the old and the new storage at once, at
  // the moment the whole input is still held too.
  out.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    std::string at = errors::Format("agent route observedReports[%d]", {i});
    if (!items[i].IsObject()) errors::Fail("%s must be an object", {at});
    const json::Object& item = items[i].AsObject();
    admit::KnownKeys(item, {"kind", "ref", "state"}, at);
    observedReport r;
    // Enum checks the word against the same table that is then searched, so the index is always in
    // range.
    r.Kind = tableWord(reportKindValues, admit::Enum(admit::Member(item, "kind"), reportKindValues, at + ".kind"));
    r.State = tableWord(reportStateValues, admit::Enum(admit::Member(item, "state"), reportStateValues, at + ".state"));
    std::string refContext = at + ".ref";
    std::string ref =
        admitMaterializedRouteRef(admit::NonEmptyPathText(admit::Member(item, "ref"), refContext), refContext, false);
    // Points to the same item that `item` reads, but through the caller's mutable input. It stays
    // null when the input was only lent.
    json::Value* given = owned == nullptr ? nullptr : &owned->AsList()[i].AsObject().at("ref");
    // The input's value is taken only if admission left the text unchanged; otherwise a new value
    // is made from the admitted text. After the move the input's ref is spent and must not be read
    // again.
    r.Ref =
        given != nullptr && std::as_const(*given).AsString() == ref ? std::move(*given) : json::Value(std::move(ref));
    out.push_back(std::move(r));
  }
  // Sorted by ref through an index, which moves each report once rather than at
  // every step of the sort.
  std::vector<size_t> order(out.size());
  // After the sort, order[i] tells which report belongs at place i. Refs c, a, b give the order 1,
  // 2, 0.
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Reads refs at their positions before sorting, so it pairs correctly with `order` only until
  // the reports start to move.
  auto ref = [&out](size_t i) -> const std::string& { return std::as_const(out[i].Ref).AsString(); };
  std::stable_sort(order.begin(), order.end(), [&ref](size_t a, size_t b) { return ref(a) < ref(b); });
  // Sorting has put equal refs next to each other, so comparing neighbours finds any duplicate.
  // This must run before the loop below moves the reports.
  for (size_t i = 1; i < order.size(); ++i) {
    if (ref(order[i - 1]) == ref(order[i])) errors::Fail("agent route observedReports refs must be unique");
  }
  // The order is applied in place, one cycle at a time, so the reports are
  // never held twice while the input is still held.
  for (size_t i = 0; i < order.size(); ++i) {
    // The place is already right, either from the start or because an earlier cycle settled it.
    if (order[i] == i) continue;
    // Lifting the first report out frees a place for the cycle. With refs c, a, b and order 1, 2,
    // 0: c is set aside, a moves to 0, b moves to 1, and c goes into 2.
    observedReport first = std::move(out[i]);
    size_t at = i;
    while (order[at] != i) {
      const size_t from = order[at];
      out[at] = std::move(out[from]);
      // Marks the place as settled, so the outer loop does not start the same cycle again.
      order[at] = at;
      at = from;
    }
    out[at] = std::move(first);
    order[at] = at;
  }
  return out;
}

// Bounds both the number of texts and the length of each one. Length is measured in code points,
// so text outside ASCII is not penalized for its extra bytes.
std::vector<std::string> admitOptionalCallerNonClaims(const json::Value& raw) {
  if (absent(raw)) return {};
  std::vector<std::string> out = admit::PreserveSortedTextArray(raw, "agent route nonClaims", true);
  if (out.size() > maxCallerNonClaims) {
    errors::Fail("agent route nonClaims must contain at most %d entries", {maxCallerNonClaims});
  }
  for (size_t i = 0; i < out.size(); ++i) {
    if (runeCount(out[i]) > maxCallerNonClaimTextRunes) {
      errors::Fail("agent route nonClaims[%d] must contain at most %d runes", {i, maxCallerNonClaimTextRunes});
    }
  }
  return out;
}

// With `owned` (the same input, handed over by the caller), texts kept as they
// stand may be moved out of it.
routeInput admitInput(const json::Value& raw, json::Value* owned) {
  // `raw` and `*owned` are the same value when `owned` is given. Parts of it may therefore be
  // moved out while `in` still refers to it, and a field must not be read again once it has been
  // admitted.
  if (!raw.IsObject()) errors::Fail("agent route input must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in,
                   {"availableInputs", "browserMode", "goal", "knownChangedPaths", "mode", "nonClaims",
                    "observedReports", "openBrowser", "routeId", "schemaVersion"},
                   "agent route input");
  // This is the version of the input format; the report carries its own version, set in
  // baseReport.
  admit::SchemaVersion(in, 1, "agent route");
  routeInput out;
  out.RouteID = admit::RuleID(admit::Member(in, "routeId"), "agent route routeId");
  if (runeCount(out.RouteID) > maxRouteIDRunes) {
    errors::Fail("agent route routeId must contain at most %d runes", {maxRouteIDRunes});
  }
  out.Goal = admit::Enum(admit::Member(in, "goal"), goalValues, "agent route goal");
  out.Mode = admit::Enum(admit::Member(in, "mode"), adoptionmode::values, "agent route mode");
  const json::Value& browserMode = admit::Member(in, "browserMode");
  // The default is set before the openBrowser check, so openBrowser true without a browserMode
  // fails just as it does with an explicit "view_plan".
  out.BrowserMode =
      absent(browserMode) ? "view_plan" : admit::Enum(browserMode, browserModeValues, "agent route browserMode");
  out.OpenBrowser = admitOptionalBool(admit::Member(in, "openBrowser"), "agent route openBrowser");
  if (out.OpenBrowser && out.BrowserMode != kServeLocalView) {
    errors::Fail("agent route openBrowser requires browserMode serve_local_view");
  }
  out.AvailableInputs = admitAvailableInputs(admit::Member(in, "availableInputs"));
  json::Value* ownedReports = nullptr;
  // at() needs the key to exist, hence the test. If the member is there but null, admission
  // returns before touching it.
  if (owned != nullptr && in.contains("observedReports")) ownedReports = &owned->AsObject().at("observedReports");
  out.ObservedReports = admitObservedReports(admit::Member(in, "observedReports"), ownedReports);
  const json::Value& paths = admit::Member(in, "knownChangedPaths");
  if (!absent(paths))
    out.KnownChangedPaths = admit::PreserveSortedPathArray(paths, "agent route knownChangedPaths", true);
  out.CallerNonClaims = admitOptionalCallerNonClaims(admit::Member(in, "nonClaims"));
  return out;
}

// Turns the route table's views into JSON texts; the overload below does the same for strings
// built at run time.
json::List textList(const std::vector<std::string_view>& texts) {
  json::List out;
  out.reserve(texts.size());
  for (std::string_view t : texts) out.emplace_back(t);
  return out;
}

json::List textList(const std::vector<std::string>& texts) {
  json::List out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.emplace_back(t);
  return out;
}

// Checks two separate demands: one bundle must be complete, and each RequiredAny group must have
// at least one of its kinds available. An empty result means nothing is missing, which buildReport
// needs for "routed".
json::List missingRequiredInputs(const routeSpec& row, const routeInput& in) {
  auto available = [&](std::string_view kind) { return in.AvailableInputs.contains(kind); };
  json::List out;
  // any_of is false for an empty list, so without this guard a route that asks for no bundle would
  // be reported as lacking one.
  if (!row.RequiredBundles.empty()) {
    bool complete = std::any_of(row.RequiredBundles.begin(), row.RequiredBundles.end(), [&](const auto& bundle) {
      return std::all_of(bundle.begin(), bundle.end(), available);
    });
    if (!complete) {
      json::List bundles;
      // Lists all the alternatives, including the partly filled ones, because completing any one
      // of them is enough.
      for (const auto& bundle : row.RequiredBundles) bundles.emplace_back(textList(bundle));
      out.emplace_back(json::Object{
          {"oneOfBundles", std::move(bundles)},
          {"reason",
           "The selected route requires one complete caller-owned input bundle before a safe next command can run."},
      });
    }
  }
  // Groups add up while the kinds inside a group are alternatives. With groups {A} and {B, C} and
  // only C available, just A is reported.
  for (const auto& group : row.RequiredAny) {
    if (std::any_of(group.begin(), group.end(), available)) continue;
    // A group of one is reported as a plain `kind`, which requiredInputLabel uses directly as the
    // label.
    if (group.size() == 1) {
      out.emplace_back(json::Object{
          {"kind", group[0]},
          {"reason", "The selected route requires this caller-owned input before a safe next command can run."},
      });
      continue;
    }
    bool changed = std::find(group.begin(), group.end(), "changed_path_set") != group.end();
    // Raw paths do not meet the requirement, so the group still counts as missing. The record
    // names three fixed kinds instead of the group's own list and explains what to materialize.
    if (changed && !in.KnownChangedPaths.empty()) {
      out.emplace_back(json::Object{
          {"oneOf", json::List{"changed_path_set", "impact_input", "selective_gate_plan_input"}},
          {"reason",
           "Raw knownChangedPaths are diagnostic-only; materialize caller-owned changed_path_set, impact_input, or "
           "selective_gate_plan_input before selective routing."},
      });
      continue;
    }
    out.emplace_back(json::Object{
        {"oneOf", textList(group)},
        {"reason", "The selected route requires one of these caller-owned inputs before a safe next command can run."},
    });
  }
  return out;
}

// The one test that splits a row's commands: commandReports takes those that pass and
// omittedReports the rest. A command without ArgInputs needs only its InputKind.
bool emitted(const commandSpec& c, const routeInput& in) {
  if (!in.AvailableInputs.contains(c.InputKind)) return false;
  return std::all_of(c.ArgInputs.begin(), c.ArgInputs.end(),
                     [&](const commandArgInput& a) { return in.AvailableInputs.contains(a.InputKind); });
}

// Each argv starts with what the renderer makes of the command and its extra arguments, followed
// by the flag and ref pairs, the browser flags, and "--input" with its ref at the end.
json::List commandReports(const routeSpec& row, const routeInput& in, const cliexec::Renderer& renderer) {
  json::List out;
  for (const commandSpec& c : row.NextCommands) {
    if (!emitted(c, in)) continue;
    std::vector<std::string> args{std::string(c.Command)};
    for (std::string_view extra : c.ExtraArgs) args.emplace_back(extra);
    std::vector<std::string> argv = renderer.Argv(args);
    for (const commandArgInput& a : c.ArgInputs) {
      argv.emplace_back(a.Flag);
      argv.push_back(in.AvailableInputs.find(a.InputKind)->second);
    }
    bool browser = c.Command == kBrowserServer;
    if (browser && in.BrowserMode == kServeLocalView) {
      argv.emplace_back("--serve");
      if (in.OpenBrowser) argv.emplace_back("--open");
    }
    argv.emplace_back("--input");
    argv.push_back(in.AvailableInputs.find(c.InputKind)->second);
    json::Object record{{"argv", textList(argv)}, {"command", c.Command}, {"why", c.Why}};
    // Only the browser command's record has this member; readers must not expect it on the others.
    if (browser) record.insert_or_assign("browserMode", in.BrowserMode);
    out.emplace_back(std::move(record));
  }
  return out;
}

json::List omittedReports(const routeSpec& row, const routeInput& in) {
  json::List out;
  for (const commandSpec& c : row.NextCommands) {
    if (emitted(c, in)) continue;
    // Names a single missing kind: the main input if that is absent, otherwise the first absent
    // argument input. With the main input and x present but y and z absent, it reports y.
    std::string_view missing = c.InputKind;
    if (in.AvailableInputs.contains(c.InputKind)) {
      for (const commandArgInput& a : c.ArgInputs) {
        if (!in.AvailableInputs.contains(a.InputKind)) {
          missing = a.InputKind;
          break;
        }
      }
    }
    std::string_view reason =
        c.Command == "selective-gate-obligation-decision-input"
            ? "Command is not emitted because it requires a caller-owned obligation_decision_input composed from the "
              "selective-gate-evidence output plus command routes, currentness, and trust facts."
            : "Command is not emitted because the caller did not provide its required input ref.";
    out.emplace_back(json::Object{
        {"command", c.Command}, {"missingInputKind", missing}, {"reason", reason}, {"safePlaceholderUse", false}});
  }
  return out;
}

json::Object diagnostic(std::string_view key, json::Value value) {
  return json::Object{{"key", key}, {"value", std::move(value)}};
}

// A caller's text that equals a fixed one appears once here. The caller's own texts are also
// listed separately under callerNonClaims.
json::List mergedNonClaims(const std::vector<std::string>& caller) {
  std::vector<std::string> all(fixedNonClaims.begin(), fixedNonClaims.end());
  all.insert(all.end(), caller.begin(), caller.end());
  return textList(sortedUniqueStrings(std::move(all)));
}

json::Object guidanceSliceReport(std::string_view goal, std::string_view family, std::string_view summary,
                                 const std::vector<std::string_view>& nonClaims) {
  std::string slug(goal);
  // The slice id uses dashes where the goal has underscores: a goal "a_b" gives an id ending in
  // "a-b".
  std::replace(slug.begin(), slug.end(), '_', '-');
  auto authority = [](std::string_view path, std::string_view reason, std::string_view refID, std::string_view role,
                      std::string_view selector) {
    return json::Object{{"path", path}, {"reason", reason}, {"refId", refID}, {"role", role}, {"selector", selector}};
  };
  json::List refs{
      authority("docs/tessal-contract-map.md", "Maintained routing surface for command-family decisions.",
                "tessal.agent-route.contract-map", "router", "Agent Decision Procedure"),
      authority("tessal/cli-contract.v2.json", "Machine-readable CLI command and flag contract.",
                "tessal.agent-route.cli-contract", "command_registry", "commands"),
      authority("NON_CLAIMS.md", "Boundary denials for agent guidance and derived reports.",
                "tessal.agent-route.non-claims", "non_claim_boundary", "agent guidance envelopes"),
  };
  return json::Object{
      {"authorityRefs", std::move(refs)},
      {"lookupOnly", true},
      {"nonClaims", textList(nonClaims)},
      {"routeFamily", family},
      {"sliceId", "tessal.agent-route.slice." + slug},
      {"sliceSummary", summary},
      {"sourceAuthority", "derived_from_maintained_owner_surfaces"},
  };
}

// `availableCommands` counts the commands whose inputs are present, so it can be above zero while
// nextCommands is empty because the route is blocked.
json::Object summaryRecord(const routeInput& in, size_t availableCommands, const cliexec::Renderer& renderer) {
  return json::Object{
      {"availableCommandCount", availableCommands},
      {"availableInputCount", in.AvailableInputs.size()},
      {"browserMode", in.BrowserMode},
      {"callerNonClaimCount", in.CallerNonClaims.size()},
      {"goal", in.Goal},
      {"knownChangedPaths", in.KnownChangedPaths.size()},
      {"launcherProfile", renderer.Profile()},
      {"mode", in.Mode},
      {"observedReportCount", in.ObservedReports.size()},
      {"openBrowser", in.OpenBrowser},
  };
}

// Returns the observed reports as records, taking each ref out of `in` (the
// reports keep their kind and state, and their count). The kinds and states
// are values that share the one copy of their word. With the moves of
// baseReport and the table words of observedReport, this takes the peak of
// 100,000 reports (7.2 MiB of input) from 110 to 65 MiB.
json::List observedReportList(routeInput& in) {
  // Built on the first call and deliberately never deleted, so no destructor runs on it at program
  // exit.
  static const auto* const words = [] {
    std::vector<std::string_view> all(reportKindValues.begin(), reportKindValues.end());
    all.insert(all.end(), reportStateValues.begin(), reportStateValues.end());
    return new json::Vocabulary(all);
  }();
  json::List out;
  out.reserve(in.ObservedReports.size());
  for (observedReport& r : in.ObservedReports) {
    json::Object record;
    record.reserve(3);
    record.insert_or_assign("kind", words->Word(r.kind()));
    // Leaves the routeInput's ref moved-from, so a second call on the same input would not yield
    // the refs again.
    record.insert_or_assign("ref", std::move(r.Ref));
    record.insert_or_assign("state", words->Word(r.state()));
    out.emplace_back(std::move(record));
  }
  return out;
}

// The members are moved in: an object built from an initializer list would
// copy each of them, the list of every observed report included.
json::Object baseReport(routeInput& in) {
  // Holds the members common to routed, blocked and unknown-goal reports; the caller adds the
  // rest. It consumes the observed refs, so call it once per input.
  json::Object report;
  report.insert_or_assign("callerNonClaims", textList(in.CallerNonClaims));
  report.insert_or_assign("nonClaims", mergedNonClaims(in.CallerNonClaims));
  report.insert_or_assign("observedReports", observedReportList(in));
  report.insert_or_assign("reportId", in.RouteID);
  report.insert_or_assign("reportKind", "tessal.agent-route");
  report.insert_or_assign("schemaVersion", 3);
  return report;
}

// Sets the same top-level members as the ordinary report, so readers need no special case for
// their presence. Observed reports are listed but do not affect the state here.
json::Object buildUnknownGoal(routeInput& in, const cliexec::Renderer& renderer) {
  json::Object report = baseReport(in);
  report.insert_or_assign("diagnostics", json::List{diagnostic("goal", "unknown")});
  report.insert_or_assign("escalations",
                          json::List{"Escalate to the consuming repository owner; do not guess a Tessal route from "
                                     "an unknown goal."});
  report.insert_or_assign(
      "guidanceSlice",
      guidanceSliceReport(in.Goal, "unknown", "Unknown goals are deliberately not routed.",
                          {"The unknown-goal slice does not choose commands from ambiguous caller intent."}));
  report.insert_or_assign("nextCommands", json::List{});
  report.insert_or_assign(
      "omitted",
      json::List{json::Object{
          {"reason",
           "Unknown goals are not routed because that would create an implicit policy owner inside Tessal."}}});
  report.insert_or_assign("requiredInputs", json::List{});
  report.insert_or_assign("selectedRouteFamily", "unknown");
  report.insert_or_assign("state", "blocked_unknown_goal");
  report.insert_or_assign("stopConditions",
                          json::List{"Stop before running a Tessal command until the caller supplies a known goal."});
  report.insert_or_assign("summary", summaryRecord(in, 0, renderer));
  return report;
}

}  // namespace

// The sort must precede unique, which removes only neighbouring repeats. Empty texts are dropped,
// so {"b", "", "a", "b"} becomes {"a", "b"}.
std::vector<std::string> sortedUniqueStrings(std::vector<std::string> texts) {
  std::erase(texts, std::string());
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

namespace {

Result buildReport(routeInput& in, const cliexec::Renderer& renderer) {
  // Has to come before the table lookup, whose result is dereferenced without a test. Every other
  // goal that admission accepts therefore needs a row in routeSpecs().
  if (in.Goal == "unknown") return {buildUnknownGoal(in, renderer), 1};
  const routeSpec& row = routeSpecs().find(in.Goal)->second;
  json::List required = missingRequiredInputs(row, in);
  // Any state other than "passed" blocks the route, so a state word added to the table later
  // blocks by default.
  size_t blocking = std::count_if(in.ObservedReports.begin(), in.ObservedReports.end(),
                                  [](const observedReport& r) { return r.state() != "passed"; });
  // A blocking report outranks a missing input. With one failed report and two missing inputs the
  // state is "blocked_ambiguous_state", and the diagnostics still give both counts.
  std::string state = blocking > 0 ? "blocked_ambiguous_state" : !required.empty() ? "blocked_missing_input" : "routed";
  json::List commands = commandReports(row, in, renderer);
  // Counted now because the list may be moved into the report below, while the summary is written
  // after that.
  size_t commandCount = commands.size();

  json::List diagnostics{diagnostic("goal", in.Goal), diagnostic("mode", in.Mode), diagnostic("state", state)};
  // Must read the size here, before `required` is moved into the report.
  if (!required.empty()) diagnostics.emplace_back(diagnostic("missingRequiredInputCount", required.size()));
  if (blocking > 0) diagnostics.emplace_back(diagnostic("blockingObservedReportCount", blocking));

  json::Object report = baseReport(in);
  report.insert_or_assign("diagnostics", std::move(diagnostics));
  report.insert_or_assign("escalations", textList(row.Escalations));
  report.insert_or_assign("guidanceSlice",
                          guidanceSliceReport(in.Goal, row.RouteFamily, row.SliceSummary, row.SliceNonClaims));
  // A blocked route hands out no commands, even those whose own inputs are all present; only their
  // count remains, in the summary.
  report.insert_or_assign("nextCommands", state == "routed" ? std::move(commands) : json::List{});
  report.insert_or_assign("omitted", omittedReports(row, in));
  report.insert_or_assign("requiredInputs", std::move(required));
  report.insert_or_assign("selectedRouteFamily", row.RouteFamily);
  report.insert_or_assign("state", state);
  report.insert_or_assign("stopConditions", textList(row.StopConditions));
  report.insert_or_assign("summary", summaryRecord(in, commandCount, renderer));
  return {json::Value(std::move(report)), state == "routed" ? 0 : 1};
}

}  // namespace

// The input is only lent, so nothing is moved out of it and the caller's value stays as it was.
Result BuildWithRenderer(const json::Value& raw, const cliexec::Renderer& renderer) {
  routeInput in = admitInput(raw, nullptr);
  return buildReport(in, renderer);
}

Result BuildWithRenderer(json::Value&& raw, const cliexec::Renderer& renderer) {
  // Passes the same value twice, once to read and once as the source that refs may be moved from.
  routeInput in = admitInput(raw, &raw);
  // The report is built after the input is gone, so its records take the
  // blocks the input's records gave back. With the reports sorted in place,
  // this takes the peak of 100,000 observed reports (7.2 MiB of input) from
  // 65.8 to 52.3 MiB; reserving their vector, to 47.4 MiB; taking the ref
  // values out of the input and holding kinds and states as indexes, to 40.5
  // MiB.
  { json::Value released = std::move(raw); }
  return buildReport(in, renderer);
}

}  // namespace corvane::agentroute
