// The text lists and flag choice lists: copies that keep viewing what outlives
// them, and the first change that makes a list own its texts.
#include "internal/app/descriptor_text_list.h"

#include <algorithm>

namespace corvane::app {

descriptorTextList::descriptorTextList(std::vector<std::string>&& texts) {
  auto owned = std::make_unique<ownedTexts>();
  owned->texts = std::move(texts);
  adopt(std::move(owned));
}

descriptorTextList::descriptorTextList(const descriptorTextList& other)
    : data_(other.data_), size_(other.size_), block_(other.block_) {
  if (other.owned_) assign(other.begin(), other.end());
}

descriptorTextList& descriptorTextList::operator=(const descriptorTextList& other) {
  if (this != &other) *this = descriptorTextList(other);
  return *this;
}

descriptorTextList& descriptorTextList::operator=(descriptorTextList&& other) noexcept {
  if (this == &other) return *this;
  data_ = other.data_;
  size_ = other.size_;
  block_ = std::move(other.block_);
  owned_ = std::move(other.owned_);
  other.data_ = nullptr;
  other.size_ = 0;
  return *this;
}

descriptorTextList descriptorTextList::owningCopy() const {
  descriptorTextList out;
  out.assign(begin(), end());
  return out;
}

bool descriptorTextList::contains(std::string_view text) const { return std::find(begin(), end(), text) != end(); }

void descriptorTextList::adopt(std::unique_ptr<ownedTexts> owned) {
  owned_ = std::move(owned);
  block_.reset();
  reindex();
}

void descriptorTextList::reindex() {
  owned_->views.assign(owned_->texts.begin(), owned_->texts.end());
  data_ = owned_->views.data();
  size_ = owned_->views.size();
}

void descriptorTextList::own() {
  if (!owned_) assign(begin(), end());
}

void descriptorTextList::push_back(std::string_view text) {
  own();
  owned_->texts.emplace_back(text);
  reindex();
}

void descriptorTextList::clear() {
  own();
  owned_->texts.clear();
  reindex();
}

void descriptorTextList::sortUnique() {
  own();
  std::vector<std::string>& texts = owned_->texts;
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  reindex();
}

flagChoiceList::flagChoiceList(const flagChoiceMap& choices) {
  owned_ = std::make_unique<ownedChoices>();
  for (const auto& [flag, values] : choices) {
    owned_->flags.push_back(std::make_unique<std::string>(flag));
    owned_->entries.push_back(flagChoice{*owned_->flags.back(), descriptorTextList(values)});
  }
  reindex();
}

flagChoiceList::flagChoiceList(const flagChoiceList& other) : data_(other.data_), size_(other.size_) {
  if (other.owned_) *this = other.owningCopy();
}

flagChoiceList& flagChoiceList::operator=(const flagChoiceList& other) {
  if (this != &other) *this = flagChoiceList(other);
  return *this;
}

flagChoiceList& flagChoiceList::operator=(flagChoiceList&& other) noexcept {
  if (this == &other) return *this;
  data_ = other.data_;
  size_ = other.size_;
  owned_ = std::move(other.owned_);
  other.data_ = nullptr;
  other.size_ = 0;
  return *this;
}

const descriptorTextList* flagChoiceList::find(std::string_view flag) const {
  const flagChoice* it =
      std::lower_bound(begin(), end(), flag, [](const flagChoice& c, std::string_view f) { return c.flag < f; });
  return it != end() && it->flag == flag ? &it->values : nullptr;
}

flagChoiceList flagChoiceList::owningCopy() const {
  flagChoiceList out;
  out.owned_ = std::make_unique<ownedChoices>();
  out.owned_->flags.reserve(size_);
  out.owned_->entries.reserve(size_);
  for (const flagChoice& c : *this) {
    out.owned_->flags.push_back(std::make_unique<std::string>(c.flag));
    out.owned_->entries.push_back(flagChoice{*out.owned_->flags.back(), c.values.owningCopy()});
  }
  out.reindex();
  return out;
}

void flagChoiceList::own() {
  if (!owned_) *this = owningCopy();
}

descriptorTextList& flagChoiceList::operator[](std::string_view flag) {
  own();
  std::vector<flagChoice>& entries = owned_->entries;
  auto it = std::lower_bound(entries.begin(), entries.end(), flag,
                             [](const flagChoice& c, std::string_view f) { return c.flag < f; });
  if (it == entries.end() || it->flag != flag) {
    owned_->flags.push_back(std::make_unique<std::string>(flag));
    it = entries.insert(it, flagChoice{*owned_->flags.back(), descriptorTextList()});
    reindex();
  }
  return it->values;
}

bool operator==(const flagChoiceList& a, const flagChoiceList& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const flagChoice& x, const flagChoice& y) { return x.flag == y.flag && x.values == y.values; });
}

bool operator==(const flagChoiceList& a, const flagChoiceMap& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const flagChoice& x, const auto& y) { return x.flag == y.first && x.values == y.second; });
}

}  // namespace corvane::app
