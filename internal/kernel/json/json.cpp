#include "internal/kernel/json/json.h"

namespace corvane::json {

const Value* Value::Find(std::string_view key) const {
  if (!IsObject()) return nullptr;
  const Object& o = AsObject();
  auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

Value* Value::Find(std::string_view key) {
  if (!IsObject()) return nullptr;
  Object& o = AsObject();
  auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return "bool";
    case Kind::Number: return "number";
    case Kind::Integer: return "int64";
    case Kind::String: return "string";
    case Kind::List: return "list";
    case Kind::Object: return "object";
  }
  return "unknown";
}

}  // namespace corvane::json
