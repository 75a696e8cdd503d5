// The source declaration sections: groups, vocabulary, scenarios and
// derivations as titled records of labelled fields, shared by the Markdown
// document and the page's summary.
#include <algorithm>

#include "internal/command/requirementsourceview/internal.h"

namespace corvane::requirementsourceview {
namespace {

// An empty value still gives a list of one empty string, unlike `many` with no values, whose list
// is empty. `code` is set for ids, paths and other tokens and left off for prose.
declarationField one(std::string label, std::string value, bool code) {
  return declarationField{std::move(label), {std::move(value)}, code};
}

declarationField many(std::string label, std::vector<std::string> values, bool code) {
  return declarationField{std::move(label), std::move(values), code};
}

// Puts the position into the text itself, counting from 1: {"open", "pay"} gives "1. open" and "2.
// pay". Renderers therefore treat the number as ordinary text.
std::vector<std::string> numberedSteps(const std::vector<std::string>& steps) {
  std::vector<std::string> out;
  out.reserve(steps.size());
  for (size_t i = 0; i < steps.size(); ++i) out.push_back(std::to_string(i + 1) + ". " + steps[i]);
  return out;
}

// Gives one field per example, labelled with the example's id, whose values read "name: value". A
// value that is not a string keeps its name and shows empty text.
std::vector<declarationField> exampleFields(const json::Value& scenario) {
  std::vector<declarationField> out;
  for (const json::Value& example : listValue(scenario, "examples")) {
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& [name, value] : objectValue(example, "values").AsObject())
      values.emplace_back(name, value.IsString() ? value.AsString() : std::string());
    // Orders by name, so the output does not depend on the order the object yields its members:
    // b=2, a=1 becomes "a: 1", "b: 2".
    std::sort(values.begin(), values.end());
    std::vector<std::string> texts;
    for (const auto& [name, value] : values) texts.push_back(name + ": " + value);
    out.push_back(many("Example " + stringValue(example, "exampleId"), std::move(texts), false));
  }
  // A scenario without examples still gets one field with no values, so the reader sees that there
  // are none.
  if (out.empty()) out.push_back(many("Examples", {}, false));
  return out;
}

}  // namespace

// Returns all four sections in a fixed order, with a count of zero for an empty list; leaving out
// empty ones is up to the caller. Entries are made on request from pointers into `record`, so the
// record must outlive the sections and stay unchanged while they are in use.
std::vector<declarationSection> sourceDeclarationSections(const json::Value& record) {
  std::vector<declarationSection> sections;
  sections.reserve(4);
  // `make` is a plain function pointer, so the lambdas passed below cannot capture anything.
  auto section = [&](std::string title, const json::List& list, declarationRecord (*make)(const json::Value&)) {
    // Only the list's address is kept, and entry `i` is built anew at each call. The index is not
    // checked, so it must be below the size stored beside it.
    sections.push_back({std::move(title), list.size(), [items = &list, make](size_t i) { return make((*items)[i]); }});
  };
  section("Source Groups", listValue(record, "groups"), [](const json::Value& g) -> declarationRecord {
    return {stringValue(g, "groupId"),
            {one("Statement stem", stringValue(g, "statementStem"), false),
             many("Shared premises", textValues(g, "sharedPremises"), false),
             many("Requirements", textValues(g, "requirementIds"), true)}};
  });
  section("Vocabulary", listValue(record, "vocabulary"), [](const json::Value& t) -> declarationRecord {
    return {stringValue(t, "termId"),
            {one("Kind", stringValue(t, "kind"), true), one("Label", stringValue(t, "label"), false),
             one("Definition", stringValue(t, "definition"), false)}};
  });
  section("Declared Scenarios", listValue(record, "scenarios"), [](const json::Value& s) -> declarationRecord {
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
    // The examples follow the eight fixed fields, in the scenario's own order.
    for (declarationField& f : exampleFields(s)) fields.push_back(std::move(f));
    return {stringValue(s, "scenarioId"), std::move(fields)};
  });
  section("Declared Derivations", listValue(record, "derivations"), [](const json::Value& d) -> declarationRecord {
    // These references are used only while this entry is being made; the returned fields hold
    // their own strings.
    const json::Value& ref = objectValue(d, "sourceRef");
    const json::Value& selector = objectValue(d, "selector");
    // Selector bounds are numbers; they are shown as their number text.
    auto numberText = [](const json::Value& v, std::string_view key) {
      // An absent bound gives empty text, as does a value that is neither number nor string. An
      // integer 12 gives "12", and any other number keeps the text it is stored with.
      const json::Value* m = v.Find(key);
      if (m == nullptr) return std::string();
      if (m->IsInteger()) return std::to_string(m->AsInteger());
      if (m->IsNumber()) return std::string(m->AsNumber());
      return m->IsString() ? m->AsString() : std::string();
    };
    return {
        stringValue(d, "derivationId"),
        {one("Source kind", stringValue(d, "sourceKind"), true),
         one("Object format", stringValue(ref, "objectFormat"), true),
         one("Commit OID", stringValue(ref, "commitOid"), true), one("Path", stringValue(ref, "path"), true),
         one("SHA-256", stringValue(ref, "sha256"), true), one("Selector start", numberText(selector, "start"), true),
         one("Selector end", numberText(selector, "end"), true),
         many("Requirements", textValues(d, "requirementIds"), true),
         many("Source-local non-claim refs", textValues(d, "nonClaimRefs"), true)}};
  });
  return sections;
}

}  // namespace corvane::requirementsourceview
