#include "internal/kernel/json/json.h"

namespace corvane::json {

Object Object::FromMembers(std::vector<value_type> members) {
  auto less = [](const value_type& a, const value_type& b) { return a.first < b.first; };
  if (!std::is_sorted(members.begin(), members.end(), less)) {
    std::stable_sort(members.begin(), members.end(), less);
  }
  auto same = [](const value_type& a, const value_type& b) { return a.first == b.first; };
  members.erase(std::unique(members.begin(), members.end(), same), members.end());
  Object o;
  o.m_ = std::move(members);
  return o;
}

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
