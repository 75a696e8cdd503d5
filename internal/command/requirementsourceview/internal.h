// Package-private parts of the source view: the builder, the output shape, the
// declaration sections and the two renderers.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"
#include "internal/kernel/jsonshape/jsonshape.h"
#include "internal/kernel/requirementsourcemodel/requirementsourcemodel.h"

namespace corvane::requirementsourceview {

// The closed shape every built record satisfies; built once, read-only.
const jsonshape::Shape& sourceViewShape();

// Returns normally when every example's values of `scenarios` keep within the
// bound the shape sets a record's examples' values; throws the error the
// shape's check of the record's scenarios at `context` would throw otherwise
// ("<context>[0].examples[1].values must contain at most 262144 properties").
// For a writer that checks the scenarios with their values left out.
void checkExampleValues(const std::vector<requirementsourcemodel::Scenario>& scenarios, const std::string& context);

// Keeps the first occurrence of each text, then sorts bytewise.
std::vector<std::string> sortedUnique(std::vector<std::string> texts);

// Lenient readers of a record: a missing or mistyped value reads as "", 0,
// false or an empty list; only the text items of a list of texts are kept.
std::string stringValue(const json::Value& v, std::string_view key);
int64_t intValue(const json::Value& v, std::string_view key);
bool boolValue(const json::Value& v, std::string_view key);
const json::List& listValue(const json::Value& v, std::string_view key);
std::vector<std::string> textValues(const json::Value& v, std::string_view key);
const json::Value& objectValue(const json::Value& v, std::string_view key);

struct declarationField {
  std::string label;
  std::vector<std::string> values;
  bool code = false;
};

struct declarationRecord {
  std::string id;
  std::vector<declarationField> fields;
};

// A section's records are made one at a time, by `record(index)` below
// `count`, as a renderer reaches them: the texts of every declaration are never
// held copied beside the record they are read from, which must outlive them.
struct declarationSection {
  std::string title;
  size_t count = 0;
  std::function<declarationRecord(size_t)> record;
};

// The four declaration sections ("Source Groups", "Vocabulary", "Declared
// Scenarios", "Declared Derivations") of a record.
std::vector<declarationSection> sourceDeclarationSections(const json::Value& record);

// Returns the Markdown of a record; its last line is empty.
std::string markdown(const json::Value& record);

// Calls its argument with each requirement entry of a record, in order.
using requirementVisitor = std::function<void(const std::function<void(const json::Value&)>&)>;

// Writes markdown's text in pieces to `write`, the requirement entries read
// from `requirements` rather than from the record, so that they can be made
// one at a time as the text reaches them.
void writeMarkdown(const json::Value& record, const requirementVisitor& requirements,
                   const std::function<void(std::string_view)>& write);

// Returns the page of a record.
std::string html(const json::Value& record);

}  // namespace corvane::requirementsourceview
