// The admitted conformance profile input and the shared list rules.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/json/json.h"

namespace corvane::conformanceprofile {

// Admitted texts kept in the decoded list they came in, each item a string
// value trimmed in place: admission moves the list out of the document rather
// than copying its texts into strings of their own, so a list filled to the
// cap costs its decoded form alone. Reads as a random-access range of
// const std::string&.
class keptTexts {
 public:
  class iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string*;
    using reference = const std::string&;

    iterator() = default;
    explicit iterator(const json::Value* at) : at_(at) {}
    reference operator*() const { return at_->AsString(); }
    pointer operator->() const { return &at_->AsString(); }
    reference operator[](difference_type n) const { return at_[n].AsString(); }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) { return iterator(at_++); }
    iterator& operator--() {
      --at_;
      return *this;
    }
    iterator operator--(int) { return iterator(at_--); }
    iterator& operator+=(difference_type n) {
      at_ += n;
      return *this;
    }
    iterator& operator-=(difference_type n) {
      at_ -= n;
      return *this;
    }
    friend iterator operator+(iterator i, difference_type n) { return i += n; }
    friend iterator operator+(difference_type n, iterator i) { return i += n; }
    friend iterator operator-(iterator i, difference_type n) { return i -= n; }
    friend difference_type operator-(iterator a, iterator b) { return a.at_ - b.at_; }
    friend bool operator==(iterator a, iterator b) { return a.at_ == b.at_; }
    friend auto operator<=>(iterator a, iterator b) { return a.at_ <=> b.at_; }

   private:
    const json::Value* at_ = nullptr;
  };
  using value_type = std::string;
  using const_iterator = iterator;

  keptTexts() = default;
  // Every item of `items` must be a string value.
  explicit keptTexts(json::List items) : items_(std::move(items)) {}

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const std::string& operator[](size_t i) const { return items_[i].AsString(); }
  iterator begin() const { return iterator(items_.data()); }
  iterator end() const { return iterator(items_.data() + items_.size()); }

 private:
  json::List items_;
};

// A set of texts held as one ascending list without repeats: each text costs
// its decoded form and a pointer to it, where a tree would add a node to each.
// A lookup reads the texts through the pointers, not through their values.
class textSet {
 public:
  textSet() = default;
  // `ascending` must be strictly ascending.
  explicit textSet(keptTexts ascending) : items_(std::move(ascending)) {
    index_.reserve(items_.size());
    for (const std::string& text : items_) index_.push_back(&text);
  }

  // Returns whether `text` is one of the set's texts.
  bool contains(std::string_view text) const {
    auto it = std::lower_bound(index_.begin(), index_.end(), text,
                               [](const std::string* a, std::string_view b) { return *a < b; });
    return it != index_.end() && **it == text;
  }

 private:
  keptTexts items_;
  std::vector<const std::string*> index_;  // the texts of items_, in its order
};

struct ExpectedManifest {
  std::string AuthorityState;
  std::string ContractID;
  std::string ContractKind;
  std::vector<std::string> NonClaims;
  std::string NormalizationProfile;
  std::string SourceContract;
};

struct Policy {
  textSet BlockingStatuses;
  conformanceprofile::ExpectedManifest ExpectedManifest;
  bool FailOnUnusedAllowedEnvironment = true;
  textSet KnownEnvironmentClasses;
  textSet LocalEnvironmentClasses;
};

enum class preconditionPolicy { allowPreconditioned, localOnly };

struct Profile {
  keptTexts AllowedEnvironmentClasses;
  std::vector<std::string> NonClaims;
  std::vector<std::string> OptionalSurfaceIDs;
  preconditionPolicy PreconditionPolicy = preconditionPolicy::allowPreconditioned;
  std::string ProfileID;
  std::string Purpose;
  std::vector<std::string> RequiredSurfaceIDs;
};

struct Manifest {
  std::string AuthorityState;
  std::string ContractID;
  std::string ContractKind;
  std::vector<std::string> NonClaims;
  std::string NormalizationProfile;
  std::string SourceContract;
  std::vector<Profile> Profiles;
};

struct Surface {
  keptTexts PreconditionedEnvironmentClasses;
  keptTexts RequiredEnvironmentClasses;
  std::string SurfaceID;
};

struct WitnessRef {
  keptTexts EnvironmentClasses;
  int64_t ResolutionOrderIndex = 0;
  std::string Role;
  std::string Selector;
  std::vector<std::string> VerifyCommands;
  std::string WitnessRouteID;
};

struct Binding {
  std::string BindingRecordID;
  std::string BlockingStatus;
  std::string DeclaredMutationResistanceClaimID;
  std::string InvariantRole;
  std::string OwnedInvariant;
  keptTexts RequiredEnvironmentClasses;
  std::string RequirementID;
  std::string ScenarioID;
  std::string SurfaceID;
  std::vector<std::string> VerifyCommands;
  std::vector<WitnessRef> WitnessRefs;  // falsification, then positive
};

struct ProofContract {
  std::vector<Binding> Bindings;
  std::string ContractID;
  std::vector<Surface> Surfaces;
};

struct Input {
  conformanceprofile::Manifest Manifest;
  conformanceprofile::Policy Policy;
  std::string ProfileID;
  conformanceprofile::ProofContract ProofContract;
};

// Returns the admitted document. Throws the first violation. Each list is
// moved out of `raw` as it is admitted: what is left of the document holds
// none of the admitted lists.
Input admitInput(json::Value&& raw);

// Returns the text trimmed; throws NonEmptyText's messages or "%s must not
// contain NUL bytes".
std::string nonEmptyText(const json::Value& raw, std::string_view context);

// Returns the texts of a list, each through nonEmptyText. With
// `requireSortedUnique` they must already be strictly ascending and are
// returned as given; otherwise an ascending copy, repeats kept.
std::vector<std::string> stringArray(const json::Value& raw, std::string_view context, bool allowEmpty,
                                     bool requireSortedUnique);

// stringArray's texts kept in the list itself (see keptTexts): each item trimmed
// in place, and sorted in place unless `requireSortedUnique`.
keptTexts textArray(json::Value&& raw, std::string_view context, bool allowEmpty, bool requireSortedUnique);

// stringArray, then every element through the display-only command rule.
std::vector<std::string> displayCommandArray(const json::Value& raw, std::string_view context, bool allowEmpty,
                                             bool requireSortedUnique);

// Throws "%s must be sorted and unique" unless each value is bytewise greater
// than the one before it. Values are compared one by one, never joined, so a
// value that holds a line feed cannot pass for two values.
template <typename Texts>
void assertSortedUnique(const Texts& values, std::string_view context) {
  for (size_t i = 1; i < values.size(); ++i) {
    if (!(values[i - 1] < values[i])) errors::Fail("%s must be sorted and unique", {context});
  }
}

// Returns the values without repeats (first occurrence kept), sorted bytewise.
std::vector<std::string> uniqueSorted(std::vector<std::string> values);

}  // namespace corvane::conformanceprofile
