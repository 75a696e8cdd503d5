/*
 * Builds, copies, compares and releases JSON values held as a tag plus a small payload. The tag
 * decides who owns the payload: texts, long numbers, lists and objects own storage that release
 * gives back, while shared texts only point at a string kept elsewhere. Storage is taken and
 * returned by size, so both calls must be given the same size. Objects are built from members put
 * in key order with repeated keys dropped. A vocabulary hands out shared texts for its known
 * words, and OwnTexts later turns such texts into copies the value owns.
 */
#include "internal/kernel/json/json.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/json/pool.h"

namespace corvane::json {

// Sorts stably so that equal keys keep their arrival order and unique leaves the first: b:1, a:2,
// b:3 becomes a:2, b:1. The pointer overload then finds the members in order and only moves them.
Object Object::FromMembers(std::vector<value_type> members) {
  auto less = [](const value_type& a, const value_type& b) { return a.first < b.first; };
  if (!std::is_sorted(members.begin(), members.end(), less)) {
    std::stable_sort(members.begin(), members.end(), less);
  }
  auto same = [](const value_type& a, const value_type& b) { return a.first == b.first; };
  members.erase(std::unique(members.begin(), members.end(), same), members.end());
  return FromMembers(members.data(), members.data() + members.size());
}

namespace {

// Orders two keys as std::string::compare does (bytewise, then by length). The
// keys of one object mostly differ in their first byte, which is looked at
// before the rest is compared.
int compareKeys(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  // Bytes are compared unsigned, as memcmp does; with a signed char, 0xC3 would sort before 'a'
  // here and after it in the slower path.
  if (n > 0 && a[0] != b[0]) return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]) ? -1 : 1;
  const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c;
  // With equal shared bytes the shorter key comes first, so "ab" precedes "abc".
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace

// Moves the members out of the caller's range, which the caller still owns and destroys. Both
// paths must give the same order and keep the same duplicate, whatever the member count.
Object Object::FromMembers(value_type* first, value_type* last) {
  // Most objects are small: their members are put in order by pointer, so each
  // is moved once and no buffer is taken; a repeated key is dropped on arrival.
  constexpr size_t kByPointer = 32;
  if (last - first <= static_cast<std::ptrdiff_t>(kByPointer)) {
    std::array<value_type*, kByPointer> order;
    size_t kept = 0;
    for (value_type* m = first; m != last; ++m) {
      // Insertion from the back, so members already in order cost one comparison each. For b, a,
      // b: the first b takes slot 0, a moves down past it and shifts it to slot 1, and the second
      // b stops at slot 1 with c equal to 0 and is dropped. The test of at is needed because c
      // keeps its value from the last comparison.
      size_t at = kept;
      int c = -1;
      while (at > 0 && (c = compareKeys(m->first, order[at - 1]->first)) < 0) --at;
      if (at > 0 && c == 0) continue;  // the first of repeated keys wins
      std::copy_backward(order.begin() + at, order.begin() + kept, order.begin() + kept + 1);
      order[at] = m;
      ++kept;
    }
    Object o;
    o.m_.reserve(kept);
    for (size_t i = 0; i < kept; ++i) o.m_.emplace_back(std::move(*order[i]));
    return o;
  }
  auto less = [](const value_type& a, const value_type& b) { return a.first < b.first; };
  // Stability matters: unique keeps the first of equal neighbours, which must be the one that
  // arrived first.
  if (!std::is_sorted(first, last, less)) std::stable_sort(first, last, less);
  auto same = [](const value_type& a, const value_type& b) { return a.first == b.first; };
  last = std::unique(first, last, same);
  Object o;
  o.m_.reserve(static_cast<size_type>(last - first));
  for (; first != last; ++first) o.m_.emplace_back(std::move(*first));
  return o;
}

List::List(const std::vector<Value>& items) : flatArray(items.begin(), items.end()) {}

List::List(std::vector<Value>&& items)
    : flatArray(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end())) {}

namespace {

// Texts, and the storage of lists and objects, live in blocks of their exact
// size from the block pool (pool.h); blocks past its largest size are heap
// blocks. What it buys: a document of one-item lists just under the input cap
// peaks at 9.3 times its size (13.2 with a heap block each), and taking a large
// tree apart costs free-list pushes rather than heap frees (self-check of a
// 25 MB mixed document spends twice the user time without the pools).
static_assert(sizeof(std::string) == 32 && alignof(std::string) <= 8);
constexpr size_t kGrain = pool::kGrain;

// The size alone chooses between heap and pool, so giveBlock needs the size passed here to return
// the block to the same place.
void* takeBlock(size_t size) { return size > pool::kLargest ? ::operator new(size) : pool::Take(size); }

void giveBlock(void* block, size_t size) noexcept {
  if (size > pool::kLargest) {
    ::operator delete(block, size);
  } else {
    pool::Give(block, size);
  }
}

template <typename T, typename... Args>
T* make(Args&&... args) {
  void* at = takeBlock(sizeof(T));
  try {
    return new (at) T(std::forward<Args>(args)...);
  } catch (...) {
    // The constructor may throw, for instance when a string copy runs out of memory; the block has
    // no owner yet and would be lost.
    giveBlock(at, sizeof(T));
    throw;
  }
}

template <typename T>
void unmake(T* p) noexcept {
  if (p == nullptr) return;
  p->~T();
  giveBlock(p, sizeof(T));
}

const std::string& emptyString() {
  static const std::string empty;
  return empty;
}

// The shared texts of one ASCII byte each.
const std::string* asciiText(unsigned char c) {
  // Callers must pass a byte below 128, the length of the table. Values point into it without
  // owning anything, so release leaves these texts alone.
  static const std::array<std::string, 128> texts = [] {
    std::array<std::string, 128> t;
    for (size_t i = 0; i < t.size(); ++i) t[i] = std::string(1, static_cast<char>(i));
    return t;
  }();
  return &texts[c];
}

// Returns a copy of the characters of a number text too long to live in its
// value, in storage of their size.
char* copyNumberText(std::string_view text) {
  // The value keeps the length in 32 bits; a longer text would be cut short and later returned
  // under the wrong size.
  if (text.size() > UINT32_MAX) throw std::length_error("JSON number text is too long");
  char* data = static_cast<char*>(detail::TakeStorage(text.size()));
  std::memcpy(data, text.data(), text.size());
  return data;
}

std::string_view article(Kind kind) {
  switch (kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return "a bool";
    case Kind::Number:
      return "a number";
    case Kind::Integer:
      return "an int64";
    case Kind::String:
      return "a string";
    case Kind::List:
      return "a list";
    case Kind::Object:
      return "an object";
  }
  return "unknown";
}

}  // namespace

namespace detail {

// Rounds up to whole grains, so one byte more than a grain takes two. GiveStorage rounds the same
// way, which lets callers pass the plain byte count to both.
void* TakeStorage(size_t bytes) { return takeBlock((bytes + kGrain - 1) / kGrain * kGrain); }

void GiveStorage(void* block, size_t bytes) noexcept { giveBlock(block, (bytes + kGrain - 1) / kGrain * kGrain); }

void IndexOutOfRange(size_t index, size_t size) {
  errors::Fail("JSON list index %d is past its %d entries", {index, size});
}

void TooLarge() { throw errors::Error("JSON list or object is too large"); }

}  // namespace detail

void ReturnFreeStorage() noexcept { pool::Trim(); }

void Object::missingKey(std::string_view key) {
  throw errors::Error(errors::Format("JSON object has no member %q", {key}));
}

Value::Value(std::string s) {
  if (s.size() == 1 && static_cast<unsigned char>(s[0]) < 0x80) {
    box_.tag = tStringShared;
    box_.p.shared = asciiText(static_cast<unsigned char>(s[0]));
    return;
  }
  box_.tag = tString;
  // An empty text is a null pointer and takes no block; the readers of AsString have to handle it.
  box_.p.s = s.empty() ? nullptr : make<std::string>(std::move(s));
}

Value::Value(std::string_view s) {
  if (s.size() == 1 && static_cast<unsigned char>(s[0]) < 0x80) {
    box_.tag = tStringShared;
    box_.p.shared = asciiText(static_cast<unsigned char>(s[0]));
    return;
  }
  box_.tag = tString;
  box_.p.s = s.empty() ? nullptr : make<std::string>(s);
}

Value::Value(List l) { new (&list_) List(std::move(l)); }

Value::Value(Object o) { new (&object_) Object(std::move(o)); }

Value Value::Number(std::string_view text) {
  Value v;
  if (text.size() <= kInlineNumber) {
    v.text_.tag = tNumberInline;
    v.text_.size = static_cast<uint8_t>(text.size());
    std::memcpy(v.text_.data, text.data(), text.size());
  } else {
    // The copy may throw, so the tag is set last: until then v does not claim a block it lacks.
    v.number_.data = copyNumberText(text);
    v.number_.size = static_cast<uint32_t>(text.size());
    v.number_.tag = tNumberBlock;
  }
  return v;
}

// Keeps only the address: the text must outlive this value and its copies, unless OwnTexts or a
// non-const AsString replaces it first.
Value Value::Shared(const std::string& text) noexcept {
  Value v;
  v.box_.tag = tStringShared;
  v.box_.p.shared = &text;
  return v;
}

// Walks nested lists and objects to the bottom, recursing once per level. Object keys are left as
// they are.
void OwnTexts(Value& value) {
  if (value.IsString()) {
    value.AsString();  // the non-const read gives a shared text its own copy
  } else if (value.IsList()) {
    for (Value& item : value.AsList()) OwnTexts(item);
  } else if (value.IsObject()) {
    for (auto& [key, member] : value.AsObject()) OwnTexts(member);
  }
}

Value::Value(const Value& other) {
  switch (other.box_.tag) {
    case tNumberBlock:
      number_.data = copyNumberText(other.AsNumber());
      number_.size = other.number_.size;
      number_.tag = tNumberBlock;
      return;
    case tString:
      box_.p.s = other.box_.p.s == nullptr ? nullptr : make<std::string>(*other.box_.p.s);
      box_.tag = other.box_.tag;
      return;
    case tList:
      new (&list_) List(other.list_);
      return;
    case tObject:
      new (&object_) Object(other.object_);
      return;
    default:
      // These kinds own no storage, so a copy of the bytes is complete. A shared text is among
      // them: the copy points at the same string.
      std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(Value));
  }
}

Value& Value::operator=(const Value& other) {
  // The copy is made first: `other` may lie inside this value.
  if (this != &other) *this = Value(other);
  return *this;
}

// Takes over the storage of other without allocating, even when other is an item of the list this
// value holds. The item's bytes go to taken and its tag becomes null, so releasing the list does
// not free what the item owned.
Value& Value::replaceOwner(Value&& other) noexcept {
  if (this == &other) return *this;
  // Taken first: `other` may lie inside this value, which is released next.
  Value taken;
  std::memcpy(static_cast<void*>(&taken), static_cast<const void*>(&other), sizeof(Value));
  other.box_.tag = tNull;
  release();
  std::memcpy(static_cast<void*>(this), static_cast<const void*>(&taken), sizeof(Value));
  // The storage now belongs to this value; with its tag left in place, the destructor of taken
  // would free it a second time.
  taken.box_.tag = tNull;
  return *this;
}

void Value::release() noexcept {
  switch (box_.tag) {
    case tNumberBlock:
      detail::GiveStorage(number_.data, number_.size);
      break;
    case tString:
      unmake(box_.p.s);
      break;
    case tList:
      list_.~List();
      break;
    case tObject:
      object_.~Object();
      break;
    default:
      break;
  }
  // A null tag makes a second release do nothing.
  box_.tag = tNull;
}

void Value::wrongKind(Kind expected) const {
  throw errors::Error(errors::Format("JSON value is %s, not %s", {article(kind()), article(expected)}));
}

// An inline number is viewed inside the value itself, so the view is good only while the value
// stays in place and unchanged.
std::string_view Value::AsNumber() const {
  if (box_.tag == tNumberInline) return std::string_view(text_.data, text_.size);
  if (box_.tag != tNumberBlock) wrongKind(Kind::Number);
  return std::string_view(number_.data, number_.size);
}

const std::string& Value::AsString() const {
  if (box_.tag == tStringShared) return *box_.p.shared;
  if (box_.tag != tString) wrongKind(Kind::String);
  return box_.p.s == nullptr ? emptyString() : *box_.p.s;
}

std::string& Value::AsString() {
  if (box_.tag == tStringShared) {
    // The shared string may serve other values, so a caller about to write gets its own copy. The
    // tag changes after the copy succeeds; if it throws, the value is still the shared text.
    box_.p.s = make<std::string>(*box_.p.shared);
    box_.tag = tString;
  }
  if (box_.tag != tString) wrongKind(Kind::String);
  // The caller needs a real string to write into, so the null that stands for empty is replaced.
  if (box_.p.s == nullptr) box_.p.s = make<std::string>();
  return *box_.p.s;
}

bool Value::operator==(const Value& other) const {
  const Kind k = kind();
  if (k != other.kind()) return false;
  switch (k) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return box_.p.b == other.box_.p.b;
    case Kind::Integer:
      return box_.p.i == other.box_.p.i;
    case Kind::Number:
      // Numbers are equal only when their texts are: 1.0 and 1 differ, though inline and block
      // storage does not matter.
      return AsNumber() == other.AsNumber();
    case Kind::String:
      return AsString() == other.AsString();
    case Kind::List:
      return AsList() == other.AsList();
    case Kind::Object:
      return AsObject() == other.AsObject();
  }
  return false;
}

// Null means either that this is not an object or that the key is absent; a member holding JSON
// null still gives a pointer.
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
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return "bool";
    case Kind::Number:
      return "number";
    case Kind::Integer:
      return "int64";
    case Kind::String:
      return "string";
    case Kind::List:
      return "list";
    case Kind::Object:
      return "object";
  }
  return "unknown";
}

Vocabulary::Vocabulary(const std::vector<std::string_view>& words) : words_(words.begin(), words.end()) {
  // Word searches by halving, which needs this order.
  std::sort(words_.begin(), words_.end());
  words_.erase(std::unique(words_.begin(), words_.end()), words_.end());
}

// A known word costs no copy, but the result points into words_, so the vocabulary must outlive
// it. Any other text becomes a value of its own.
Value Vocabulary::Word(std::string_view text) const {
  auto it = std::lower_bound(words_.begin(), words_.end(), text,
                             [](const std::string& word, std::string_view t) { return word < t; });
  return it != words_.end() && *it == text ? Value::Shared(*it) : Value(text);
}

}  // namespace corvane::json
