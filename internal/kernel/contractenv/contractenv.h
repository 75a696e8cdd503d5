// Readers for contract envelopes: JSON objects that name their contract with a
// `schema` member and carry a command's input in named sections.
//
// `Object` accepts the envelope itself; `ObjectField`, `StringField` and
// `StringArrayField` take one section or field out of an accepted object. The
// readers test only the form, the command's own admission then checks the
// contents. Every object they return is a copy that shares nothing with the
// decoded input, so the command may keep or change it freely; the `View` forms
// return references into the input for callers that only read it.
//
//   json::Object env = contractenv::Object(raw, "tessal.gradual-adoption-profile.v1",
//                                          "gradual adoption", {"input", "guidance", "bootstrap"});
//   json::Object input = contractenv::ObjectField(env, "input", "gradual adoption contract envelope");
//   std::string id = contractenv::StringField(input, "profileId", "gradual adoption input");
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::contractenv {

// Returns a copy of the envelope object. Throws "%s contract envelope must be an
// object", the unsupported-field message of admit::KnownKeys (only when
// `allowedKeys` is not empty; `schema` is always allowed) or "%s contract envelope
// schema drift" when `schema` is not exactly `expectedSchema`.
json::Object Object(const json::Value& raw, std::string_view expectedSchema, std::string_view context,
                    const std::vector<std::string_view>& allowedKeys);

// Returns a copy of the object under `field`. Throws "%s must declare object %s"
// when the member is missing or not an object.
json::Object ObjectField(const json::Object& record, std::string_view field, std::string_view context);

// Return what Object and ObjectField return, by the same checks, as references
// into `raw` and `record` instead of copies: for a caller that only reads the
// section, so a large input is not copied once per envelope level.
const json::Object& ObjectView(const json::Value& raw, std::string_view expectedSchema, std::string_view context,
                               const std::vector<std::string_view>& allowedKeys);
const json::Value& ObjectFieldView(const json::Object& record, std::string_view field, std::string_view context);

// Returns the non-empty text under `field`, unchanged. Throws "%s must declare
// string %s" otherwise.
std::string StringField(const json::Object& record, std::string_view field, std::string_view context);

// Returns the texts of the list under `field` in order (duplicates kept, an empty
// list allowed). Throws "%s must declare string array %s" when the member is no
// list or holds anything but non-empty texts.
std::vector<std::string> StringArrayField(const json::Object& record, std::string_view field, std::string_view context);

}  // namespace corvane::contractenv
