// The one JSON value type of corvane, used for all input and output.
//
// A value is null, a boolean, number text (the literal characters of a JSON
// number, never converted), a native signed 64-bit integer (only for values the
// program builds itself), text, a list or an object. Objects keep their members
// in ascending bytewise key order, so iteration order is the canonical order.
//
// An Object is a sorted vector of members with the interface of a map. Unlike a
// map, inserting or erasing a member moves the others: references, pointers and
// iterators into an object are invalidated by any insertion or erasure in it.
// Members appended in ascending key order cost constant time each.
//
//   json::Object o;
//   o["n"] = json::Value::Number("1.50");
//   o["items"] = json::List{json::Value("a"), json::Value(int64_t{2})};
//   json::Value v(std::move(o));
//   if (const json::Value* n = v.Find("n"); n && n->IsNumber()) use(n->AsNumber());
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane::json {

class Value;
using List = std::vector<Value>;

// Members sorted by bytewise key order, each key once. Lookups take any text
// convertible to std::string_view.
class Object {
 public:
  using key_type = std::string;
  using mapped_type = Value;
  using value_type = std::pair<std::string, Value>;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = value_type&;
  using const_reference = const value_type&;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;
  using reverse_iterator = std::vector<value_type>::reverse_iterator;
  using const_reverse_iterator = std::vector<value_type>::const_reverse_iterator;

  Object() = default;
  // As with a map, the first of repeated keys wins.
  Object(std::initializer_list<value_type> members);
  template <typename K>
  Object(std::initializer_list<std::pair<K, Value>> members) {
    insert(members.begin(), members.end());
  }
  template <typename It>
  Object(It first, It last) {
    insert(first, last);
  }

  // Returns an object of `members` in any order, sorted once; of repeated keys
  // the first one wins.
  static Object FromMembers(std::vector<value_type> members);

  iterator begin();
  iterator end();
  const_iterator begin() const;
  const_iterator end() const;
  const_iterator cbegin() const;
  const_iterator cend() const;
  reverse_iterator rbegin();
  reverse_iterator rend();
  const_reverse_iterator rbegin() const;
  const_reverse_iterator rend() const;

  bool empty() const;
  size_type size() const;
  void clear();
  void reserve(size_type n);
  void swap(Object& other) noexcept;

  iterator lower_bound(std::string_view key);
  const_iterator lower_bound(std::string_view key) const;
  iterator upper_bound(std::string_view key);
  const_iterator upper_bound(std::string_view key) const;
  iterator find(std::string_view key);
  const_iterator find(std::string_view key) const;
  size_type count(std::string_view key) const;
  bool contains(std::string_view key) const;

  // Return the member `key`; throw errors::Error when there is none.
  Value& at(std::string_view key);
  const Value& at(std::string_view key) const;

  // Returns the member `key`, inserting a null member first when there is none.
  Value& operator[](std::string_view key);

  // Insert a member unless its key is present; return where the member is and
  // whether it was inserted.
  std::pair<iterator, bool> insert(value_type&& member);
  std::pair<iterator, bool> insert(const value_type& member);
  iterator insert(const_iterator hint, value_type&& member);
  iterator insert(const_iterator hint, const value_type& member);
  template <typename It>
  void insert(It first, It last);
  void insert(std::initializer_list<value_type> members);

  template <typename... Args>
  std::pair<iterator, bool> emplace(Args&&... args);
  // A hint of the position the key belongs to makes the insertion cost no search.
  template <typename... Args>
  iterator emplace_hint(const_iterator hint, Args&&... args);
  template <typename... Args>
  std::pair<iterator, bool> try_emplace(std::string_view key, Args&&... args);
  template <typename V>
  std::pair<iterator, bool> insert_or_assign(std::string_view key, V&& value);

  // Removes the member `key`; returns how many were removed (0 or 1).
  size_type erase(std::string_view key);
  iterator erase(const_iterator pos);
  iterator erase(iterator pos);
  iterator erase(const_iterator first, const_iterator last);

  bool operator==(const Object& other) const;

 private:
  size_type lowerIndex(std::string_view key) const;
  [[noreturn]] static void missingKey(std::string_view key);
  // Whether a member `key` belongs right before index `at`.
  bool fitsAt(size_type at, std::string_view key) const;

  std::vector<value_type> m_;
};

// The literal characters of a JSON number, kept exactly as written ("1.50", "-0", "1E3").
struct NumberText {
  std::string text;
  bool operator==(const NumberText&) const = default;
};

enum class Kind { Null, Bool, Number, Integer, String, List, Object };

// A value takes sixteen bytes. Null, booleans, integers and number texts of up
// to fourteen bytes live in the value itself; a text, a list or an object is one
// pointer to its std::string, List or Object, and none is allocated for an empty
// one until it is changed. Texts of one ASCII byte share one copy until changed.
// Those objects come from a per-thread free list of small blocks rather than one
// heap block each, so a large document costs a small multiple of its size.
//
// A value may be read from several threads at once; changing it needs sole use.
// A text, list or object stays where it is when its value is moved, so what the
// accessors return stays valid; the view of a short number text does not.
class Value {
 public:
  Value() noexcept { box_.tag = tNull; }
  Value(std::nullptr_t) noexcept : Value() {}
  Value(bool b) noexcept {
    box_.tag = tBool;
    box_.p.b = b;
  }
  Value(const char* s) : Value(std::string_view(s)) {}
  Value(std::string s);
  Value(std::string_view s);
  Value(NumberText n) : Value(Number(n.text)) {}
  Value(List l);
  Value(Object o);
  // Any integral type other than bool becomes a native 64-bit integer.
  template <typename T, typename = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
  Value(T i) noexcept {
    box_.tag = tInteger;
    box_.p.i = static_cast<int64_t>(i);
  }

  Value(const Value& other);
  Value(Value&& other) noexcept {
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(Value));
    other.box_.tag = tNull;
  }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept {
    // A value that owns nothing holds no other value either: take the bytes.
    if (box_.tag >= tNumberHeap) return replaceOwner(std::move(other));
    if (this != &other) {
      std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(Value));
      other.box_.tag = tNull;
    }
    return *this;
  }
  ~Value() {
    if (box_.tag >= tNumberHeap) release();
  }

  // Returns a number-text value holding `text` verbatim.
  static Value Number(std::string_view text);

  Kind kind() const noexcept { return kKinds[box_.tag]; }
  bool IsNull() const { return kind() == Kind::Null; }
  bool IsBool() const { return kind() == Kind::Bool; }
  bool IsNumber() const { return kind() == Kind::Number; }
  bool IsInteger() const { return kind() == Kind::Integer; }
  bool IsString() const { return kind() == Kind::String; }
  bool IsList() const { return kind() == Kind::List; }
  bool IsObject() const { return kind() == Kind::Object; }

  // Accessors; calling one on a value of another kind throws errors::Error
  // naming both kinds ("JSON value is a string, not an object").
  bool AsBool() const {
    if (box_.tag != tBool) wrongKind(Kind::Bool);
    return box_.p.b;
  }
  // The number text, valid while the value is neither changed nor destroyed.
  std::string_view AsNumber() const;
  int64_t AsInteger() const {
    if (box_.tag != tInteger) wrongKind(Kind::Integer);
    return box_.p.i;
  }
  const std::string& AsString() const;
  std::string& AsString();
  const List& AsList() const;
  List& AsList();
  const Object& AsObject() const;
  Object& AsObject();

  // Returns the member `key` of an object, or nullptr when this is not an object
  // or has no such member.
  const Value* Find(std::string_view key) const;
  Value* Find(std::string_view key);

  bool operator==(const Value& other) const;

 private:
  // The representations. Those from tNumberHeap on own what they point to.
  enum : uint8_t {
    tNull,
    tBool,
    tInteger,
    tNumberInline,
    tStringShared,  // points to a shared text that is never changed or freed
    tNumberHeap,
    tString,  // nullptr for the empty text
    tList,    // nullptr for the empty list
    tObject,  // nullptr for the empty object
  };
  static constexpr Kind kKinds[] = {Kind::Null,   Kind::Bool,   Kind::Integer, Kind::Number, Kind::String,
                                    Kind::Number, Kind::String, Kind::List,    Kind::Object};
  static constexpr size_t kInlineNumber = 14;

  union payload {
    bool b;
    int64_t i;
    std::string* s;
    const std::string* shared;
    List* l;
    Object* o;
  };
  struct inlineText {
    uint8_t tag;
    uint8_t size;
    char data[kInlineNumber];
  };
  struct boxed {
    uint8_t tag;
    uint8_t unused[7];
    payload p;
  };

  void release() noexcept;
  Value& replaceOwner(Value&& other) noexcept;
  [[noreturn]] void wrongKind(Kind expected) const;

  union {
    inlineText text_;
    boxed box_;
  };
};
static_assert(sizeof(Value) == 16);

// Returns the name of a value's kind as messages print it: "null", "bool",
// "number", "int64", "string", "list" or "object".
std::string_view KindName(Kind kind);

inline Object::size_type Object::lowerIndex(std::string_view key) const {
  // Members usually arrive in key order, so the end is checked first.
  if (m_.empty() || std::string_view(m_.back().first) < key) return m_.size();
  auto it = std::lower_bound(m_.begin(), m_.end(), key,
                             [](const value_type& m, std::string_view k) { return std::string_view(m.first) < k; });
  return static_cast<size_type>(it - m_.begin());
}

// Defined here, where Value is complete: the member vector's element type
// must be complete wherever its members are instantiated.
inline Object::iterator Object::begin() { return m_.begin(); }
inline Object::iterator Object::end() { return m_.end(); }
inline Object::const_iterator Object::begin() const { return m_.begin(); }
inline Object::const_iterator Object::end() const { return m_.end(); }
inline Object::const_iterator Object::cbegin() const { return m_.cbegin(); }
inline Object::const_iterator Object::cend() const { return m_.cend(); }
inline bool Object::empty() const { return m_.empty(); }
inline Object::size_type Object::size() const { return m_.size(); }
inline void Object::clear() { m_.clear(); }
inline void Object::reserve(size_type n) { m_.reserve(n); }
inline void Object::swap(Object& other) noexcept { m_.swap(other.m_); }
inline Object::size_type Object::count(std::string_view key) const { return contains(key) ? 1 : 0; }
inline Object::reverse_iterator Object::rbegin() { return m_.rbegin(); }
inline Object::reverse_iterator Object::rend() { return m_.rend(); }
inline Object::const_reverse_iterator Object::rbegin() const { return m_.rbegin(); }
inline Object::const_reverse_iterator Object::rend() const { return m_.rend(); }

inline Object::iterator Object::lower_bound(std::string_view key) {
  return m_.begin() + static_cast<difference_type>(lowerIndex(key));
}
inline Object::const_iterator Object::lower_bound(std::string_view key) const {
  return m_.begin() + static_cast<difference_type>(lowerIndex(key));
}

inline std::pair<Object::iterator, bool> Object::insert(const value_type& member) { return insert(value_type(member)); }
inline Object::iterator Object::insert(const_iterator hint, value_type&& member) {
  return emplace_hint(hint, std::move(member));
}
inline Object::iterator Object::insert(const_iterator hint, const value_type& member) {
  return emplace_hint(hint, member);
}
inline Object::iterator Object::erase(const_iterator pos) { return m_.erase(pos); }
inline Object::iterator Object::erase(iterator pos) { return m_.erase(pos); }
inline Object::iterator Object::erase(const_iterator first, const_iterator last) { return m_.erase(first, last); }

inline Object::Object(std::initializer_list<value_type> members) { insert(members.begin(), members.end()); }
inline void Object::insert(std::initializer_list<value_type> members) { insert(members.begin(), members.end()); }

inline bool Object::contains(std::string_view key) const { return find(key) != end(); }

inline bool Object::fitsAt(size_type at, std::string_view key) const {
  return (at == 0 || std::string_view(m_[at - 1].first) < key) &&
         (at == m_.size() || key < std::string_view(m_[at].first));
}

inline Object::iterator Object::find(std::string_view key) {
  auto it = lower_bound(key);
  return it != m_.end() && it->first == key ? it : m_.end();
}

inline Object::const_iterator Object::find(std::string_view key) const {
  auto it = lower_bound(key);
  return it != m_.end() && it->first == key ? it : m_.end();
}

inline Object::iterator Object::upper_bound(std::string_view key) {
  auto it = lower_bound(key);
  return it != m_.end() && it->first == key ? it + 1 : it;
}

inline Object::const_iterator Object::upper_bound(std::string_view key) const {
  auto it = lower_bound(key);
  return it != m_.end() && it->first == key ? it + 1 : it;
}

inline Value& Object::at(std::string_view key) {
  auto it = find(key);
  if (it == m_.end()) missingKey(key);
  return it->second;
}

inline const Value& Object::at(std::string_view key) const {
  auto it = find(key);
  if (it == m_.end()) missingKey(key);
  return it->second;
}

inline Value& Object::operator[](std::string_view key) { return try_emplace(key).first->second; }

inline std::pair<Object::iterator, bool> Object::insert(value_type&& member) {
  const size_type at = lowerIndex(member.first);
  if (at < m_.size() && m_[at].first == member.first) return {m_.begin() + static_cast<difference_type>(at), false};
  return {m_.insert(m_.begin() + static_cast<difference_type>(at), std::move(member)), true};
}

template <typename It>
void Object::insert(It first, It last) {
  for (; first != last; ++first) emplace(*first);
}

template <typename... Args>
std::pair<Object::iterator, bool> Object::emplace(Args&&... args) {
  return insert(value_type(std::forward<Args>(args)...));
}

template <typename... Args>
Object::iterator Object::emplace_hint(const_iterator hint, Args&&... args) {
  value_type member(std::forward<Args>(args)...);
  const auto at = static_cast<size_type>(hint - m_.cbegin());
  if (fitsAt(at, member.first)) return m_.insert(m_.begin() + static_cast<difference_type>(at), std::move(member));
  return insert(std::move(member)).first;
}

template <typename... Args>
std::pair<Object::iterator, bool> Object::try_emplace(std::string_view key, Args&&... args) {
  const size_type at = lowerIndex(key);
  auto pos = m_.begin() + static_cast<difference_type>(at);
  if (at < m_.size() && m_[at].first == key) return {pos, false};
  return {m_.emplace(pos, std::piecewise_construct, std::forward_as_tuple(key),
                     std::forward_as_tuple(std::forward<Args>(args)...)),
          true};
}

template <typename V>
std::pair<Object::iterator, bool> Object::insert_or_assign(std::string_view key, V&& value) {
  // The value is taken first: it may be a member of this object, which the
  // insertion would move.
  Value taken(std::forward<V>(value));
  auto [it, inserted] = try_emplace(key);
  it->second = std::move(taken);
  return {it, inserted};
}

inline Object::size_type Object::erase(std::string_view key) {
  auto it = find(key);
  if (it == m_.end()) return 0;
  m_.erase(it);
  return 1;
}

inline bool Object::operator==(const Object& other) const { return m_ == other.m_; }

}  // namespace corvane::json
