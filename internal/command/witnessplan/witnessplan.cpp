#include "internal/command/witnessplan/witnessplan.h"

#include "internal/command/requirementbinding/requirementbinding.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/witnesscommand/witnesscommand.h"

namespace corvane::witnessplan {
namespace {

using errors::Fail;

json::Value buildProjectedInput(const json::Object& in) {
  admit::KnownKeys(in, {"projection", "requirementProofBinding", "schemaVersion", "vocabulary"},
                   "witness-plan projection input");
  admit::SchemaVersion(in, 1, "witness-plan projection input", admit::VersionForm::numberText);
  admit::Enum(admit::Member(in, "projection"), {"requirement-bindings"}, "witness-plan projection");
  return requirementbinding::BuildWitnessPlanInput(admit::Member(in, "requirementProofBinding"),
                                                   admit::Member(in, "vocabulary"));
}

}  // namespace

json::Value Build(json::Value input) {
  json::Value projected;
  const json::Value* planInput = &input;
  if (input.IsObject() && input.Find("projection") != nullptr) {
    projected = buildProjectedInput(input.AsObject());
    // The projection holds what the plan reads: the document goes first.
    input = json::Value();
    planInput = &projected;
  }

  if (!planInput->IsObject()) Fail("witness-plan input must be an object");
  const json::Object& in = planInput->AsObject();
  admit::KnownKeys(in, {"commands", "schemaVersion", "vocabulary"}, "witness-plan input");
  if (in.contains("schemaVersion")) admit::SchemaVersion(in, 1, "witness-plan input", admit::VersionForm::numberText);
  const json::Value& vocabulary = admit::Member(in, "vocabulary");
  if (!vocabulary.IsObject()) Fail("witness-plan input must include object vocabulary");
  const json::Value& commands = admit::Member(in, "commands");
  if (!commands.IsList()) Fail("witness-plan input must include commands array");

  witnesscommand::Vocabulary vocab = witnesscommand::CheckedVocabulary(vocabulary);
  std::vector<witnesscommand::Command> admitted;
  admitted.reserve(commands.AsList().size());
  for (const json::Value& raw : commands.AsList()) admitted.push_back(witnesscommand::AdmitWithVocabulary(raw, vocab));
  // The admitted commands hold every text the plan needs: the document and the
  // vocabulary go before it is built, and the plan takes the commands' texts
  // over (a copy at each step held the argument vectors three times).
  input = json::Value();
  projected = json::Value();
  vocab = {};
  return witnesscommand::PlanCommands(std::move(admitted)).JSONValue();
}

}  // namespace corvane::witnessplan
