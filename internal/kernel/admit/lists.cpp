// List, repository path, selector and non-claim admitters.

#include <re2/re2.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/admit/builtin_pattern.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/lazycontext/lazycontext.h"

namespace corvane::admit {
namespace {

// Admits JSON arrays and string vectors as lists of objects, texts or repository paths, and merges
// fixed texts with a caller's. Most routes run in one order: check the value's kind, check for
// emptiness, admit each item through NonEmptyText or SafeRepoRelativePath, then settle the order.
// The Normalize and Trimmed routes sort and refuse repeats, the Preserve routes refuse a list not
// already in strict byte order, and the nonClaims merges drop repeats. Functions that take an
// rvalue or a mutable JSON value use up their input, so the caller must not expect its content
// afterwards. Failures go through errors::Fail with the caller's context in front.
constexpr std::string_view driveLikePathPattern = "^[A-Za-z]:(?:$|/)";
// Wider than the drive pattern: the second character class may match nothing, so "C:notes" is
// caught here although the drive pattern wants the end or a slash after the colon.
constexpr std::string_view schemeLikePathPattern = "^[A-Za-z][A-Za-z0-9+.-]*:";

// The function-local static compiles the pattern once, on first use, and C++ makes that
// initialisation thread-safe. A const RE2 can then be shared by concurrent matches.
const RE2& driveLikeRegexp() {
  static const RE2 re(driveLikePathPattern, RE2::Quiet);
  return internal::Checked(re);
}

const RE2& schemeLikeRegexp() {
  static const RE2 re(schemeLikePathPattern, RE2::Quiet);
  return internal::Checked(re);
}

// For context "paths" and index 3 this gives "paths[3]"; indexes count from zero.
std::string itemContext(std::string_view context, size_t index) { return errors::Format("%s[%d]", {context, index}); }

// Returns check(context) for item `index` of a list, its context
// "<context>[index]" written out only for an item that fails: formatted for
// each of a million paths, it was a ninth of their admission's CPU.
template <typename Check>
auto checkedItem(std::string_view context, size_t index, const Check& check) {
  return lazycontext::WithContext(check, [&] { return itemContext(context, index); });
}

// Takes a size rather than a list so that string vectors and JSON lists share one rule and one
// wording.
void requireNonEmpty(size_t size, std::string_view context, bool allowEmpty) {
  if (size == 0 && !allowEmpty) errors::Fail("%s must be non-empty", {context});
}

const json::List& requireList(const json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  return raw.AsList();
}

// Only neighbours are compared, so the argument must be sorted first: {"a", "b", "a"} would pass.
void requireUniqueSorted(const std::vector<std::string>& sorted, std::string_view context) {
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) errors::Fail("%s must be unique", {context});
}

// The list must already be in ascending bytewise order without repeats, that is
// equal to its sorted copy with no item equal to the one before it.
void preserveSortedCanonical(const std::vector<std::string>& items, std::string_view context) {
  // One strict comparison covers both rules, since an equal pair fails "<" just as a descending
  // pair does. Lists of zero or one item never enter the loop.
  for (size_t i = 1; i < items.size(); ++i) {
    if (!(items[i - 1] < items[i])) errors::Fail("%s must be sorted and unique", {context});
  }
}

// Checks only that each item is a string and copies it; the path rules are left to the callers. A
// wrong kind of item is therefore reported before any bad path, wherever the two stand in the
// list.
std::vector<std::string> pathArrayValues(const json::Value& raw, std::string_view context, bool allowEmpty) {
  const json::List& list = requireList(raw, context);
  std::vector<std::string> out;
  out.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i].IsString()) errors::Fail("%s[%d] must be a repository-relative POSIX path", {context, i});
    out.push_back(list[i].AsString());
  }
  requireNonEmpty(out.size(), context, allowEmpty);
  return out;
}

// The lexical POSIX cleaning of a slash-separated path: repeated slashes become
// one, "." segments go, ".." removes the segment before it (or stays at the start
// of a relative path), no trailing slash, and an empty result is ".".
std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const size_t n = path.size();
  // `r` reads `path` while `out` is used as a stack of segments. For "a/b/../c", `out` grows to
  // "a/b", the ".." cuts it back to "a", and "c" makes it "a/c".
  std::string out;
  size_t r = 0;
  size_t dotdot = 0;  // out[:dotdot] cannot be backtracked over
  if (rooted) {
    out.push_back('/');
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      // A "." counts as a segment of its own only when a slash or the end follows; ".git" falls
      // through to the copying branch.
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      // The test for this branch may read path[r + 1] because a '.' in last place was already
      // taken by the branch above.
      r += 2;
      if (out.size() > dotdot) {
        // Walks back to the slash before the last segment and cuts there, dropping the slash too.
        // With "a" alone, `w` reaches 0 and `out` becomes empty.
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        // Nothing is left to remove in a relative path, so the ".." is kept: "a/../../b" gives
        // "../b". In a rooted path it is dropped, so "/.." gives "/".
        if (!out.empty()) out.push_back('/');
        out.append("..");
        // Moves the barrier past the ".." just written; otherwise the next ".." would remove it,
        // and "../.." would shrink to nothing.
        dotdot = out.size();
      }
    } else {
      // The separator is written before a segment, never after one, which is why no trailing slash
      // can appear. A rooted `out` of size 1 is just "/", and needs no second slash.
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
      while (r < n && path[r] != '/') out.push_back(path[r++]);
    }
  }
  if (out.empty()) return ".";
  return out;
}

// Compares ranges by hand so that the answer does not depend on the locale and a negative char is
// harmless, neither of which holds for std::isalpha.
bool asciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// True when `path` starts as a drive ("C:", "C:/...") or a URL scheme does
// ("https:", "git+ssh:"): a letter, letters, digits, '+', '.' or '-', then ':'.
// A drive is a one-letter scheme, so the one test covers both.
bool startsLikeScheme(std::string_view path) {
  // Accepts the same prefixes as schemeLikePathPattern without running a regular expression. A
  // slash ends the scan with false, so "docs/a:b" is not taken for a scheme, while "docs:a/b" is.
  if (path.empty() || !asciiLetter(path[0])) return false;
  for (size_t i = 1; i < path.size(); ++i) {
    const char c = path[i];
    if (c == ':') return true;
    if (!asciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '.' && c != '-') return false;
  }
  return false;
}

// True when cleanPath gives a relative `path` back unchanged and the result
// stays inside the root: exactly when no segment is empty, "." or "..".
bool cleanRelativeSegments(std::string_view path) {
  size_t start = 0;
  while (true) {
    // find gives npos for the last segment, and min turns that into the path's size, which is also
    // how the loop knows it has finished.
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    // An empty segment covers a leading, doubled or trailing slash. For "a/", `start` becomes 2,
    // equal to the size; substr allows that position and gives an empty view, so the path is
    // refused.
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (end == path.size()) return true;
    start = end + 1;
  }
}

}  // namespace

// Returns the failure message instead of failing, with an empty string meaning the path is
// admitted. It applies the rules of SafeRepoRelativePath through the two patterns and cleanPath,
// with the same wording, so a change to the rules or messages of one has to be made in the other
// as well.
std::string internal::SafeRepoRelativePathBySimpleRoute(std::string_view path, std::string_view context) {
  const bool control = std::any_of(path.begin(), path.end(), [](char c) {
    // Without the cast, bytes from 0x80 up are negative where char is signed, and every non-ASCII
    // UTF-8 path would count as holding control characters.
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos || control ||
      ContainsSecretLikePathValue(path) || RE2::PartialMatch(path, driveLikeRegexp()) ||
      RE2::PartialMatch(path, schemeLikeRegexp())) {
    return errors::Format("%s must be a repository-relative POSIX path", {context});
  }
  const std::string cleaned = cleanPath(path);
  // Comparing with the input refuses "a/../b", which cleans to "b". The other tests are needed
  // because ".", ".." and "../x" are already clean and come back unchanged.
  if (cleaned != path || cleaned == "." || cleaned == ".." || cleaned.starts_with("../")) {
    return errors::Format("%s must not escape the repository root", {context});
  }
  return "";
}

// The reference returned points into `raw`, so it is valid only while `raw` lives and keeps its
// list. An empty array is accepted.
const json::List& ObjectArray(const json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  const json::List& items = raw.AsList();
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].IsObject()) errors::Fail("%s[%d] must be an object", {context, i});
  }
  return items;
}

// A bad item gets the same message as a value that is no array, without an index, unlike
// ObjectArray.
const json::List& CheckStringArray(const json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be a string array", {context});
  const json::List& list = raw.AsList();
  for (const json::Value& item : list) {
    if (!item.IsString()) errors::Fail("%s must be a string array", {context});
  }
  return list;
}

std::vector<std::string> StringArray(const json::Value& raw, std::string_view context) {
  const json::List& list = CheckStringArray(raw, context);
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const json::Value& item : list) out.push_back(item.AsString());
  return out;
}

// Emptiness is judged after the item kinds here; the overload without `allowEmpty` accepts an
// empty array.
std::vector<std::string> StringArray(const json::Value& raw, std::string_view context, bool allowEmpty) {
  const json::List& list = CheckStringArray(raw, context);
  if (list.empty() && !allowEmpty) errors::Fail("%s must not be empty", {context});
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const json::Value& item : list) out.push_back(item.AsString());
  return out;
}

namespace {

// TextArray's checks, each item admitted by `item` under the list's context.
std::vector<std::string> trimmedTextArray(const json::Value& raw, std::string_view context, bool allowEmpty,
                                          std::string (*item)(const json::Value&, std::string_view)) {
  const json::List& list = requireList(raw, context);
  std::vector<std::string> out;
  out.reserve(list.size());
  // Each item is checked under the bare list context, so a failure names the list but not the
  // position.
  for (const json::Value& value : list) out.push_back(item(value, context));
  requireNonEmpty(out.size(), context, allowEmpty);
  return out;
}

}  // namespace

std::vector<std::string> TextArray(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return trimmedTextArray(raw, context, allowEmpty, NonEmptyText);
}

std::vector<std::string> PathTextArray(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return trimmedTextArray(raw, context, allowEmpty, NonEmptyPathText);
}

// The policy supplies the messages and picks the steps. Without an item function the strings are
// taken as they are, and a non-string item fails with the list's own notList message.
std::vector<std::string> TextList(const json::Value& raw, std::string_view context, const TextListPolicy& policy) {
  if (!raw.IsList()) errors::Fail(policy.notList, {context});
  const json::List& list = raw.AsList();
  std::vector<std::string> out;
  out.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const json::Value& item = list[i];
    if (policy.item == nullptr) {
      if (!item.IsString()) errors::Fail(policy.notList, {context});
      out.push_back(item.AsString());
      continue;
    }
    // `itemLabel` may be a view into `indexed`, so this string has to stay alive until the item
    // function returns. With indexing off, nothing is formatted.
    const std::string indexed = policy.indexItems ? itemContext(context, i) : std::string();
    const std::string_view itemLabel = policy.indexItems ? std::string_view(indexed) : context;
    if (!policy.itemFailureIsNotList) {
      out.push_back(policy.item(item, itemLabel));
      continue;
    }
    try {
      out.push_back(policy.item(item, itemLabel));
    } catch (const errors::Error& caught) {
      // PassEnvironmentFailure is given the caught error first; only if it returns is the error
      // replaced by the notList message, so these two calls must keep their order.
      errors::PassEnvironmentFailure(caught);
      errors::Fail(policy.notList, {context});
    }
  }
  if (out.empty() && !policy.allowEmpty) errors::Fail(policy.empty, {context});
  // The orders treat repeats differently. {"b", "a", "b"} stays as it is under `input`, becomes
  // {"a", "b"} under `sorted`, and fails naming "b" under `sortedUnique`. `givenSortedUnique`
  // never reorders: it fails at the second item, "a", because "b" is not below it.
  switch (policy.order) {
    case ListOrder::input:
      break;
    case ListOrder::sorted:
      std::sort(out.begin(), out.end());
      out.erase(std::unique(out.begin(), out.end()), out.end());
      break;
    case ListOrder::sortedUnique: {
      std::sort(out.begin(), out.end());
      auto repeated = std::adjacent_find(out.begin(), out.end());
      if (repeated != out.end()) errors::Fail(policy.duplicate, {context, *repeated});
      break;
    }
    case ListOrder::givenSortedUnique:
      for (size_t i = 1; i < out.size(); ++i) {
        if (!(out[i - 1] < out[i])) errors::Fail(policy.duplicate, {context, out[i]});
      }
      break;
  }
  return out;
}

// Runs TextList's checks but edits the list inside `raw` and moves it out, so no second list is
// built. On success `raw` is left as a default value; on failure it may already hold rewritten or
// reordered items.
json::List TextListValues(json::Value& raw, std::string_view context, const TextListPolicy& policy) {
  if (!raw.IsList()) errors::Fail(policy.notList, {context});
  json::List& list = raw.AsList();
  for (size_t i = 0; i < list.size(); ++i) {
    json::Value& item = list[i];
    if (policy.item == nullptr) {
      if (!item.IsString()) errors::Fail(policy.notList, {context});
      continue;
    }
    const std::string indexed = policy.indexItems ? itemContext(context, i) : std::string();
    const std::string_view itemLabel = policy.indexItems ? std::string_view(indexed) : context;
    std::string admitted;
    if (!policy.itemFailureIsNotList) {
      admitted = policy.item(item, itemLabel);
    } else {
      try {
        admitted = policy.item(item, itemLabel);
      } catch (const errors::Error& caught) {
        errors::PassEnvironmentFailure(caught);
        errors::Fail(policy.notList, {context});
      }
    }
    // A value is replaced only when admission changed its text or it was not a string, so an
    // unchanged item keeps the value it has.
    if (!item.IsString() || item.AsString() != admitted) item = json::Value(std::move(admitted));
  }
  if (list.empty() && !policy.allowEmpty) errors::Fail(policy.empty, {context});
  // Both comparisons may call AsString because the loop above leaves every item a string, either
  // checked or replaced by its admitted text.
  const auto less = [](const json::Value& a, const json::Value& b) { return a.AsString() < b.AsString(); };
  const auto equal = [](const json::Value& a, const json::Value& b) { return a.AsString() == b.AsString(); };
  switch (policy.order) {
    case ListOrder::input:
      break;
    case ListOrder::sorted:
      std::sort(list.begin(), list.end(), less);
      list.erase(std::unique(list.begin(), list.end(), equal), list.end());
      break;
    case ListOrder::sortedUnique: {
      std::sort(list.begin(), list.end(), less);
      auto repeated = std::adjacent_find(list.begin(), list.end(), equal);
      if (repeated != list.end()) errors::Fail(policy.duplicate, {context, repeated->AsString()});
      break;
    }
    case ListOrder::givenSortedUnique:
      for (size_t i = 1; i < list.size(); ++i) {
        if (!(list[i - 1].AsString() < list[i].AsString()))
          errors::Fail(policy.duplicate, {context, list[i].AsString()});
      }
      break;
  }
  // `list` refers into `raw`, so it has to be moved out before `raw` is overwritten.
  json::List out = std::move(list);
  raw = json::Value();
  return out;
}

json::List TakeTextList(json::Object& object, std::string_view key, std::string_view context,
                        const TextListPolicy& policy) {
  // An absent key is judged as a default json::Value by the same checks as a present one. A
  // present member stays in the object after success, but its value has been taken.
  json::Value missing;
  const auto member = object.find(key);
  return TextListValues(member != object.end() ? member->second : missing, context, policy);
}

std::vector<std::string> NormalizeSortedText(const std::vector<std::string>& items, std::string_view context,
                                             bool allowEmpty) {
  // The explicit copy is an rvalue, which selects the overload below; passing `items` itself would
  // call this function again without end.
  return NormalizeSortedText(std::vector<std::string>(items), context, allowEmpty);
}

std::vector<std::string> NormalizeSortedText(std::vector<std::string>&& items, std::string_view context,
                                             bool allowEmpty) {
  requireNonEmpty(items.size(), context, allowEmpty);
  std::vector<std::string> out = std::move(items);
  for (size_t i = 0; i < out.size(); ++i) {
    // Items are admitted before sorting, so the index in a failure message is the item's position
    // in the caller's list.
    out[i] = checkedItem(context, i, [&](std::string_view c) { return NonEmptyText(json::Value(out[i]), c); });
  }
  std::sort(out.begin(), out.end());
  requireUniqueSorted(out, context);
  return out;
}

namespace {

// Sorts texts that NonEmptyText has admitted already and requires them unique.
// NonEmptyText gives back a text it admitted unchanged and admits it again, so
// NormalizeSortedText's second pass over such texts could neither fail nor
// change one: it is left out, and the texts are sorted where they lie rather
// than copied (a list of short items costs one text each, not two).
std::vector<std::string> sortedUniqueAdmitted(std::vector<std::string> texts, std::string_view context) {
  std::sort(texts.begin(), texts.end());
  requireUniqueSorted(texts, context);
  return texts;
}

}  // namespace

std::vector<std::string> TrimmedSortedText(const std::vector<std::string>& items, std::string_view context,
                                           bool allowEmpty) {
  // This wording, "must not be empty", differs from requireNonEmpty's "must be non-empty"; callers
  // of the Trimmed and Normalize families see different messages.
  if (items.empty() && !allowEmpty) errors::Fail("%s must not be empty", {context});
  std::vector<std::string> trimmed;
  trimmed.reserve(items.size());
  for (const std::string& item : items) trimmed.push_back(NonEmptyText(json::Value(item), context));
  return sortedUniqueAdmitted(std::move(trimmed), context);
}

std::vector<std::string> TrimmedSortedText(std::vector<std::string>&& items, std::string_view context,
                                           bool allowEmpty) {
  if (items.empty() && !allowEmpty) errors::Fail("%s must not be empty", {context});
  std::vector<std::string> trimmed = std::move(items);
  // Overwrites each item in the vector taken from the caller, so only the texts are handled anew
  // and no second vector is needed.
  for (std::string& item : trimmed) item = NonEmptyText(json::Value(item), context);
  return sortedUniqueAdmitted(std::move(trimmed), context);
}

std::vector<std::string> TrimmedSortedTextAfter(std::span<const std::string_view> fixed,
                                                std::vector<std::string>&& items, std::string_view context,
                                                bool allowEmpty) {
  std::vector<std::string> merged;
  merged.reserve(fixed.size() + items.size());
  merged.assign(fixed.begin(), fixed.end());
  for (std::string& item : items) merged.push_back(std::move(item));
  // Moved-from strings have unspecified content, so the caller's vector is emptied rather than
  // left full of them.
  items = {};
  // Emptiness is judged on the merged list, so an empty `items` is accepted whenever `fixed` has a
  // text.
  return TrimmedSortedText(std::move(merged), context, allowEmpty);
}

namespace {

// The merge behind NormalizeSortedTextListAfter and TrimmedSortedTextListAfter:
// the list holds one text per item, never a second vector of them, so a long
// list of short items costs its JSON list and the items it was made from.
json::List sortedTextListAfter(std::span<const std::string_view> fixed, std::vector<std::string>&& items,
                               std::string_view context, bool allowEmpty, bool indexed) {
  // `indexed` picks the wording as well as the item labels, so each of the two public functions
  // keeps the messages of its own family.
  if (fixed.empty() && items.empty() && !allowEmpty) {
    errors::Fail(indexed ? "%s must be non-empty" : "%s must not be empty", {context});
  }
  for (size_t i = 0; i < items.size(); ++i) {
    std::string& item = items[i];
    if (indexed) {
      // Positions are counted as if the fixed texts came first: with two of them, the first item
      // is reported as "context[2]". The fixed texts themselves are not passed through
      // NonEmptyText here.
      item = checkedItem(context, fixed.size() + i,
                         [&](std::string_view c) { return NonEmptyText(json::Value(item), c); });
    } else {
      item = NonEmptyText(json::Value(item), context);
    }
  }
  std::sort(items.begin(), items.end());
  // Sorts views, not strings, so the order of `fixed` does not matter and its texts are copied
  // only when they enter `out`.
  std::vector<std::string_view> mine(fixed.begin(), fixed.end());
  std::sort(mine.begin(), mine.end());
  json::List out;
  out.reserve(mine.size() + items.size());
  size_t m = 0;
  size_t c = 0;
  while (m < mine.size() || c < items.size()) {
    // On a tie the comparison is false and the item goes first; the equal fixed text follows
    // directly. With fixed {"b"} and items {"a", "b"}, `out` receives "a", "b", "b" and the check
    // below fails.
    if (c == items.size() || (m < mine.size() && mine[m] < items[c])) {
      out.emplace_back(mine[m++]);
    } else {
      out.emplace_back(std::move(items[c++]));
    }
    // Looking at the last two entries is enough because `out` grows in ascending order. It catches
    // a repeat within either input as well as one between them.
    if (out.size() > 1 && out[out.size() - 2].AsString() == out.back().AsString()) {
      errors::Fail("%s must be unique", {context});
    }
  }
  items = {};
  return out;
}

}  // namespace

json::List NormalizeSortedTextListAfter(std::span<const std::string_view> fixed, std::vector<std::string>&& items,
                                        std::string_view context, bool allowEmpty) {
  return sortedTextListAfter(fixed, std::move(items), context, allowEmpty, true);
}

json::List TrimmedSortedTextListAfter(std::span<const std::string_view> fixed, std::vector<std::string>&& items,
                                      std::string_view context, bool allowEmpty) {
  return sortedTextListAfter(fixed, std::move(items), context, allowEmpty, false);
}

std::vector<std::string> NormalizeSortedTextArray(const json::Value& raw, std::string_view context, bool allowEmpty) {
  // Item failures come from TextArray and so carry no index, unlike those of NormalizeSortedText.
  return sortedUniqueAdmitted(TextArray(raw, context, allowEmpty), context);
}

std::vector<std::string> SortedText(const std::vector<std::string>& items, std::string_view context, bool allowEmpty) {
  return NormalizeSortedText(items, context, allowEmpty);
}

std::vector<std::string> SortedTextArray(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return NormalizeSortedTextArray(raw, context, allowEmpty);
}

namespace {

// NormalizeSortedPaths over texts it may sort where they lie: SafeRepoRelativePath
// gives an admitted path back unchanged, so no copy of the list is made.
std::vector<std::string> sortedUniquePaths(std::vector<std::string> items, std::string_view context, bool allowEmpty) {
  requireNonEmpty(items.size(), context, allowEmpty);
  for (size_t i = 0; i < items.size(); ++i) {
    // The returned path is ignored: the call is made for its failure, and the index is still the
    // caller's because sorting comes later.
    checkedItem(context, i, [&](std::string_view c) { return SafeRepoRelativePath(items[i], c); });
  }
  std::sort(items.begin(), items.end());
  requireUniqueSorted(items, context);
  return items;
}

}  // namespace

std::vector<std::string> NormalizeSortedPaths(const std::vector<std::string>& items, std::string_view context,
                                              bool allowEmpty) {
  return sortedUniquePaths(items, context, allowEmpty);
}

std::vector<std::string> NormalizeSortedPaths(std::vector<std::string>&& items, std::string_view context,
                                              bool allowEmpty) {
  return sortedUniquePaths(std::move(items), context, allowEmpty);
}

std::vector<std::string> NormalizeSortedPathArray(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return sortedUniquePaths(pathArrayValues(raw, context, allowEmpty), context, allowEmpty);
}

json::List TakeSortedPathList(json::Object& object, std::string_view key, std::string_view context, bool allowEmpty) {
  auto member = object.find(key);
  // A named value keeps both arms of the conditional below lvalues, so `list` refers to the member
  // itself. With a temporary in its place, the member would be copied and `list` would dangle.
  const json::Value missing;
  const json::List& list = requireList(member != object.end() ? member->second : missing, context);
  // A separate pass checks all kinds first, so for {"../x", 5} the failure is about item 1, not
  // item 0. NormalizeSortedPathArray reports in the same order.
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i].IsString()) errors::Fail("%s[%d] must be a repository-relative POSIX path", {context, i});
  }
  requireNonEmpty(list.size(), context, allowEmpty);
  for (size_t i = 0; i < list.size(); ++i) {
    checkedItem(context, i, [&](std::string_view c) { return SafeRepoRelativePath(list[i].AsString(), c); });
  }
  // Dereferencing `member` relies on requireList having failed for an absent key. Up to this point
  // the object is unchanged, so an earlier failure leaves it whole.
  json::List out = std::move(member->second.AsList());
  member->second = json::Value();
  std::sort(out.begin(), out.end(),
            [](const json::Value& a, const json::Value& b) { return a.AsString() < b.AsString(); });
  if (std::adjacent_find(out.begin(), out.end(), [](const json::Value& a, const json::Value& b) {
        return a.AsString() == b.AsString();
      }) != out.end()) {
    // Puts the list back before failing, so the object still holds its paths, though now in sorted
    // order.
    member->second = json::Value(std::move(out));
    errors::Fail("%s must be unique", {context});
  }
  return out;
}

namespace {

// PreserveSortedText's checks, which leave the items as they are.
void requirePreservedSortedText(const std::vector<std::string>& items, std::string_view context, bool allowEmpty) {
  requireNonEmpty(items.size(), context, allowEmpty);
  for (size_t i = 0; i < items.size(); ++i) {
    // An item must equal its admitted form: text that NonEmptyText would alter is refused here,
    // where the Normalize functions would store the altered form.
    if (checkedItem(context, i, [&](std::string_view c) { return NonEmptyText(json::Value(items[i]), c); }) !=
        items[i]) {
      errors::Fail("%s must contain canonical non-empty text", {context});
    }
  }
  preserveSortedCanonical(items, context);
}

}  // namespace

std::vector<std::string> PreserveSortedText(const std::vector<std::string>& items, std::string_view context,
                                            bool allowEmpty) {
  // All checks run before the return copies the list, so a refused list is never copied.
  requirePreservedSortedText(items, context, allowEmpty);
  return items;
}

std::vector<std::string> PreserveSortedText(std::vector<std::string>&& items, std::string_view context,
                                            bool allowEmpty) {
  requirePreservedSortedText(items, context, allowEmpty);
  return std::move(items);
}

void CheckPreservedSortedText(const std::vector<std::string>& items, std::string_view context, bool allowEmpty) {
  // requirePreservedSortedText's checks, each item read through a value that
  // refers to it rather than a copy.
  requireNonEmpty(items.size(), context, allowEmpty);
  for (size_t i = 0; i < items.size(); ++i) {
    if (checkedItem(context, i, [&](std::string_view c) { return NonEmptyText(json::Value::Shared(items[i]), c); }) !=
        items[i]) {
      errors::Fail("%s must contain canonical non-empty text", {context});
    }
  }
  preserveSortedCanonical(items, context);
}

// Checks the JSON list where it lies and returns a reference into `raw`, which must outlive its
// use. Kinds are checked for the whole list before emptiness, text and order, as in
// PreserveSortedTextArray.
const json::List& CheckPreservedSortedTextArray(const json::Value& raw, std::string_view context, bool allowEmpty) {
  const json::List& list = requireList(raw, context);
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i].IsString()) errors::Fail("%s[%d] must be text", {context, i});
  }
  requireNonEmpty(list.size(), context, allowEmpty);
  for (size_t i = 0; i < list.size(); ++i) {
    if (checkedItem(context, i, [&](std::string_view c) { return NonEmptyText(list[i], c); }) != list[i].AsString()) {
      errors::Fail("%s must contain canonical non-empty text", {context});
    }
  }
  for (size_t i = 1; i < list.size(); ++i) {
    if (!(list[i - 1].AsString() < list[i].AsString())) errors::Fail("%s must be sorted and unique", {context});
  }
  return list;
}

json::List PreserveSortedTextValues(json::Value& raw, std::string_view context, bool allowEmpty) {
  // Called for its check alone; it returns a const list, and the items have to be moved out
  // through a mutable one.
  requireList(raw, context);
  json::List& list = raw.AsList();
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i].IsString()) errors::Fail("%s[%d] must be text", {context, i});
  }
  requireNonEmpty(list.size(), context, allowEmpty);
  for (size_t i = 0; i < list.size(); ++i) {
    if (checkedItem(context, i, [&](std::string_view c) { return NonEmptyText(list[i], c); }) != list[i].AsString()) {
      errors::Fail("%s must contain canonical non-empty text", {context});
    }
  }
  for (size_t i = 1; i < list.size(); ++i) {
    if (!(list[i - 1].AsString() < list[i].AsString())) errors::Fail("%s must be sorted and unique", {context});
  }
  // The list is taken only after the last check, so a failure leaves `raw` as it was.
  json::List out = std::move(list);
  raw = json::Value();
  return out;
}

std::vector<std::string> PreserveSortedTextArray(const json::Value& raw, std::string_view context, bool allowEmpty) {
  const json::List& list = requireList(raw, context);
  std::vector<std::string> items;
  items.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i].IsString()) errors::Fail("%s[%d] must be text", {context, i});
    items.push_back(list[i].AsString());
  }
  requirePreservedSortedText(items, context, allowEmpty);
  return items;
}

// Never reorders: {"b", "a"} fails here, while NormalizeSortedPaths would return {"a", "b"}. The
// list is taken by value, so a caller that moves it in pays for no copy.
std::vector<std::string> PreserveSortedPaths(std::vector<std::string> items, std::string_view context,
                                             bool allowEmpty) {
  requireNonEmpty(items.size(), context, allowEmpty);
  for (size_t i = 0; i < items.size(); ++i) {
    checkedItem(context, i, [&](std::string_view c) { return SafeRepoRelativePath(items[i], c); });
  }
  preserveSortedCanonical(items, context);
  return items;
}

std::vector<std::string> PreserveSortedPathArray(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return PreserveSortedPaths(pathArrayValues(raw, context, allowEmpty), context, allowEmpty);
}

std::string SafeRepoRelativePath(std::string_view path, std::string_view context) {
  const bool control = std::any_of(path.begin(), path.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
  // Tells a path of the wrong form from one with bad segments, which gets the second message. "/a"
  // has to be stopped here, or its empty first segment would be reported as escaping the root.
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos || control ||
      ContainsSecretLikePathValue(path) || startsLikeScheme(path)) {
    errors::Fail("%s must be a repository-relative POSIX path", {context});
  }
  // This message also covers paths that stay inside the root but are not in clean form, such as
  // "a//b" or "a/./b".
  if (!cleanRelativeSegments(path)) errors::Fail("%s must not escape the repository root", {context});
  return std::string(path);
}

void StructuredSelectorSourcePath(std::string_view selector, std::string_view sourcePath, std::string_view context) {
  constexpr std::string_view marker = "::";
  // A selector without the marker declares no source path, so it is accepted with no further check
  // and `sourcePath` is not looked at.
  if (selector.find(marker) == std::string_view::npos) return;
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t at = selector.find(marker, start);
    // The rest after the last marker is always added, so there is one part more than there are
    // markers: "a::b::c" gives three and is refused, and "a::" gives "a" and an empty part.
    if (at == std::string_view::npos) {
      parts.push_back(selector.substr(start));
      break;
    }
    parts.push_back(selector.substr(start, at - start));
    start = at + marker.size();
  }
  if (parts.size() != 2 || parts[0].empty() || parts[1].empty()) {
    errors::Fail("%s must use repo/path::stable_anchor when it declares source identity", {context});
  }
  const std::string path = SafeRepoRelativePath(parts[0], std::string(context) + " source path");
  // The result is not used; the call is there to let RuleID refuse the anchor.
  RuleID(json::Value(parts[1]), std::string(context) + " anchor");
  // An exact text comparison: `sourcePath` is not cleaned first, so it must already be spelled as
  // the selector spells it.
  if (path != sourcePath) {
    errors::Fail("%s sourcePath must match selector path: %s !== %s", {context, sourcePath, path});
  }
}

std::vector<std::string> MergeNonClaims(const std::vector<std::string>& required,
                                        const std::vector<std::string>& caller, std::string_view context) {
  std::vector<std::string> out;
  out.reserve(required.size() + caller.size());
  for (size_t i = 0; i < required.size(); ++i) {
    // Each input has its own label and its own count from zero, so a failure tells which list the
    // text came from.
    out.push_back(NonEmptyText(json::Value(required[i]), errors::Format("%s required nonClaims[%d]", {context, i})));
  }
  for (size_t i = 0; i < caller.size(); ++i) {
    out.push_back(NonEmptyText(json::Value(caller[i]), errors::Format("%s caller nonClaims[%d]", {context, i})));
  }
  std::sort(out.begin(), out.end());
  // A text that both lists hold is kept once rather than refused. Emptiness is judged after the
  // merge, so either list may be empty, but not both.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  if (out.empty()) errors::Fail("%s nonClaims must be non-empty", {context});
  return out;
}

namespace {

// The required non-claims admitted and sorted.
std::vector<std::string> requiredNonClaims(const std::vector<std::string>& required, std::string_view context) {
  std::vector<std::string> own;
  own.reserve(required.size());
  for (size_t i = 0; i < required.size(); ++i) {
    own.push_back(NonEmptyText(json::Value(required[i]), errors::Format("%s required nonClaims[%d]", {context, i})));
  }
  // Repeats stay in this list; the merges that use it drop them as they append.
  std::sort(own.begin(), own.end());
  return own;
}

}  // namespace

json::List MergeAdmittedNonClaims(const std::vector<std::string>& required, std::vector<std::string>&& caller,
                                  std::string_view context) {
  std::vector<std::string> own = requiredNonClaims(required, context);
  // The caller's texts are sorted here but not passed through NonEmptyText, so they must have been
  // admitted before.
  std::sort(caller.begin(), caller.end());
  json::List out;
  out.reserve(own.size() + caller.size());
  // Both runs sorted: merged in order, each text once.
  const auto add = [&out](std::string&& text) {
    // Comparing with the last entry finds every repeat only because texts arrive in ascending
    // order.
    if (out.empty() || out.back().AsString() != text) out.emplace_back(std::move(text));
  };
  size_t m = 0;
  // With own {"a", "c"} and caller {"b", "c"}, this appends "a", "b" and the caller's "c"; the
  // loop after it offers own "c", which `add` drops.
  for (std::string& text : caller) {
    while (m < own.size() && own[m] < text) add(std::move(own[m++]));
    add(std::move(text));
  }
  while (m < own.size()) add(std::move(own[m++]));
  // Swapping with a temporary frees the vector's storage as well as its strings, which clear()
  // would not.
  std::vector<std::string>().swap(caller);
  if (out.empty()) errors::Fail("%s nonClaims must be non-empty", {context});
  return out;
}

// Unlike MergeAdmittedNonClaims, this does not sort `caller`: it must arrive admitted, made of
// strings and in ascending order, or the result would be out of order and could keep repeats.
json::List MergeAdmittedNonClaimValues(const std::vector<std::string>& required, json::List&& caller,
                                       std::string_view context) {
  std::vector<std::string> own = requiredNonClaims(required, context);
  json::List out;
  out.reserve(own.size() + caller.size());
  // Both runs sorted: merged in order, each text once.
  const auto add = [&out](json::Value&& text) {
    if (out.empty() || out.back().AsString() != text.AsString()) out.push_back(std::move(text));
  };
  size_t m = 0;
  for (json::Value& text : caller) {
    while (m < own.size() && own[m] < text.AsString()) add(json::Value(std::move(own[m++])));
    add(std::move(text));
  }
  while (m < own.size()) add(json::Value(std::move(own[m++])));
  json::List().swap(caller);
  if (out.empty()) errors::Fail("%s nonClaims must be non-empty", {context});
  return out;
}

// A text found twice is a failure here, not dropped as in the nonClaims merges above. `boundary`
// may come in any order, but `caller` must already be sorted strings. Neither is passed through
// NonEmptyText, and two empty inputs give an empty list.
json::List MergeBoundaryNonClaims(std::span<const std::string_view> boundary, json::List&& caller,
                                  std::string_view context) {
  std::vector<std::string_view> mine(boundary.begin(), boundary.end());
  std::sort(mine.begin(), mine.end());
  json::List out;
  out.reserve(mine.size() + caller.size());
  size_t m = 0, c = 0;
  while (m < mine.size() || c < caller.size()) {
    // The first test guards caller[c], which is read only while `c` is in range. Equal texts end
    // up side by side, the caller's first, where the check below sees them.
    if (c == caller.size() || (m < mine.size() && mine[m] < caller[c].AsString())) {
      out.emplace_back(mine[m++]);
    } else {
      out.push_back(std::move(caller[c++]));
    }
    if (out.size() > 1 && out[out.size() - 2].AsString() == out.back().AsString()) {
      errors::Fail("%s must be unique", {context});
    }
  }
  caller = json::List();
  return out;
}

}  // namespace corvane::admit
