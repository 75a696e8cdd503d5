// Lists of texts and of flag value lists that either view compiled-in text or
// own copies of their texts: the route tokens, flags and value lists of the
// command descriptors, which mostly view the generated contract metadata.
//
//   descriptorTextList route = {"change", "plan"};  // owns its texts
//   route.contains("plan");                         // true
//   flagChoiceList choices;
//   choices.set("--format", {"json", "text"});
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::app {

// A list of texts. It either views texts that outlive it (compiled-in text,
// or a block of views it shares with the other lists of the same row) or owns
// copies of its texts. Reading is the same in both forms; the elements are
// views. Copying a viewing list copies the view; copying an owning list copies
// the texts. Any change first turns a viewing list into an owning one, so a
// change never reaches the texts viewed.
class descriptorTextList {
 public:
  using value_type = std::string_view;
  using const_iterator = const std::string_view*;
  using iterator = const_iterator;
  using size_type = std::size_t;

  constexpr descriptorTextList() = default;
  // Views `size` compiled-in texts at `data`.
  constexpr descriptorTextList(const std::string_view* data, std::size_t size) : data_(data), size_(size) {}
  template <std::size_t N>
  constexpr descriptorTextList(const std::string_view (&texts)[N]) : data_(texts), size_(N) {}
  // Views `size` texts at `data`, keeping `block` (which holds them) alive.
  descriptorTextList(const std::string_view* data, std::size_t size, std::shared_ptr<const std::string_view[]> block)
      : data_(data), size_(size), block_(std::move(block)) {}
  // Owning copies.
  descriptorTextList(std::initializer_list<std::string_view> texts) { assign(texts.begin(), texts.end()); }
  descriptorTextList(const std::vector<std::string>& texts) { assign(texts.begin(), texts.end()); }
  descriptorTextList(std::vector<std::string>&& texts);

  descriptorTextList(const descriptorTextList& other);
  descriptorTextList(descriptorTextList&& other) noexcept
      : data_(other.data_), size_(other.size_), block_(std::move(other.block_)), owned_(std::move(other.owned_)) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  descriptorTextList& operator=(const descriptorTextList& other);
  descriptorTextList& operator=(descriptorTextList&& other) noexcept;
  descriptorTextList& operator=(std::initializer_list<std::string_view> texts) {
    assign(texts.begin(), texts.end());
    return *this;
  }
  ~descriptorTextList() = default;

  constexpr const_iterator begin() const { return data_; }
  constexpr const_iterator end() const { return data_ + size_; }
  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr std::string_view operator[](std::size_t i) const { return data_[i]; }
  constexpr std::string_view front() const { return data_[0]; }
  constexpr std::string_view back() const { return data_[size_ - 1]; }

  // Returns a copy that owns its texts.
  descriptorTextList owningCopy() const;
  // True when the list owns its texts.
  bool owning() const { return owned_ != nullptr; }
  // Returns true when `text` is, byte for byte, one of the elements.
  bool contains(std::string_view text) const;

  // Changes; each makes the list own its texts first.
  void push_back(std::string_view text);
  void clear();
  // Sorts the texts in ascending byte order and drops duplicates.
  void sortUnique();

  // Returns the texts as owned strings.
  std::vector<std::string> strings() const { return std::vector<std::string>(begin(), end()); }
  operator std::vector<std::string>() const { return strings(); }

  friend bool operator==(const descriptorTextList& a, const descriptorTextList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const descriptorTextList& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator<(const descriptorTextList& a, const descriptorTextList& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  struct ownedTexts {
    std::vector<std::string> texts;
    std::vector<std::string_view> views;
  };
  template <typename It>
  void assign(It first, It last) {
    auto owned = std::make_unique<ownedTexts>();
    owned->texts.reserve(static_cast<std::size_t>(last - first));
    for (; first != last; ++first) owned->texts.emplace_back(*first);
    adopt(std::move(owned));
  }
  void adopt(std::unique_ptr<ownedTexts> owned);
  void own();
  void reindex();

  const std::string_view* data_ = nullptr;
  std::size_t size_ = 0;
  std::shared_ptr<const std::string_view[]> block_;
  std::unique_ptr<ownedTexts> owned_;
};

// One enumerated flag and its complete value list.
struct flagChoice {
  std::string_view flag;
  descriptorTextList values;
};

// The value lists of a command's enumerated flags, in ascending flag order.
// Like descriptorTextList it either views compiled-in entries or owns its entries; a
// change first makes it own them.
class flagChoiceList {
 public:
  using value_type = flagChoice;
  using const_iterator = const flagChoice*;
  using iterator = const_iterator;

  flagChoiceList() = default;
  // Views `size` compiled-in entries at `data`, sorted by flag.
  flagChoiceList(const flagChoice* data, std::size_t size) : data_(data), size_(size) {}
  // An owning copy of `choices`.
  flagChoiceList(const std::map<std::string, std::vector<std::string>, std::less<>>& choices);
  flagChoiceList(const flagChoiceList& other);
  flagChoiceList(flagChoiceList&& other) noexcept
      : data_(other.data_), size_(other.size_), owned_(std::move(other.owned_)) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  flagChoiceList& operator=(const flagChoiceList& other);
  flagChoiceList& operator=(flagChoiceList&& other) noexcept;
  ~flagChoiceList() = default;

  const_iterator begin() const { return data_; }
  const_iterator end() const { return data_ + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Returns the value list of `flag`, or nullptr.
  const descriptorTextList* find(std::string_view flag) const;
  // Returns the value list of `flag`, added empty when absent.
  descriptorTextList& operator[](std::string_view flag);
  // Sets the value list of `flag` to `values`.
  void set(std::string_view flag, descriptorTextList values) { (*this)[flag] = std::move(values); }
  // Returns an owning copy (lists and flags copied).
  flagChoiceList owningCopy() const;

  friend bool operator==(const flagChoiceList& a, const flagChoiceList& b);

 private:
  struct ownedChoices {
    std::vector<std::unique_ptr<std::string>> flags;  // stable storage the entries view
    std::vector<flagChoice> entries;
  };
  void own();
  void reindex() {
    data_ = owned_->entries.data();
    size_ = owned_->entries.size();
  }

  const flagChoice* data_ = nullptr;
  std::size_t size_ = 0;
  std::unique_ptr<ownedChoices> owned_;
};

// Flag (with its leading dashes) to its value list, in ascending flag order.
using flagChoiceMap = std::map<std::string, std::vector<std::string>, std::less<>>;

bool operator==(const flagChoiceList& a, const flagChoiceMap& b);

}  // namespace corvane::app
