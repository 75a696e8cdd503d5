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
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane::json {

class Value;

namespace detail {

// The representations of a value, kept in its first byte. Those from tNumberBlock
// on own what they hold.
enum tagValue : uint8_t {
  tNull,
  tBool,
  tInteger,
  tNumberInline,
  tStringShared,  // points to a shared text that is never changed or freed
  tNumberBlock,   // the characters alone, in a block of storage of their size
  tString,        // nullptr for the empty text
  tList,
  tObject,
};

// Storage of `bytes` (a multiple of eight) for the elements of a list or the
// members of an object. Small blocks come from per-thread free lists of their
// exact size rather than one heap block each; Release takes the size given.
void* TakeStorage(size_t bytes);
void GiveStorage(void* block, size_t bytes) noexcept;

// Throw errors::Error for an index past the end and for an array grown past
// its largest size.
[[noreturn]] void IndexOutOfRange(size_t index, size_t size);
[[noreturn]] void TooLarge();

// A growable array of T in sixteen bytes, whose first byte is the tag `Tag`: so
// a value can hold it in place. The capacity is kept as a 16-bit mantissa and a
// shift, exact up to 65535 elements and rounded up by less than 1/32768 beyond;
// reserve() on storage that is too small sets aside about what it is asked for,
// so elements counted ahead fill storage of their exact size.
template <typename T, uint8_t Tag>
class flatArray {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  flatArray() noexcept = default;
  explicit flatArray(size_type n) { resize(n); }
  flatArray(size_type n, const T& v) { assign(n, v); }
  template <typename It, typename = std::enable_if_t<!std::is_integral_v<It>>>
  flatArray(It first, It last) {
    assign(first, last);
  }
  flatArray(std::initializer_list<T> items) { assign(items.begin(), items.end()); }
  flatArray(const flatArray& other) { assign(other.begin(), other.end()); }
  flatArray(flatArray&& other) noexcept
      : shift_(other.shift_), mantissa_(other.mantissa_), size_(other.size_), data_(other.data_) {
    other.forget();
  }
  ~flatArray() { release(); }

  flatArray& operator=(const flatArray& other) {
    if (this != &other) {
      flatArray copy(other);
      swap(copy);
    }
    return *this;
  }
  flatArray& operator=(flatArray&& other) noexcept {
    if (this != &other) {
      flatArray taken(std::move(other));
      swap(taken);
    }
    return *this;
  }
  flatArray& operator=(std::initializer_list<T> items) {
    flatArray made(items);
    swap(made);
    return *this;
  }

  void assign(size_type n, const T& v) {
    flatArray made;
    made.reserve(n);
    for (size_type i = 0; i < n; ++i) made.emplace_back(v);
    swap(made);
  }
  template <typename It, typename = std::enable_if_t<!std::is_integral_v<It>>>
  void assign(It first, It last) {
    flatArray made;
    if constexpr (std::is_base_of_v<std::forward_iterator_tag, typename std::iterator_traits<It>::iterator_category>) {
      made.reserve(static_cast<size_type>(std::distance(first, last)));
    }
    for (; first != last; ++first) made.emplace_back(*first);
    swap(made);
  }
  void assign(std::initializer_list<T> items) { assign(items.begin(), items.end()); }

  iterator begin() noexcept { return data_; }
  iterator end() noexcept { return data_ + size_; }
  const_iterator begin() const noexcept { return data_; }
  const_iterator end() const noexcept { return data_ + size_; }
  const_iterator cbegin() const noexcept { return data_; }
  const_iterator cend() const noexcept { return data_ + size_; }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }
  const_reverse_iterator crbegin() const noexcept { return rbegin(); }
  const_reverse_iterator crend() const noexcept { return rend(); }

  bool empty() const noexcept { return size_ == 0; }
  size_type size() const noexcept { return size_; }
  size_type max_size() const noexcept { return 0xFFFFFFFFu; }
  size_type capacity() const noexcept { return size_type{mantissa_} << shift_; }

  T& operator[](size_type i) { return data_[i]; }
  const T& operator[](size_type i) const { return data_[i]; }
  T& at(size_type i) {
    if (i >= size_) IndexOutOfRange(i, size_);
    return data_[i];
  }
  const T& at(size_type i) const {
    if (i >= size_) IndexOutOfRange(i, size_);
    return data_[i];
  }
  T& front() { return data_[0]; }
  const T& front() const { return data_[0]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }
  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }

  void reserve(size_type n) {
    if (n > capacity()) relocate(n);
  }
  void shrink_to_fit() {
    if (capacity() > size_) relocate(size_);
  }
  void clear() noexcept {
    std::destroy(begin(), end());
    size_ = 0;
  }
  void resize(size_type n) {
    if (n < size_) {
      std::destroy(begin() + n, end());
      size_ = static_cast<uint32_t>(n);
      return;
    }
    reserve(n);
    while (size_ < n) emplace_back();
  }
  void resize(size_type n, const T& v) {
    if (n < size_) {
      resize(n);
      return;
    }
    const T copy(v);
    reserve(n);
    while (size_ < n) emplace_back(copy);
  }

  void push_back(const T& v) { emplace_back(v); }
  void push_back(T&& v) { emplace_back(std::move(v)); }
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == capacity()) {
      // The new element is made first: the arguments may lie in this array.
      T made(std::forward<Args>(args)...);
      relocate(grown());
      ::new (static_cast<void*>(data_ + size_)) T(std::move(made));
    } else {
      ::new (static_cast<void*>(data_ + size_)) T(std::forward<Args>(args)...);
    }
    ++size_;
    return back();
  }
  void pop_back() noexcept {
    --size_;
    std::destroy_at(data_ + size_);
  }

  template <typename... Args>
  iterator emplace(const_iterator pos, Args&&... args) {
    const auto at = static_cast<size_type>(pos - cbegin());
    if (at == size_) {
      emplace_back(std::forward<Args>(args)...);
      return begin() + at;
    }
    T made(std::forward<Args>(args)...);
    if (size_ == capacity()) relocate(grown());
    ::new (static_cast<void*>(data_ + size_)) T(std::move(data_[size_ - 1]));
    ++size_;
    std::move_backward(begin() + at, end() - 2, end() - 1);
    data_[at] = std::move(made);
    return begin() + at;
  }
  iterator insert(const_iterator pos, const T& v) { return emplace(pos, v); }
  iterator insert(const_iterator pos, T&& v) { return emplace(pos, std::move(v)); }
  iterator insert(const_iterator pos, size_type n, const T& v) {
    flatArray items(n, v);
    return insert(pos, std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  }
  template <typename It, typename = std::enable_if_t<!std::is_integral_v<It>>>
  iterator insert(const_iterator pos, It first, It last) {
    const auto at = static_cast<size_type>(pos - cbegin());
    // The new elements are gathered first: they may come from this array.
    flatArray items;
    for (; first != last; ++first) items.emplace_back(*first);
    if (items.empty()) return begin() + at;
    flatArray joined;
    joined.reserve(size_ + items.size());
    for (size_type i = 0; i < at; ++i) joined.emplace_back(std::move(data_[i]));
    for (T& item : items) joined.emplace_back(std::move(item));
    for (size_type i = at; i < size_; ++i) joined.emplace_back(std::move(data_[i]));
    swap(joined);
    return begin() + at;
  }
  iterator insert(const_iterator pos, std::initializer_list<T> items) {
    return insert(pos, items.begin(), items.end());
  }

  iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    const auto from = static_cast<size_type>(first - cbegin());
    const auto to = static_cast<size_type>(last - cbegin());
    if (from == to) return begin() + from;
    iterator kept = std::move(begin() + to, end(), begin() + from);
    std::destroy(kept, end());
    size_ = static_cast<uint32_t>(kept - begin());
    return begin() + from;
  }

  void swap(flatArray& other) noexcept {
    std::swap(shift_, other.shift_);
    std::swap(mantissa_, other.mantissa_);
    std::swap(size_, other.size_);
    std::swap(data_, other.data_);
  }

  friend bool operator==(const flatArray& a, const flatArray& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator!=(const flatArray& a, const flatArray& b) { return !(a == b); }

 private:
  void forget() noexcept {
    shift_ = 0;
    mantissa_ = 0;
    size_ = 0;
    data_ = nullptr;
  }
  void release() noexcept {
    if (data_ == nullptr) return;
    std::destroy(begin(), end());
    GiveStorage(data_, capacity() * sizeof(T));
    forget();
  }
  size_type grown() const {
    if (size_ >= max_size()) TooLarge();
    return std::min<size_type>(max_size(), std::max<size_type>(size_type{size_} + 1, capacity() * 2));
  }
  // Moves the elements to storage for at least `n` (>= size()) of them.
  void relocate(size_type n) {
    if (n > max_size()) TooLarge();
    uint8_t shift = 0;
    size_type mantissa = n;
    while (mantissa > 0xFFFF) {
      ++shift;
      mantissa = (n + (size_type{1} << shift) - 1) >> shift;
    }
    const size_type cap = mantissa << shift;
    T* fresh = cap == 0 ? nullptr : static_cast<T*>(TakeStorage(cap * sizeof(T)));
    for (size_type i = 0; i < size_; ++i) {
      ::new (static_cast<void*>(fresh + i)) T(std::move(data_[i]));
      std::destroy_at(data_ + i);
    }
    if (data_ != nullptr) GiveStorage(data_, capacity() * sizeof(T));
    data_ = fresh;
    shift_ = shift;
    mantissa_ = static_cast<uint16_t>(mantissa);
  }

  uint8_t tag_ = Tag;  // read by Value as its own tag
  uint8_t shift_ = 0;
  uint16_t mantissa_ = 0;
  uint32_t size_ = 0;
  T* data_ = nullptr;
};

}  // namespace detail

// The elements of a JSON list, with the interface of a std::vector<Value>;
// iterators are pointers.
class List : public detail::flatArray<Value, detail::tList> {
 public:
  using flatArray::flatArray;
  List() noexcept = default;
  List(const std::vector<Value>& items);
  List(std::vector<Value>&& items);
};

// As std::erase_if and std::erase for a vector: remove the matching elements,
// return how many were removed.
template <typename Pred>
List::size_type erase_if(List& list, Pred pred);
List::size_type erase(List& list, const Value& value);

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
  using iterator = value_type*;
  using const_iterator = const value_type*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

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
  // The same for the members in [first, last), which are moved from.
  static Object FromMembers(value_type* first, value_type* last);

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

  detail::flatArray<value_type, detail::tObject> m_;
};

// The literal characters of a JSON number, kept exactly as written ("1.50", "-0", "1E3").
struct NumberText {
  std::string text;
  bool operator==(const NumberText&) const = default;
};

enum class Kind { Null, Bool, Number, Integer, String, List, Object };

// A value takes sixteen bytes. Null, booleans, integers, number texts of up to
// fourteen bytes, lists and objects live in the value itself; a list's elements
// and an object's members lie in one block of storage each, none for an empty
// one. A text is one pointer to its std::string. A longer number text is its
// length and one pointer to its characters alone, in a block of storage of
// their size (rounded up to eight bytes). Texts of one ASCII byte share one
// copy until changed. Storage and texts come from per-thread free lists of
// blocks of their exact size rather than one heap block each, so a large
// document costs a small multiple of its size.
//
// A value may be read from several threads at once; changing it needs sole use.
// A text stays where it is when its value is moved, and so do the elements of a
// list and the members of an object; the List and Object themselves move with
// the value, as does the view of a short number text.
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
    if (box_.tag >= tNumberBlock) return replaceOwner(std::move(other));
    if (this != &other) {
      std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(Value));
      other.box_.tag = tNull;
    }
    return *this;
  }
  ~Value() {
    if (box_.tag >= tNumberBlock) release();
  }

  // Returns a number-text value holding `text` verbatim.
  static Value Number(std::string_view text);
  // Returns a string value that refers to `text` instead of holding a copy of
  // it, for texts that outlive every value made from them and never change (the
  // words of a fixed vocabulary): copying the value copies the reference, and
  // changing its text through AsString() first gives it a copy of its own.
  static Value Shared(const std::string& text) noexcept;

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
  const List& AsList() const {
    if (box_.tag != tList) wrongKind(Kind::List);
    return list_;
  }
  List& AsList() {
    if (box_.tag != tList) wrongKind(Kind::List);
    return list_;
  }
  const Object& AsObject() const {
    if (box_.tag != tObject) wrongKind(Kind::Object);
    return object_;
  }
  Object& AsObject() {
    if (box_.tag != tObject) wrongKind(Kind::Object);
    return object_;
  }

  // Returns the member `key` of an object, or nullptr when this is not an object
  // or has no such member.
  const Value* Find(std::string_view key) const;
  Value* Find(std::string_view key);

  bool operator==(const Value& other) const;

 private:
  // The representations, as in detail::tagValue: those from tNumberBlock on own what they hold.
  static constexpr uint8_t tNull = detail::tNull, tBool = detail::tBool, tInteger = detail::tInteger,
                           tNumberInline = detail::tNumberInline, tStringShared = detail::tStringShared,
                           tNumberBlock = detail::tNumberBlock, tString = detail::tString, tList = detail::tList,
                           tObject = detail::tObject;
  static constexpr Kind kKinds[] = {Kind::Null,   Kind::Bool,   Kind::Integer, Kind::Number, Kind::String,
                                    Kind::Number, Kind::String, Kind::List,    Kind::Object};
  static constexpr size_t kInlineNumber = 14;

  union payload {
    bool b;
    int64_t i;
    std::string* s;
    const std::string* shared;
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
  // A number text of more than kInlineNumber bytes: one block of storage holds
  // its characters and nothing else.
  struct blockText {
    uint8_t tag;
    uint8_t unused[3];
    uint32_t size;
    char* data;
  };

  void release() noexcept;
  Value& replaceOwner(Value&& other) noexcept;
  [[noreturn]] void wrongKind(Kind expected) const;

  // Every member starts with the tag.
  union {
    inlineText text_;
    blockText number_;
    boxed box_;
    List list_;
    Object object_;
  };
};
static_assert(sizeof(Value) == 16 && sizeof(List) == 16 && sizeof(Object) == 16);

// Returns the name of a value's kind as messages print it: "null", "bool",
// "number", "int64", "string", "list" or "object".
std::string_view KindName(Kind kind);

// Hands back to the system the storage of texts, lists and objects that this
// thread has freed, where a whole slab of it is free (freeing also does so
// once enough is free). For a phase boundary, after a large tree is released.
void ReturnFreeStorage() noexcept;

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

template <typename Pred>
List::size_type erase_if(List& list, Pred pred) {
  const auto kept = std::remove_if(list.begin(), list.end(), pred);
  const auto removed = static_cast<List::size_type>(list.end() - kept);
  list.erase(kept, list.end());
  return removed;
}

inline List::size_type erase(List& list, const Value& value) {
  return erase_if(list, [&value](const Value& v) { return v == value; });
}

// Gives every text of `value` (its own, its items' and its members') a copy of
// its own where it refers to a shared text: for a value that must outlive the
// texts it was made to refer to.
void OwnTexts(Value& value);

// A fixed set of texts (the words of a record vocabulary) whose string values
// share one copy of each word (see Value::Shared). Values made by Word refer to
// the vocabulary's texts, so it must outlive them: keep it in a function-local
// static that is never destroyed.
class Vocabulary {
 public:
  explicit Vocabulary(const std::vector<std::string_view>& words);

  // Returns a shared value of `text` when it is a word of the vocabulary, and an
  // ordinary string value of it otherwise.
  Value Word(std::string_view text) const;

 private:
  std::vector<std::string> words_;  // sorted, without repeats
};

// Builds an object of `members` members given in ascending key order, each
// moved in once (an initializer list would copy every member) into storage of
// the exact size.
//
//   json::Value v = json::OrderedObject(2).Add("id", std::move(id)).Add("state", "ok").Done();
class OrderedObject {
 public:
  explicit OrderedObject(size_t members) { object_.reserve(members); }

  // Adds `key` with `value`; returns this builder.
  OrderedObject& Add(std::string_view key, Value value) {
    object_.try_emplace(key, std::move(value));
    return *this;
  }

  // Returns the built object as a value; the builder is left empty.
  Value Done() { return Value(std::move(object_)); }

 private:
  Object object_;
};

}  // namespace corvane::json
