// The view record: the admitted source projected into flat requirement
// entries, a group index and the source's declarations, checked against the
// output shape before it leaves the package.
#include <algorithm>
#include <set>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/command/requirementsourceadmission/requirementsourceadmission.h"
#include "internal/command/requirementsourceview/internal.h"
#include "internal/command/requirementsourceview/requirementsourceview.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/report/report.h"
#include "internal/kernel/requirementsourcemodel/requirementsourcemodel.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementsourceview {
namespace {

namespace admission = requirementsourceadmission;

const char* const kDefaultNonClaims[] = {
    "Requirement source views are rendered presentation products only.",
    "Requirement source views do not own requirement meaning.",
    "Requirement source views do not read or lint overview Markdown.",
    "Requirement source views do not prove proof-binding adequacy.",
    "Requirement source views do not execute native witnesses.",
    "Requirement source views do not prove receipt freshness, merge approval, or rollout readiness.",
};

json::Value textsValue(const std::vector<std::string>& texts) {
  json::List out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.emplace_back(t);
  return json::Value(std::move(out));
}

// Spreads the flat requirement's lifecycle into three keys and writes an
// absent deferral as null.
json::Value viewRequirement(const admission::Requirement& requirement) {
  json::Value entry = admission::RequirementValue(requirement);
  json::Object& members = entry.AsObject();
  members.erase("lifecycle");
  members["lifecycleState"] = json::Value(requirement.Lifecycle.State);
  members["lifecycleEvidenceRefs"] = textsValue(requirement.Lifecycle.EvidenceRefs);
  members["replacementRequirementIds"] = textsValue(requirement.Lifecycle.ReplacementRequirementIDs);
  if (!requirement.Deferral.has_value()) members["deferral"] = json::Value(nullptr);
  return entry;
}

// Takes the member `key` out of `object`, or null.
json::Value takeOrNull(json::Value& object, std::string_view key) {
  json::Value* v = object.IsObject() ? object.Find(key) : nullptr;
  return v != nullptr ? std::move(*v) : json::Value(nullptr);
}

// Returns the index of the document's groups, whose members it takes: the
// groups are read no more.
json::Value sourceGroupIndex(json::Value& document) {
  json::List out;
  json::Value* groups = document.Find("groups");
  if (groups == nullptr || !groups->IsList()) return json::Value(std::move(out));
  out.reserve(groups->AsList().size());
  for (json::Value& group : groups->AsList()) {
    json::List ids;
    json::Value* members = group.IsObject() ? group.Find("members") : nullptr;
    if (members != nullptr && members->IsList()) {
      ids.reserve(members->AsList().size());
      for (json::Value& member : members->AsList()) ids.push_back(takeOrNull(member, "requirementId"));
    }
    // Members are moved in, in key order; an initializer list would copy them.
    json::Object entry;
    entry.reserve(4);
    entry.emplace("groupId", takeOrNull(group, "groupId"));
    entry.emplace("requirementIds", json::Value(std::move(ids)));
    entry.emplace("sharedPremises", takeOrNull(group, "sharedPremises"));
    entry.emplace("statementStem", takeOrNull(group, "statementStem"));
    out.emplace_back(std::move(entry));
  }
  return json::Value(std::move(out));
}

// Takes the list `key` out of `document` (the view's own copy), or an empty list.
json::Value takeList(json::Value& document, std::string_view key) {
  json::Value* v = document.IsObject() ? document.Find(key) : nullptr;
  return v != nullptr && v->IsList() ? std::move(*v) : json::Value(json::List{});
}

// Writes the document's scenarios, whose examples' values it leaves empty,
// with each example's values written from the model's scenarios in place,
// never held as an object of a copy of each name: the document lists the
// model's scenarios and their examples in the model's order. Each scenario is
// let go once written.
void writeScenarios(stablejson::TextEmitter& e, json::Value scenarios,
                    const std::vector<requirementsourcemodel::Scenario>& model) {
  e.BeginList();
  json::List& list = scenarios.AsList();
  for (size_t i = 0; i < list.size(); ++i) {
    e.BeginObject();
    for (auto& [key, value] : list[i].AsObject()) {
      e.Key(key);
      if (key != "examples") {
        e.Value(std::move(value));
        continue;
      }
      e.BeginList();
      json::List& examples = value.AsList();
      for (size_t j = 0; j < examples.size(); ++j) {
        e.BeginObject();
        for (auto& [exampleKey, exampleValue] : examples[j].AsObject()) {
          e.Key(exampleKey);
          if (exampleKey != "values") {
            e.Value(std::move(exampleValue));
            continue;
          }
          e.BeginObject();
          for (const auto& [name, text] : model[i].Examples[j].Values) {
            e.Key(name);
            e.Text(text);
          }
          e.EndObject();
        }
        e.EndObject();
      }
      e.EndList();
    }
    e.EndObject();
    list[i] = json::Value();
  }
  e.EndList();
}

const json::List& emptyList() {
  static const json::List none;
  return none;
}

}  // namespace

std::vector<std::string> sortedUnique(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

std::string stringValue(const json::Value& v, std::string_view key) {
  const json::Value* m = v.IsObject() ? v.Find(key) : nullptr;
  return m != nullptr && m->IsString() ? m->AsString() : std::string();
}

int64_t intValue(const json::Value& v, std::string_view key) {
  const json::Value* m = v.IsObject() ? v.Find(key) : nullptr;
  return m != nullptr && m->IsInteger() ? m->AsInteger() : 0;
}

bool boolValue(const json::Value& v, std::string_view key) {
  const json::Value* m = v.IsObject() ? v.Find(key) : nullptr;
  return m != nullptr && m->IsBool() && m->AsBool();
}

const json::List& listValue(const json::Value& v, std::string_view key) {
  const json::Value* m = v.IsObject() ? v.Find(key) : nullptr;
  return m != nullptr && m->IsList() ? m->AsList() : emptyList();
}

std::vector<std::string> textValues(const json::Value& v, std::string_view key) {
  std::vector<std::string> out;
  for (const json::Value& item : listValue(v, key))
    if (item.IsString()) out.push_back(item.AsString());
  return out;
}

const json::Value& objectValue(const json::Value& v, std::string_view key) {
  static const json::Value empty{json::Object{}};
  const json::Value* m = v.IsObject() ? v.Find(key) : nullptr;
  return m != nullptr && m->IsObject() ? *m : empty;
}

// Returns the view's non-claims: its own, the source's and the statements of
// the source's references, sorted and each kept once. The source's own list is
// sorted and unique by normalization, and is read where the model holds it.
json::List viewNonClaims(const admission::Source& source) {
  std::vector<std::string_view> own(std::begin(kDefaultNonClaims), std::end(kDefaultNonClaims));
  for (std::string_view statement : source.NonClaimStatements()) own.push_back(statement);
  return report::SortedUniqueNonClaims(own, source.ModelView().SourceNonClaimsView());
}

namespace {

// Returns the context the whole record's check names the requirement at
// `index` by.
std::string requirementContext(int64_t index) {
  return "requirement source view.requirements[" + std::to_string(index) + "]";
}

// Refuses a source whose admission failed its lifecycle policy, and drops the
// admission report, which is not part of the view (a document given up is
// admitted without building the report's non-claims at all).
admission::Result passed(admission::Result admitted) {
  if (admitted.Report.State != report::RecordState::passed)
    throw errors::Error("cannot build requirement source view from failed requirement source admission");
  admitted.Report.NonClaims = {};
  return admitted;
}

// Emits the view record of a passed admission, members in key order: the one
// function behind the built record and the written text. The source's
// document value is made with texts referring to the source's where
// `referring` (for a record that does not outlive the source), else its own;
// each of its lists is taken out as it is emitted and let go once written. A
// written record's document leaves out the examples' values, which are
// written from the model (writeScenarios); a built record holds them anyway.
// `check(context, value)` holds each part to the output shape before it is
// emitted, with the context the whole record's check would name it by. Without `withRequirements` the requirements are
// emitted as an empty list, for a renderer that makes them one at a time.
template <stablejson::Emitter E, typename Check>
void emitView(E& e, const admission::Result& admitted, bool referring, Check check, bool withRequirements = true) {
  const admission::Source& source = admitted.Source;
  constexpr bool written = std::is_same_v<E, stablejson::TextEmitter>;
  json::Value document = written     ? admission::SourceDocumentValueReferringWithoutExampleValues(source)
                         : referring ? admission::SourceDocumentValueReferring(source)
                                     : admission::SourceDocumentValue(source);
  // The view shows the source's non-claims resolved, from the model.
  document.AsObject().erase("sourceNonClaims");
  auto part = [&](const char* key, json::Value value) {
    check(std::string("requirement source view.") + key, key, value);
    e.Key(key);
    e.Value(std::move(value));
  };
  auto listPart = [&](const char* key) { part(key, takeList(document, key)); };
  e.BeginObject();
  part("activeRequirementCount", json::Value(admitted.Summary.ActiveRequirementCount));
  part("authority", json::Value("presentation_only"));
  part("blockingRequirementCount", json::Value(admitted.Summary.BlockingRequirementCount));
  part("deferredRequirementCount", json::Value(admitted.Summary.DeferredRequirementCount));
  listPart("derivations");
  // Of the groups the view keeps an index alone: their member records are let
  // go before the requirements are made.
  part("groups", sourceGroupIndex(document));
  document.AsObject().erase("groups");
  listPart("nonClaimDefinitions");
  part("nonClaims", json::Value(viewNonClaims(source)));
  part("overviewPath", json::Value(source.OverviewPath()));
  const int64_t count = source.RequirementCount();
  part("requirementCount", json::Value(count));
  // One flat requirement at a time: the view's entry is all that is made of
  // it, and it is let go once emitted. The count is the admitted model's,
  // within the shape's bound.
  e.Key("requirements");
  e.BeginList();
  for (int64_t i = 0; withRequirements && i < count; ++i) {
    json::Value entry = viewRequirement(source.RequirementAt(i));
    check(requirementContext(i), nullptr, entry);
    e.Value(std::move(entry));
  }
  e.EndList();
  part("requirementsPath", json::Value(source.RequirementsPath()));
  if constexpr (written) {
    json::Value scenarios = takeList(document, "scenarios");
    check("requirement source view.scenarios", "scenarios", scenarios);
    e.Key("scenarios");
    writeScenarios(e, std::move(scenarios), source.ModelView().ScenariosView());
  } else {
    listPart("scenarios");
  }
  part("schemaVersion", json::Value(int64_t{2}));
  part("sourceId", json::Value(source.SourceID()));
  listPart("sourceNonClaimRefs");
  part("specPackagePath", json::Value(source.SpecPackagePath()));
  part("viewKind", json::Value(ViewKind));
  listPart("vocabulary");
  e.EndObject();
}

}  // namespace

json::Value build(admission::Result admitted) {
  admitted = passed(std::move(admitted));
  stablejson::ValueEmitter e;
  // The built record is checked whole once made.
  emitView(e, admitted, false, [](const std::string&, const char*, const json::Value&) {});
  json::Value record = e.Done();
  sourceViewShape().CheckGenerated(record, "requirement source view");
  return record;
}

// Writes the Markdown of a passed admission (its final line feed included).
// The record is built without its requirements and checked; each requirement
// entry is then made, held to the entry's shape and rendered in turn, and let
// go before the next: the entries are never held together, nor the text.
void writeViewMarkdown(admission::Result admitted, const std::function<void(std::string_view)>& write) {
  admitted = passed(std::move(admitted));
  const jsonshape::Shape& shape = sourceViewShape();
  // The record's lists refer to the source's texts, which outlive it.
  stablejson::ValueEmitter e;
  emitView(
      e, admitted, true, [](const std::string&, const char*, const json::Value&) {}, false);
  const json::Value record = e.Done();
  shape.CheckGenerated(record, "requirement source view");
  const jsonshape::Shape requirementShape = *shape.Property("requirements")->Element();
  const admission::Source& source = admitted.Source;
  const requirementVisitor requirements = [&](const std::function<void(const json::Value&)>& visit) {
    for (int64_t i = 0; i < source.RequirementCount(); ++i) {
      const json::Value entry = viewRequirement(source.RequirementAt(i));
      requirementShape.CheckGenerated(entry, requirementContext(i));
      visit(entry);
    }
  };
  writeMarkdown(record, requirements, write);
  write("\n");
}

// Returns writeViewMarkdown's text.
std::string markdownText(admission::Result admitted) {
  std::string text;
  writeViewMarkdown(std::move(admitted), [&](std::string_view piece) { text.append(piece); });
  return text;
}

void writeJSON(admission::Result admitted, stablejson::Layout layout,
               const std::function<void(std::string_view)>& write) {
  admitted = passed(std::move(admitted));
  const jsonshape::Shape& shape = sourceViewShape();
  const jsonshape::Shape requirementShape = *shape.Property("requirements")->Element();
  // Each part is checked as the whole record's check would check it, before
  // it is written; the record's members are the shape's by construction. The
  // scenarios come with their examples' values left empty, and the values are
  // held to the shape's bound where the model keeps them.
  const std::vector<requirementsourcemodel::Scenario>& scenarios = admitted.Source.ModelView().ScenariosView();
  auto check = [&](const std::string& context, const char* key, const json::Value& value) {
    if (key == nullptr) {
      requirementShape.CheckGenerated(value, context);
      return;
    }
    shape.Property(key)->CheckGenerated(value, context);
    if (std::string_view(key) == "scenarios") checkExampleValues(scenarios, context);
  };
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  // The document's lists refer to the source's texts, which outlive the
  // record's writing.
  emitView(e, admitted, true, check);
  e.Finish();
}

json::Value BuildJSON(const json::Value& raw) { return build(admission::Evaluate(raw)); }
json::Value BuildJSON(json::Value&& raw) { return build(admission::EvaluateWithoutNonClaims(std::move(raw))); }

std::string BuildMarkdown(const json::Value& raw) { return markdownText(admission::Evaluate(raw)); }
std::string BuildMarkdown(json::Value&& raw) {
  return markdownText(admission::EvaluateWithoutNonClaims(std::move(raw)));
}

void WriteMarkdown(json::Value&& raw, const std::function<void(std::string_view)>& write) {
  writeViewMarkdown(admission::EvaluateWithoutNonClaims(std::move(raw)), write);
}

std::string BuildHTML(const json::Value& raw) { return html(build(admission::Evaluate(raw))); }
std::string BuildHTML(json::Value&& raw) { return html(build(admission::EvaluateWithoutNonClaims(std::move(raw)))); }

void WriteJSON(json::Value&& raw, stablejson::Layout layout, const std::function<void(std::string_view)>& write) {
  writeJSON(admission::EvaluateWithoutNonClaims(std::move(raw)), layout, write);
}

BrowserDocument BuildBrowserDocument(const json::Value& raw) {
  BrowserDocument doc;
  doc.Record = build(admission::Evaluate(raw));
  doc.HTML = html(doc.Record);
  return doc;
}

}  // namespace corvane::requirementsourceview
