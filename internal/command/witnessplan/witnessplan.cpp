#include "internal/command/witnessplan/witnessplan.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "internal/command/requirementbinding/requirementbinding.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"
#include "internal/kernel/witnesscommand/witnesscommand.h"

namespace corvane::witnessplan {
namespace {

using errors::Fail;
using witnesscommand::Command;

std::vector<Command> directCommands(const json::Value& input) {
  if (!input.IsObject()) Fail("witness-plan input must be an object");
  const json::Object& in = input.AsObject();
  admit::KnownKeys(in, {"commands", "schemaVersion", "vocabulary"}, "witness-plan input");
  if (in.contains("schemaVersion")) admit::SchemaVersion(in, 1, "witness-plan input", admit::VersionForm::numberText);
  const json::Value& vocabulary = admit::Member(in, "vocabulary");
  if (!vocabulary.IsObject()) Fail("witness-plan input must include object vocabulary");
  const json::Value& commands = admit::Member(in, "commands");
  if (!commands.IsList()) Fail("witness-plan input must include commands array");
  const witnesscommand::Vocabulary vocab = witnesscommand::CheckedVocabulary(vocabulary);
  std::vector<Command> admitted;
  admitted.reserve(commands.AsList().size());
  for (const json::Value& raw : commands.AsList()) admitted.push_back(witnesscommand::AdmitWithVocabulary(raw, vocab));
  return admitted;
}

// The admitted plan: the commands ascending by id, and for each parallel
// group (ascending by name) the positions of its commands, which ascend by id
// with them. Positions, not copies of the ids: a catalogue may hold millions.
struct plan {
  std::vector<Command> Commands;
  std::map<std::string_view, std::vector<size_t>> Groups;
};

// Admits a direct input, releases it, and plans its commands. Throws the
// first admission error, then "witness command ids must be sorted and unique".
plan admittedPlan(json::Value&& input) {
  plan p;
  p.Commands = directCommands(input);
  // The admitted commands hold every text the plan needs.
  input = json::Value();
  std::sort(p.Commands.begin(), p.Commands.end(), [](const Command& a, const Command& b) { return a.ID < b.ID; });
  if (std::adjacent_find(p.Commands.begin(), p.Commands.end(),
                         [](const Command& a, const Command& b) { return a.ID == b.ID; }) != p.Commands.end()) {
    Fail("%s must be sorted and unique", {"witness command ids"});
  }
  for (size_t i = 0; i < p.Commands.size(); ++i) p.Groups[p.Commands[i].ParallelGroup].push_back(i);
  return p;
}

template <stablejson::Emitter E>
void emitCommand(E& e, const Command& c) {
  e.BeginObject();
  e.Key("argv");
  stablejson::EmitTexts(e, c.Argv);
  e.Key("cachePolicy");
  e.Text(c.CachePolicy);
  e.Key("credentialClass");
  e.Text(c.CredentialClass);
  e.Key("cwd");
  e.Text(c.Cwd);
  e.Key("environment");
  e.BeginObject();
  e.Key("allowlist");
  stablejson::EmitTexts(e, c.Environment.Allowlist);
  e.Key("classes");
  stablejson::EmitTexts(e, c.Environment.Classes);
  e.Key("inherit");
  e.Text(c.Environment.Inherit);
  e.EndObject();
  e.Key("exitCodePolicy");
  e.BeginObject();
  e.Key("kind");
  e.Text(c.ExitCodePolicy.Kind);
  e.Key("successCodes");
  e.BeginList();
  for (int64_t code : c.ExitCodePolicy.SuccessCodes) e.Integer(code);
  e.EndList();
  e.EndObject();
  e.Key("expectedArtifacts");
  e.BeginList();
  for (const witnesscommand::ExpectedArtifact& a : c.ExpectedArtifacts) {
    e.BeginObject();
    e.Key("kind");
    e.Text(a.Kind);
    e.Key("path");
    e.Text(a.Path);
    e.Key("required");
    e.Boolean(a.Required);
    e.EndObject();
  }
  e.EndList();
  e.Key("id");
  e.Text(c.ID);
  e.Key("networkPolicy");
  e.Text(c.NetworkPolicy);
  e.Key("parallelGroup");
  e.Text(c.ParallelGroup);
  e.Key("schemaVersion");
  e.Integer(1);
  e.Key("timeoutMs");
  e.Integer(c.TimeoutMs);
  e.EndObject();
}

// The plan's "parallelGroups": each group (ascending by name) with the ids
// of its commands, given by position.
template <stablejson::Emitter E, typename Groups, typename IDAt>
void emitGroups(E& e, const Groups& groups, const IDAt& idAt) {
  e.Key("parallelGroups");
  e.BeginList();
  for (const auto& [name, members] : groups) {
    e.BeginObject();
    e.Key("commandIds");
    e.BeginList();
    for (size_t i : members) e.Text(idAt(i));
    e.EndList();
    e.Key("parallelGroup");
    e.Text(name);
    e.EndObject();
  }
  e.EndList();
}

// The plan record: {"commands": [...], "parallelGroups": [{"commandIds", "parallelGroup"}]}.
template <stablejson::Emitter E>
void emitPlan(E& e, const plan& p) {
  e.BeginObject();
  e.Key("commands");
  e.BeginList();
  for (const Command& c : p.Commands) emitCommand(e, c);
  e.EndList();
  emitGroups(e, p.Groups, [&](size_t i) -> const std::string& { return p.Commands[i].ID; });
  e.EndObject();
}

// The plan of a projection input, emitted as its commands are admitted. The
// bindings document lists its witness commands ascending by id and its
// projection refuses a repeated id, so the commands come in the plan's order:
// each is emitted once admitted and only its id is kept, for its group (a
// plan record is several times its command's input). A projection failure of
// any command still comes before the first admission failure, as when the
// whole catalogue is projected first; a refusal may come after part of the
// plan is emitted, and the emitted part is then dropped.
template <stablejson::Emitter E>
void emitProjectedPlan(E& e, json::Value&& input) {
  json::Object& in = input.AsObject();
  admit::KnownKeys(in, {"projection", "requirementProofBinding", "schemaVersion", "vocabulary"},
                   "witness-plan projection input");
  admit::SchemaVersion(in, 1, "witness-plan projection input", admit::VersionForm::numberText);
  admit::Enum(admit::Member(in, "projection"), {"requirement-bindings"}, "witness-plan projection");
  json::Value bindings;
  if (auto it = in.find("requirementProofBinding"); it != in.end()) bindings = std::move(it->second);
  std::vector<std::string> ids;
  if (const json::Value* listed = bindings.IsObject() ? bindings.Find("witnessCommands") : nullptr;
      listed != nullptr && listed->IsList()) {
    ids.reserve(listed->AsList().size());
  }
  std::map<std::string, std::vector<size_t>, std::less<>> groups;
  std::optional<errors::Error> failure;
  e.BeginObject();
  e.Key("commands");
  e.BeginList();
  requirementbinding::ProjectWitnessPlanCommands(std::move(bindings), admit::Member(in, "vocabulary"),
                                                 [&](json::Value&& record, const witnesscommand::Vocabulary& vocab) {
                                                   if (failure) return;
                                                   Command c;
                                                   try {
                                                     c = witnesscommand::AdmitWithVocabulary(record, vocab);
                                                   } catch (const errors::Error& err) {
                                                     failure = err;
                                                   }
                                                   if (failure) return;
                                                   // Ascending and unique by the bindings document's own admission.
                                                   if (!ids.empty() && !(ids.back() < c.ID))
                                                     Fail("%s must be sorted and unique", {"witness command ids"});
                                                   emitCommand(e, c);
                                                   groups[c.ParallelGroup].push_back(ids.size());
                                                   ids.push_back(std::move(c.ID));
                                                 });
  if (failure) throw *failure;
  input = json::Value();
  e.EndList();
  emitGroups(e, groups, [&](size_t i) -> const std::string& { return ids[i]; });
  e.EndObject();
}

bool isProjection(const json::Value& input) { return input.IsObject() && input.Find("projection") != nullptr; }

}  // namespace

json::Value Build(json::Value input) {
  stablejson::ValueEmitter e;
  if (isProjection(input)) {
    emitProjectedPlan(e, std::move(input));
  } else {
    emitPlan(e, admittedPlan(std::move(input)));
  }
  return e.Done();
}

void Write(json::Value input, std::string_view layout, const std::function<void(std::string_view)>& write) {
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  if (isProjection(input)) {
    emitProjectedPlan(e, std::move(input));
  } else {
    emitPlan(e, admittedPlan(std::move(input)));
  }
  e.Finish();
}

}  // namespace corvane::witnessplan
