// Validation of profiles over the proof contract and the four results: the
// verification report, the list, one profile's report and its Markdown.
#include <algorithm>
#include <set>

#include "internal/command/conformanceprofile/conformanceprofile.h"
#include "internal/command/conformanceprofile/model.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/markdownfmt/markdownfmt.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::conformanceprofile {
namespace {

template <typename Texts>
bool contains(const Texts& sorted, std::string_view value) {
  return std::binary_search(sorted.begin(), sorted.end(), value, std::less<>());
}

// The contract's bindings grouped by surface, built once per input so that a
// profile costs the bindings it selects rather than a pass over the contract.
// Surfaces are admitted sorted and unique, so a surface is found by binary search.
class surfaceIndex {
 public:
  explicit surfaceIndex(const ProofContract& contract) : contract_(contract), bindingsOf_(contract.Surfaces.size()) {
    for (size_t i = 0; i < contract.Bindings.size(); ++i) {
      if (size_t s = find(contract.Bindings[i].SurfaceID); s != npos) bindingsOf_[s].push_back(i);
    }
  }

  static constexpr size_t npos = static_cast<size_t>(-1);

  // Returns the position of the surface with this id in the contract, or npos.
  size_t find(std::string_view id) const {
    const std::vector<Surface>& surfaces = contract_.Surfaces;
    auto it = std::lower_bound(surfaces.begin(), surfaces.end(), id,
                               [](const Surface& s, std::string_view v) { return s.SurfaceID < v; });
    return it != surfaces.end() && it->SurfaceID == id ? static_cast<size_t>(it - surfaces.begin()) : npos;
  }

  // Returns the surface with this id, or an empty surface when there is none.
  const Surface& surface(std::string_view id) const {
    static const Surface empty;
    size_t s = find(id);
    return s == npos ? empty : contract_.Surfaces[s];
  }

  // Returns the bindings on the profile's required or optional surfaces, in
  // contract order. A binding has one surface and the two lists are disjoint,
  // so no binding is selected twice.
  std::vector<const Binding*> profileBindings(const Profile& profile) const {
    std::vector<size_t> positions;
    for (const auto* list : {&profile.RequiredSurfaceIDs, &profile.OptionalSurfaceIDs}) {
      for (const std::string& id : *list) {
        if (size_t s = find(id); s != npos)
          positions.insert(positions.end(), bindingsOf_[s].begin(), bindingsOf_[s].end());
      }
    }
    std::sort(positions.begin(), positions.end());
    std::vector<const Binding*> out;
    out.reserve(positions.size());
    for (size_t i : positions) out.push_back(&contract_.Bindings[i]);
    return out;
  }

 private:
  const ProofContract& contract_;
  std::vector<std::vector<size_t>> bindingsOf_;
};

// The lists of environment classes a binding uses, its own and then each
// witness's, read where they lie rather than joined into a copy.
std::vector<const keptTexts*> bindingClassLists(const Binding& b) {
  std::vector<const keptTexts*> out = {&b.RequiredEnvironmentClasses};
  for (const WitnessRef& w : b.WitnessRefs) out.push_back(&w.EnvironmentClasses);
  return out;
}

// The lists of verify commands of a binding, in the same order.
std::vector<const std::vector<std::string>*> bindingCommandLists(const Binding& b) {
  std::vector<const std::vector<std::string>*> out = {&b.VerifyCommands};
  for (const WitnessRef& w : b.WitnessRefs) out.push_back(&w.VerifyCommands);
  return out;
}

bool isPreconditionedBinding(const Binding& b, const Policy& policy) {
  for (const keptTexts* classes : bindingClassLists(b)) {
    for (const std::string& c : *classes) {
      if (!policy.LocalEnvironmentClasses.contains(c)) return true;
    }
  }
  return false;
}

// The texts of an ascending list as pointers, for the lookups of one pass:
// each reads its text through a pointer rather than through its value.
class pointedSet {
 public:
  explicit pointedSet(const keptTexts& ascending) {
    texts_.reserve(ascending.size());
    for (const std::string& text : ascending) texts_.push_back(&text);
  }
  bool contains(std::string_view text) const {
    auto it = std::lower_bound(texts_.begin(), texts_.end(), text,
                               [](const std::string* a, std::string_view b) { return *a < b; });
    return it != texts_.end() && **it == text;
  }

 private:
  std::vector<const std::string*> texts_;
};

std::vector<std::string> validateProfile(const Profile& profile, const surfaceIndex& index, const Policy& policy) {
  const std::string& id = profile.ProfileID;
  std::vector<std::string> failures;
  const pointedSet allowed(profile.AllowedEnvironmentClasses);
  for (const auto* list : {&profile.RequiredSurfaceIDs, &profile.OptionalSurfaceIDs}) {
    for (const std::string& s : *list) {
      if (index.find(s) == surfaceIndex::npos)
        failures.push_back(errors::Format("profile %s references unknown surface %s", {id, s}));
    }
  }
  for (const std::string& c : profile.AllowedEnvironmentClasses) {
    if (!policy.KnownEnvironmentClasses.contains(c)) {
      failures.push_back(errors::Format("profile %s declares unknown environment class %s", {id, c}));
    }
  }
  std::vector<const Binding*> selected = index.profileBindings(profile);
  // The classes the bindings use, as views of the bindings' own texts, sorted
  // without repeats: a tree would copy each class and add a node to it.
  std::vector<std::string_view> used;
  size_t classCount = 0;
  for (const Binding* b : selected) {
    for (const keptTexts* classes : bindingClassLists(*b)) classCount += classes->size();
  }
  // Sized first: grown by each list in turn, it took three times its size.
  used.reserve(classCount);
  for (const Binding* b : selected) {
    for (const keptTexts* classes : bindingClassLists(*b)) {
      used.insert(used.end(), classes->begin(), classes->end());
    }
  }
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  if (policy.FailOnUnusedAllowedEnvironment) {
    for (const std::string& c : profile.AllowedEnvironmentClasses) {
      if (!std::binary_search(used.begin(), used.end(), std::string_view(c)))
        failures.push_back(errors::Format("profile %s declares unused environment class %s", {id, c}));
    }
  }
  std::set<std::string_view> counted;
  for (const Binding* b : selected) {
    if (contains(profile.RequiredSurfaceIDs, b->SurfaceID)) counted.insert(b->SurfaceID);
    if (!policy.BlockingStatuses.contains(b->BlockingStatus)) {
      failures.push_back(errors::Format("profile %s binding %s has unallowed blocking status %s",
                                        {id, b->BindingRecordID, b->BlockingStatus}));
    }
    for (const keptTexts* classes : bindingClassLists(*b)) {
      for (const std::string& c : *classes) {
        if (!allowed.contains(c)) {
          failures.push_back(
              errors::Format("profile %s binding %s uses unallowed environment %s", {id, b->BindingRecordID, c}));
        }
      }
    }
    if (profile.PreconditionPolicy == preconditionPolicy::localOnly) {
      if (!index.surface(b->SurfaceID).PreconditionedEnvironmentClasses.empty()) {
        failures.push_back(
            errors::Format("profile %s local-only profile selects preconditioned surface %s", {id, b->SurfaceID}));
      }
      if (isPreconditionedBinding(*b, policy)) {
        failures.push_back(errors::Format("profile %s local-only profile selects preconditioned binding %s",
                                          {id, b->BindingRecordID}));
      }
    }
  }
  for (const std::string& s : profile.RequiredSurfaceIDs) {
    if (!counted.contains(s))
      failures.push_back(errors::Format("profile %s required surface %s has no bindings", {id, s}));
  }
  std::sort(failures.begin(), failures.end());
  return failures;
}

// The texts of `lists` in ascending order without repeats, as pointers to the
// texts where they lie: a pointer is a quarter of a copied text.
template <typename Texts>
std::vector<const std::string*> uniqueTextsOf(const std::vector<const Texts*>& lists) {
  size_t total = 0;
  for (const Texts* list : lists) total += list->size();
  std::vector<const std::string*> out;
  out.reserve(total);
  for (const Texts* list : lists) {
    for (const std::string& text : *list) out.push_back(&text);
  }
  const auto less = [](const std::string* a, const std::string* b) { return *a < *b; };
  std::sort(out.begin(), out.end(), less);
  out.erase(std::unique(out.begin(), out.end(), [](const std::string* a, const std::string* b) { return *a == *b; }),
            out.end());
  return out;
}

// A profile's resolution whose environment classes and verify commands are
// pointers into the admitted contract (the report's own lists of them are left
// empty): the two lists a binding can fill to the input cap, made into texts
// only where they are written.
struct resolution {
  ProfileReport Report;
  std::vector<const std::string*> EnvironmentClasses;
  std::vector<const std::string*> VerifyCommands;
};

resolution resolveProfile(const Profile& profile, const surfaceIndex& index, const Policy& policy) {
  resolution out;
  ProfileReport& r = out.Report;
  r.Failures = validateProfile(profile, index, policy);
  std::vector<const Binding*> selected = index.profileBindings(profile);
  std::vector<const keptTexts*> classes;
  std::vector<const std::vector<std::string>*> commands;
  std::vector<std::string> requirements, scenarios, surfaces;
  for (const Binding* b : selected) {
    for (const keptTexts* list : bindingClassLists(*b)) classes.push_back(list);
    for (const std::vector<std::string>* list : bindingCommandLists(*b)) commands.push_back(list);
    const Surface& surface = index.surface(b->SurfaceID);
    if (!surface.PreconditionedEnvironmentClasses.empty() || isPreconditionedBinding(*b, policy)) {
      ++r.PreconditionedBindingCount;
    }
    requirements.push_back(b->RequirementID);
    scenarios.push_back(b->ScenarioID);
    surfaces.push_back(b->SurfaceID);
    r.WitnessMappingCount += static_cast<int64_t>(b->WitnessRefs.size());
  }
  out.EnvironmentClasses = uniqueTextsOf(classes);
  out.VerifyCommands = uniqueTextsOf(commands);
  r.ProfileResolutionState = r.Failures.empty() ? "resolved" : "invalid";
  r.RequirementCount = static_cast<int64_t>(uniqueSorted(std::move(requirements)).size());
  r.ScenarioCount = static_cast<int64_t>(uniqueSorted(std::move(scenarios)).size());
  r.Surfaces = uniqueSorted(std::move(surfaces));
  r.SurfaceCount = static_cast<int64_t>(r.Surfaces.size());
  r.RequiredSurfaceCount = static_cast<int64_t>(profile.RequiredSurfaceIDs.size());
  r.OptionalSurfaceCount = static_cast<int64_t>(profile.OptionalSurfaceIDs.size());
  r.BindingCount = static_cast<int64_t>(selected.size());
  r.CommandCount = static_cast<int64_t>(out.VerifyCommands.size());
  r.NonClaims = profile.NonClaims;
  r.ProfileID = profile.ProfileID;
  r.Purpose = profile.Purpose;
  return out;
}

std::vector<std::string> textsAt(const std::vector<const std::string*>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const std::string* text : texts) out.push_back(*text);
  return out;
}

ProfileReport buildProfileReport(const Profile& profile, const surfaceIndex& index, const Policy& policy) {
  resolution res = resolveProfile(profile, index, policy);
  res.Report.EnvironmentClasses = textsAt(res.EnvironmentClasses);
  res.Report.VerifyCommands = textsAt(res.VerifyCommands);
  return std::move(res.Report);
}

// The texts of a resolution's list where they lie, as EmitTexts reads a list.
struct pointedTexts {
  const std::vector<const std::string*>& texts;
  size_t size() const { return texts.size(); }
  const std::string& operator[](size_t i) const { return *texts[i]; }
};

// Emits the profile report record of schema version 2 with its environment
// classes and verify commands given apart: the report's own lists, or a
// resolution's pointers into the admitted contract.
template <stablejson::Emitter E, typename Texts>
void emitProfileReport(E& e, const ProfileReport& r, const Texts& environmentClasses, const Texts& verifyCommands) {
  e.BeginObject();
  e.Key("bindingCount");
  e.Integer(r.BindingCount);
  e.Key("commandCount");
  e.Integer(r.CommandCount);
  e.Key("commandExecutionState");
  e.Text(r.CommandExecutionState);
  e.Key("environmentClasses");
  stablejson::EmitTexts(e, environmentClasses);
  e.Key("failures");
  stablejson::EmitTexts(e, r.Failures);
  e.Key("nonClaims");
  stablejson::EmitTexts(e, r.NonClaims);
  e.Key("optionalSurfaceCount");
  e.Integer(r.OptionalSurfaceCount);
  e.Key("preconditionedBindingCount");
  e.Integer(r.PreconditionedBindingCount);
  e.Key("profileId");
  e.Text(r.ProfileID);
  e.Key("profileResolutionState");
  e.Text(r.ProfileResolutionState);
  e.Key("purpose");
  e.Text(r.Purpose);
  e.Key("requiredSurfaceCount");
  e.Integer(r.RequiredSurfaceCount);
  e.Key("requirementCount");
  e.Integer(r.RequirementCount);
  e.Key("scenarioCount");
  e.Integer(r.ScenarioCount);
  e.Key("schemaVersion");
  e.Integer(2);
  e.Key("surfaceCount");
  e.Integer(r.SurfaceCount);
  e.Key("surfaces");
  stablejson::EmitTexts(e, r.Surfaces);
  e.Key("verifyCommands");
  stablejson::EmitTexts(e, verifyCommands);
  e.Key("witnessMappingCount");
  e.Integer(r.WitnessMappingCount);
  e.EndObject();
}

std::vector<report::RuleResult> ruleResults(const std::vector<std::string>& failures) {
  return report::NumberedRuleResults("tessal.conformance-profile",
                                     {"tessal.conformance-profile.resolved",
                                      "passed",
                                      "Conformance profile scope resolves to admitted requirement bindings.",
                                      {}},
                                     failures);
}

json::List textList(const std::vector<std::string>& texts) { return json::List(texts.begin(), texts.end()); }
json::List textList(std::vector<std::string>&& texts) { return admit::StringSliceToAny(std::move(texts)); }

report::Record standardReportForProfile(const ProfileReport& r) {
  report::Record rec;
  rec.SchemaVersion = 1;
  rec.ReportKind = std::string(reportKind);
  rec.ReportID = std::string(reportKind) + "." + r.ProfileID;
  rec.State = report::PassedOrFailed(r.Failures.empty());
  rec.Summary = json::Object{{"bindingCount", r.BindingCount},
                             {"commandCount", r.CommandCount},
                             {"profileId", r.ProfileID},
                             {"profileResolutionState", r.ProfileResolutionState},
                             {"requirementCount", r.RequirementCount},
                             {"scenarioCount", r.ScenarioCount},
                             {"surfaceCount", r.SurfaceCount},
                             {"witnessMappingCount", r.WitnessMappingCount}};
  rec.Diagnostics.push_back({"profileReport", r.JSONValue()});
  rec.RuleResults = ruleResults(r.Failures);
  rec.NonClaims = textList(r.NonClaims);
  return rec;
}

}  // namespace

json::Value ProfileReport::JSONValue() const& {
  stablejson::ValueEmitter e;
  emitProfileReport(e, *this, EnvironmentClasses, VerifyCommands);
  return e.Done();
}

json::Value ProfileReport::JSONValue() && {
  return json::OrderedObject(19)
      .Add("bindingCount", BindingCount)
      .Add("commandCount", CommandCount)
      .Add("commandExecutionState", std::move(CommandExecutionState))
      .Add("environmentClasses", textList(std::move(EnvironmentClasses)))
      .Add("failures", textList(std::move(Failures)))
      .Add("nonClaims", textList(std::move(NonClaims)))
      .Add("optionalSurfaceCount", OptionalSurfaceCount)
      .Add("preconditionedBindingCount", PreconditionedBindingCount)
      .Add("profileId", std::move(ProfileID))
      .Add("profileResolutionState", std::move(ProfileResolutionState))
      .Add("purpose", std::move(Purpose))
      .Add("requirementCount", RequirementCount)
      .Add("requiredSurfaceCount", RequiredSurfaceCount)
      .Add("scenarioCount", ScenarioCount)
      .Add("schemaVersion", int64_t{2})
      .Add("surfaceCount", SurfaceCount)
      .Add("surfaces", textList(std::move(Surfaces)))
      .Add("verifyCommands", textList(std::move(VerifyCommands)))
      .Add("witnessMappingCount", WitnessMappingCount)
      .Done();
}

VerificationResult Verify(json::Value raw) {
  VerificationResult out;
  Input in;
  try {
    in = admitInput(std::move(raw));
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    out.Failures = {e.message()};
    return out;
  }
  // Nothing admitted views the document: released before the profiles are judged.
  raw = json::Value();
  std::vector<std::string> failures;
  std::set<std::string_view> seen;
  const surfaceIndex index(in.ProofContract);
  for (const Profile& p : in.Manifest.Profiles) {
    if (!seen.insert(p.ProfileID).second) failures.push_back("duplicate profileId=" + p.ProfileID);
    for (std::string& f : validateProfile(p, index, in.Policy)) failures.push_back(std::move(f));
  }
  out.Failures = uniqueSorted(std::move(failures));
  out.NonClaims = in.Policy.ExpectedManifest.NonClaims;
  out.ProfileCount = static_cast<int64_t>(in.Manifest.Profiles.size());
  return out;
}

Verification BuildVerification(json::Value raw) {
  VerificationResult v = Verify(std::move(raw));
  Verification out;
  report::Record& rec = out.Record;
  rec.SchemaVersion = 1;
  rec.ReportKind = std::string(reportKind);
  rec.ReportID = std::string(reportKind) + ".all";
  rec.State = report::PassedOrFailed(v.Failures.empty());
  rec.Summary = json::Object{{"profileCount", v.ProfileCount}};
  rec.RuleResults = ruleResults(v.Failures);
  rec.NonClaims = textList(v.NonClaims);
  out.ExitCode = v.Failures.empty() ? 0 : 1;
  return out;
}

std::vector<std::string> List(json::Value raw) {
  Input in = admitInput(std::move(raw));
  std::vector<std::string> ids;
  for (const Profile& p : in.Manifest.Profiles) ids.push_back(p.ProfileID);
  std::sort(ids.begin(), ids.end());
  return ids;
}

namespace {

// Returns the admitted profile of `profileID` (the input's profileId when
// empty). Throws "unknown conformance profile %s" and "duplicate conformance
// profile %s".
const Profile& profileOf(const Input& in, std::string_view profileID) {
  const std::string id(profileID.empty() ? std::string_view(in.ProfileID) : profileID);
  const Profile* found = nullptr;
  for (const Profile& p : in.Manifest.Profiles) {
    if (p.ProfileID != id) continue;
    if (found) errors::Fail("duplicate conformance profile %s", {id});
    found = &p;
  }
  if (!found) errors::Fail("unknown conformance profile %s", {id});
  return *found;
}

}  // namespace

Result ResolveProfile(json::Value raw, std::string_view profileID) {
  Input in = admitInput(std::move(raw));
  // Nothing admitted views the document: released before the profile is resolved.
  raw = json::Value();
  const Profile& profile = profileOf(in, profileID);
  Result out;
  out.ProfileReport = buildProfileReport(profile, surfaceIndex(in.ProofContract), in.Policy);
  // The record passes exactly when the profile has no failures.
  out.ExitCode = out.ProfileReport.Failures.empty() ? 0 : 1;
  return out;
}

int WriteProfileReport(json::Value raw, std::string_view profileID, std::string_view layout,
                       const std::function<void(std::string_view)>& write) {
  Input in = admitInput(std::move(raw));
  // Nothing admitted views the document: released before the profile is resolved.
  raw = json::Value();
  const Profile& profile = profileOf(in, profileID);
  // The other profiles' lists and the manifest's non-claims are admitted but
  // not read by the resolution: their storage is free for what it makes.
  for (Profile& p : in.Manifest.Profiles) {
    if (&p != &profile) p = Profile{};
  }
  std::vector<std::string>().swap(in.Manifest.NonClaims);
  const resolution res = resolveProfile(profile, surfaceIndex(in.ProofContract), in.Policy);
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  emitProfileReport(e, res.Report, pointedTexts{res.EnvironmentClasses}, pointedTexts{res.VerifyCommands});
  e.Finish();
  return res.Report.Failures.empty() ? 0 : 1;
}

Result BuildProfile(json::Value raw, std::string_view profileID) {
  Result out = ResolveProfile(std::move(raw), profileID);
  out.Report = standardReportForProfile(out.ProfileReport);
  out.ExitCode = out.Report.State == report::RecordState::passed ? 0 : 1;
  return out;
}

std::string Markdown(const ProfileReport& r) {
  std::vector<std::string> lines = {
      "# Conformance Profile: " + markdownfmt::Text(r.ProfileID),
      "",
      "Scope resolution: " + r.ProfileResolutionState,
      "Command execution: not run by this report.",
      "",
      markdownfmt::Text(r.Purpose),
      "",
      "## Scope",
      "",
      "- Surfaces: " + std::to_string(r.SurfaceCount),
      "- Bindings: " + std::to_string(r.BindingCount),
      "- Requirements: " + std::to_string(r.RequirementCount),
      "- Scenarios: " + std::to_string(r.ScenarioCount),
      "- Witness mappings: " + std::to_string(r.WitnessMappingCount),
      "- Commands: " + std::to_string(r.CommandCount),
      "- Preconditioned bindings: " + std::to_string(r.PreconditionedBindingCount),
  };
  std::string classes;
  for (const std::string& c : r.EnvironmentClasses) classes += (classes.empty() ? "" : ", ") + c;
  lines.push_back("- Environment classes: " + classes);
  lines.insert(lines.end(), {"", "## Verify Commands", ""});
  for (const std::string& c : r.VerifyCommands) lines.push_back("- " + markdownfmt::CodeSpan(c));
  lines.insert(lines.end(), {"", "## Non-Claims", ""});
  for (const std::string& n : r.NonClaims) lines.push_back("- " + markdownfmt::Text(n));
  lines.insert(lines.end(), {"", ""});
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace corvane::conformanceprofile
