// The source declaration sections: groups, vocabulary, scenarios and
// derivations as titled records of labelled fields, shared by the Markdown
// document and the page's summary.
#include <algorithm>

#include "internal/command/requirementsourceview/internal.h"

namespace corvane::requirementsourceview {
namespace {

declarationField one(std::string label, std::string value, bool code) {
  return declarationField{std::move(label), {std::move(value)}, code};
}

declarationField many(std::string label, std::vector<std::string> values, bool code) {
  return declarationField{std::move(label), std::move(values), code};
}

std::vector<std::string> numberedSteps(const std::vector<std::string>& steps) {
  std::vector<std::string> out;
  out.reserve(steps.size());
  for (size_t i = 0; i < steps.size(); ++i) out.push_back(std::to_string(i + 1) + ". " + steps[i]);
  return out;
}

std::vector<declarationField> exampleFields(const json::Value& scenario) {
  std::vector<declarationField> out;
  for (const json::Value& example : listValue(scenario, "examples")) {
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& [name, value] : objectValue(example, "values").AsObject())
      values.emplace_back(name, value.IsString() ? value.AsString() : std::string());
    std::sort(values.begin(), values.end());
    std::vector<std::string> texts;
    for (const auto& [name, value] : values) texts.push_back(name + ": " + value);
    out.push_back(many("Example " + stringValue(example, "exampleId"), std::move(texts), false));
  }
  if (out.empty()) out.push_back(many("Examples", {}, false));
  return out;
}

}  // namespace

std::vector<declarationSection> sourceDeclarationSections(const json::Value& record) {
  std::vector<declarationSection> sections(4);
  sections[0].title = "Source Groups";
  for (const json::Value& g : listValue(record, "groups")) {
    sections[0].records.push_back({stringValue(g, "groupId"),
                                   {one("Statement stem", stringValue(g, "statementStem"), false),
                                    many("Shared premises", textValues(g, "sharedPremises"), false),
                                    many("Requirements", textValues(g, "requirementIds"), true)}});
  }
  sections[1].title = "Vocabulary";
  for (const json::Value& t : listValue(record, "vocabulary")) {
    sections[1].records.push_back(
        {stringValue(t, "termId"),
         {one("Kind", stringValue(t, "kind"), true), one("Label", stringValue(t, "label"), false),
          one("Definition", stringValue(t, "definition"), false)}});
  }
  sections[2].title = "Declared Scenarios";
  for (const json::Value& s : listValue(record, "scenarios")) {
    std::vector<declarationField> fields = {
        many("Requirements", textValues(s, "requirementIds"), true),
        many("Parameters", textValues(s, "parameters"), true),
        many("Preconditions", textValues(s, "preconditions"), false),
        many("Action sequence", numberedSteps(textValues(s, "actionSequence")), false),
        many("Expected observations", textValues(s, "expectedObservations"), false),
        many("Forbidden observations", textValues(s, "forbiddenObservations"), false),
        many("Vocabulary references", textValues(s, "vocabularyRefs"), true),
        many("Source-local non-claim refs", textValues(s, "nonClaimRefs"), true),
    };
    for (declarationField& f : exampleFields(s)) fields.push_back(std::move(f));
    sections[2].records.push_back({stringValue(s, "scenarioId"), std::move(fields)});
  }
  sections[3].title = "Declared Derivations";
  for (const json::Value& d : listValue(record, "derivations")) {
    const json::Value& ref = objectValue(d, "sourceRef");
    const json::Value& selector = objectValue(d, "selector");
    // Selector bounds are numbers; they are shown as their number text.
    auto numberText = [](const json::Value& v, std::string_view key) {
      const json::Value* m = v.Find(key);
      if (m == nullptr) return std::string();
      if (m->IsInteger()) return std::to_string(m->AsInteger());
      if (m->IsNumber()) return std::string(m->AsNumber());
      return m->IsString() ? m->AsString() : std::string();
    };
    sections[3].records.push_back(
        {stringValue(d, "derivationId"),
         {one("Source kind", stringValue(d, "sourceKind"), true),
          one("Object format", stringValue(ref, "objectFormat"), true),
          one("Commit OID", stringValue(ref, "commitOid"), true), one("Path", stringValue(ref, "path"), true),
          one("SHA-256", stringValue(ref, "sha256"), true), one("Selector start", numberText(selector, "start"), true),
          one("Selector end", numberText(selector, "end"), true),
          many("Requirements", textValues(d, "requirementIds"), true),
          many("Source-local non-claim refs", textValues(d, "nonClaimRefs"), true)}});
  }
  return sections;
}

}  // namespace corvane::requirementsourceview
