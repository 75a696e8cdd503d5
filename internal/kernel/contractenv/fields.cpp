#include "internal/kernel/admit/admit.h"
#include "internal/kernel/contractenv/contractenv.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::contractenv {
namespace {

const json::Value* member(const json::Object& record, std::string_view field) {
  auto it = record.find(field);
  return it == record.end() ? nullptr : &it->second;
}

}  // namespace

// json::Value holds its containers by value, so copying an object copies every
// nested object and list: the results never share a container with the input.

const json::Object& ObjectView(const json::Value& raw, std::string_view expectedSchema, std::string_view context,
                               const std::vector<std::string_view>& allowedKeys) {
  if (!raw.IsObject()) errors::Fail("%s contract envelope must be an object", {context});
  const json::Object& envelope = raw.AsObject();
  if (!allowedKeys.empty()) {
    std::vector<std::string_view> names{"schema"};
    names.insert(names.end(), allowedKeys.begin(), allowedKeys.end());
    admit::KnownKeys(envelope, names, std::string(context) + " contract envelope");
  }
  const json::Value* schema = member(envelope, "schema");
  if (schema == nullptr || !schema->IsString() || schema->AsString() != expectedSchema) {
    errors::Fail("%s contract envelope schema drift", {context});
  }
  return envelope;
}

json::Object Object(const json::Value& raw, std::string_view expectedSchema, std::string_view context,
                    const std::vector<std::string_view>& allowedKeys) {
  return ObjectView(raw, expectedSchema, context, allowedKeys);
}

const json::Value& ObjectFieldView(const json::Object& record, std::string_view field, std::string_view context) {
  const json::Value* v = member(record, field);
  if (v == nullptr || !v->IsObject()) errors::Fail("%s must declare object %s", {context, field});
  return *v;
}

json::Object ObjectField(const json::Object& record, std::string_view field, std::string_view context) {
  return ObjectFieldView(record, field, context).AsObject();
}

std::string StringField(const json::Object& record, std::string_view field, std::string_view context) {
  const json::Value* v = member(record, field);
  if (v == nullptr || !v->IsString() || v->AsString().empty()) {
    errors::Fail("%s must declare string %s", {context, field});
  }
  return v->AsString();
}

std::vector<std::string> StringArrayField(const json::Object& record, std::string_view field,
                                          std::string_view context) {
  const json::Value* v = member(record, field);
  if (v == nullptr || !v->IsList()) errors::Fail("%s must declare string array %s", {context, field});
  std::vector<std::string> out;
  out.reserve(v->AsList().size());
  for (const json::Value& item : v->AsList()) {
    if (!item.IsString() || item.AsString().empty()) errors::Fail("%s must declare string array %s", {context, field});
    out.push_back(item.AsString());
  }
  return out;
}

}  // namespace corvane::contractenv
