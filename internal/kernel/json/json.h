// The one JSON value type of corvane, used for all input and output.
//
// A value is null, a boolean, number text (the literal characters of a JSON
// number, never converted), a native signed 64-bit integer (only for values the
// program builds itself), text, a list or an object. Objects keep their members
// in ascending bytewise key order, so iteration order is the canonical order.
//
//   json::Object o;
//   o["n"] = json::Value::Number("1.50");
//   o["items"] = json::List{json::Value("a"), json::Value(int64_t{2})};
//   json::Value v(std::move(o));
//   if (const json::Value* n = v.Find("n"); n && n->IsNumber()) use(n->AsNumber());
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace corvane::json {

class Value;
using List = std::vector<Value>;
// std::less<> allows lookups by std::string_view; std::string comparison is bytewise.
using Object = std::map<std::string, Value, std::less<>>;

// The literal characters of a JSON number, kept exactly as written ("1.50", "-0", "1E3").
struct NumberText {
  std::string text;
  bool operator==(const NumberText&) const = default;
};

enum class Kind { Null, Bool, Number, Integer, String, List, Object };

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(NumberText n) : v_(std::move(n)) {}
  Value(List l) : v_(std::move(l)) {}
  Value(Object o) : v_(std::move(o)) {}
  // Any integral type other than bool becomes a native 64-bit integer.
  template <typename T, typename = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
  Value(T i) : v_(static_cast<int64_t>(i)) {}

  // Returns a number-text value holding `text` verbatim.
  static Value Number(std::string text) { return Value(NumberText{std::move(text)}); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool IsNull() const { return kind() == Kind::Null; }
  bool IsBool() const { return kind() == Kind::Bool; }
  bool IsNumber() const { return kind() == Kind::Number; }
  bool IsInteger() const { return kind() == Kind::Integer; }
  bool IsString() const { return kind() == Kind::String; }
  bool IsList() const { return kind() == Kind::List; }
  bool IsObject() const { return kind() == Kind::Object; }

  // Accessors; calling one on a value of another kind throws std::bad_variant_access.
  bool AsBool() const { return std::get<bool>(v_); }
  const std::string& AsNumber() const { return std::get<NumberText>(v_).text; }
  int64_t AsInteger() const { return std::get<int64_t>(v_); }
  const std::string& AsString() const { return std::get<std::string>(v_); }
  std::string& AsString() { return std::get<std::string>(v_); }
  const List& AsList() const { return std::get<List>(v_); }
  List& AsList() { return std::get<List>(v_); }
  const Object& AsObject() const { return std::get<Object>(v_); }
  Object& AsObject() { return std::get<Object>(v_); }

  // Returns the member `key` of an object, or nullptr when this is not an object
  // or has no such member.
  const Value* Find(std::string_view key) const;
  Value* Find(std::string_view key);

  bool operator==(const Value& other) const { return v_ == other.v_; }

 private:
  std::variant<std::monostate, bool, NumberText, int64_t, std::string, List, Object> v_;
};

// Returns the name of a value's kind as messages print it: "null", "bool",
// "number", "int64", "string", "list" or "object".
std::string_view KindName(Kind kind);

}  // namespace corvane::json
