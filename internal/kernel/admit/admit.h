// Field-by-field admission of caller JSON, the secret-like text detector, and
// the redaction of text that leaves the process.
//
// Every admitter takes one raw value and a context label that names the field.
// It returns the admitted value or throws one `errors::Error` whose message
// begins with the context ("rollback owner must be non-empty text"). A missing
// member is passed as a null value; `Member` fetches a member or that null.
//
//   const json::Object& in = raw.AsObject();
//   admit::KnownKeys(in, {"owner", "paths", "schemaVersion"}, "rollback");
//   std::string owner = admit::NonEmptyText(admit::Member(in, "owner"), "rollback owner");
//   std::vector<std::string> paths =
//       admit::NormalizeSortedPathArray(admit::Member(in, "paths"), "rollback paths", false);
//   admit::SchemaVersion(in, 1, "rollback");  // "rollback schemaVersion must be 1"
//   std::cerr << admit::RedactDiagnosticValue(error.message()) << '\n';
//
// All functions are pure and safe to call from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::admit {

// Longest stable rule identifier, in bytes.
inline constexpr size_t maxRuleIDBytes = 256;
// Longest unsupported field name that KnownKeys shows unredacted, in bytes.
inline constexpr size_t maxUnsupportedFieldLabelBytes = 120;
// Decoding passes the secret-like test makes before it fails closed.
inline constexpr int maxSecretDecodePasses = 16;
// Longest diagnostic text, in code points, that RedactDiagnosticValue keeps whole.
inline constexpr size_t maxDiagnosticRunes = 512;
// What redaction puts in place of a whole unsafe text.
inline constexpr std::string_view redactedDiagnosticValue = "<redacted-diagnostic-value>";
// What follows a diagnostic text cut at maxDiagnosticRunes code points.
inline constexpr std::string_view truncatedDiagnosticSuffix = "...<truncated-diagnostic>";

// A borrowed set of texts (enumeration members, admitted key names). Built
// implicitly from a braced list, an array, vector or span of string_view, or a
// vector or set of std::string; the texts must outlive the call.
class TextSet {
 public:
  TextSet(std::initializer_list<std::string_view> items) : items_(items) {}
  TextSet(std::span<const std::string_view> items) : items_(items.begin(), items.end()) {}
  template <size_t N>
  TextSet(const std::array<std::string_view, N>& items) : items_(items.begin(), items.end()) {}
  template <size_t N>
  TextSet(const std::string_view (&items)[N]) : items_(items, items + N) {}
  TextSet(const std::vector<std::string_view>& items) : items_(items) {}
  TextSet(const std::vector<std::string>& items) : items_(items.begin(), items.end()) {}
  TextSet(const std::set<std::string>& items) : items_(items.begin(), items.end()) {}
  TextSet(const std::set<std::string, std::less<>>& items) : items_(items.begin(), items.end()) {}

  // Returns true when `text` is one of the members (exact byte comparison).
  bool Contains(std::string_view text) const;
  const std::vector<std::string_view>& items() const { return items_; }

 private:
  std::vector<std::string_view> items_;
};

// ---------------------------------------------------------------------------
// Members

// Returns the member `key` of `object`, or a shared immutable null value when the
// object has no such member. Pass the result straight to an admitter.
const json::Value& Member(const json::Object& object, std::string_view key);

// Returns the member `key` when `record` is an object holding it, else the shared
// null value.
const json::Value& Member(const json::Value& record, std::string_view key);

// Returns `text` without the characters of the Unicode White_Space property at
// either end (an undecodable byte is not white space).
std::string_view TrimWhiteSpace(std::string_view text);

// ---------------------------------------------------------------------------
// Scalars and identifiers

// Returns the text with Unicode white space trimmed from both ends. Throws "%s must
// be non-empty text" (not text, or blank) or "%s must not contain secret-like values".
std::string NonEmptyText(const json::Value& raw, std::string_view context);

// Returns the trimmed text of a field that holds a repository path: NonEmptyText's
// checks and messages, but secret-like is ContainsSecretLikePathValue, whose key
// forms ask more of a path's words than text does. The path's form is not
// checked; RepoPathText adds SafeRepoRelativePath.
std::string NonEmptyPathText(const json::Value& raw, std::string_view context);

// Returns NonEmptyPathText's trimmed text admitted by SafeRepoRelativePath under
// the same context: the admitter of a repository path given as caller text.
std::string RepoPathText(const json::Value& raw, std::string_view context);

// Returns the trimmed text of a selector, which may declare the source it stands
// in ("<path>::<anchor>", see StructuredSelectorSourcePath): NonEmptyText's checks
// and messages, but such a selector is tested by the path detector as a path is.
std::string SelectorText(const json::Value& raw, std::string_view context);

// Returns no text for a null (or missing) value; anything else goes through
// NonEmptyText, whose errors pass unchanged.
std::optional<std::string> NullableText(const json::Value& raw, std::string_view context);

// Returns the JSON boolean. Throws "%s must be boolean" for any other value.
bool Bool(const json::Value& raw, std::string_view context);

// Returns the text when it equals one of `members` exactly (no trimming, case
// matters). Throws "%s must be one of %s" with the members as SortedEnum lists them.
std::string Enum(const json::Value& raw, TextSet members, std::string_view context);

// Returns the members sorted bytewise ascending (duplicates once) and joined by ", ".
std::string SortedEnum(TextSet members);

// Returns the value of number text written as a canonical integer ("0", or an
// optional "-" and digits without a leading zero) that fits int64. Throws "%s must
// be a canonical JSON integer" otherwise (also for a native integer).
int64_t CanonicalInteger(const json::Value& raw, std::string_view context);

// Returns CanonicalInteger's value when it is greater than 0. Throws "%s must be a
// positive integer" for every failure, CanonicalInteger's included.
int64_t PositiveInteger(const json::Value& raw, std::string_view context);

// Returns true when `raw` is canonical integer number text of the value `expected`,
// or a native integer equal to it; false for everything else. Never throws.
bool JSONNumberEquals(const json::Value& raw, int64_t expected);

// How a record's schemaVersion may be written for SchemaVersion.
enum class VersionForm {
  // Canonical integer number text, or a native integer of a record built in the
  // same run (as JSONNumberEquals).
  numberOrInteger,
  // Canonical integer number text only, as a decoded document holds it.
  numberText,
};

// Returns normally when the member "schemaVersion" of `record` is `version` written
// in `form`. Throws "%s schemaVersion must be %d" with `label` and `version` otherwise.
void SchemaVersion(const json::Object& record, int64_t version, std::string_view label,
                   VersionForm form = VersionForm::numberOrInteger);

// Returns NonEmptyText's trimmed text when it is exactly 64 characters of 0-9 a-f.
// NonEmptyText's errors pass unchanged; else throws "%s must be lowercase sha256".
std::string LowercaseSHA256(const json::Value& raw, std::string_view context);

// Returns "sha256:" and 64 lowercase hexadecimal digits. Throws "%s must be a sha256
// digest reference" when the text is not admissible or lacks the prefix; the digits
// then go through LowercaseSHA256 under the same context.
std::string SHA256Ref(const json::Value& raw, std::string_view context);

// Returns true when `text` is exactly "sha256:" and 64 lowercase hexadecimal
// digits: such a text is never secret-like, so NonEmptyText and SHA256Ref
// return it as it is.
bool IsSHA256Ref(std::string_view text);

// Returns the text unchanged when it is a stable rule identifier of at most 256
// bytes, neither secret-like nor timestamp-like. Throws the first failing check's message.
std::string RuleID(const json::Value& raw, std::string_view context);

// Returns whether RuleID would return `text` as it is, without building a value
// or an error: the form for checks that only need the answer.
bool IsRuleID(std::string_view text);

// Returns whether every item is text that IsRuleID accepts and the texts ascend
// strictly: a list of rule ids as admitters of sorted id lists return it.
bool IsAscendingRuleIDs(const json::List& items);

// Returns NonEmptyText's trimmed text when it holds no shell control token. Throws
// "%s must be display-only command text without shell control tokens" otherwise.
std::string DisplayOnlyCommandText(const json::Value& raw, std::string_view context);

// Returns DisplayOnlyCommandText's text for a selector, admitted as SelectorText.
std::string DisplayOnlySelectorText(const json::Value& raw, std::string_view context);

// Returns normally when every key of `record` is one of `names`. Throws "%s has
// unsupported field(s): %s" listing the other keys sorted, unsafe ones redacted.
void KnownKeys(const json::Object& record, TextSet names, std::string_view context);

// Returns a list of text values, one per text, in order (empty for no texts).
json::List StringSliceToAny(const std::vector<std::string>& texts);
// The same, moving the texts into the list instead of copying them; `texts`
// is left empty, its storage released.
json::List StringSliceToAny(std::vector<std::string>&& texts);

// Returns the items that are text, in order; other items are skipped.
std::vector<std::string> AnySliceToString(const json::List& items);

// ---------------------------------------------------------------------------
// Lists of text and paths. With `allowEmpty` false an empty list throws "%s must be
// non-empty"; admitters that take a raw value throw "%s must be an array" for a non-list.

// Returns the items of a list of objects; throws "%s must be an array" for a
// non-list and "%s[%d] must be an object" for the first other item.
const json::List& ObjectArray(const json::Value& raw, std::string_view context);

// Returns the items of a list of texts where it lies, none copied; throws
// "%s must be a string array" for a non-list or a non-text item. StringArray's
// check, for a list read in place.
const json::List& CheckStringArray(const json::Value& raw, std::string_view context);

// Returns the texts of a list verbatim, in input order (untrimmed, possibly
// empty); throws "%s must be a string array" for a non-list or a non-text item.
std::vector<std::string> StringArray(const json::Value& raw, std::string_view context);

// Returns StringArray's texts; unless `allowEmpty`, an empty list throws "%s must
// not be empty" (this wording, not the "%s must be non-empty" of the others).
std::vector<std::string> StringArray(const json::Value& raw, std::string_view context, bool allowEmpty);

// Returns the items trimmed, in input order, duplicates kept; each item goes
// through NonEmptyText under the list's own context.
std::vector<std::string> TextArray(const json::Value& raw, std::string_view context, bool allowEmpty);

// Returns TextArray's items for a list of repository paths: each item goes through
// NonEmptyPathText under the list's own context (the path form is not checked).
std::vector<std::string> PathTextArray(const json::Value& raw, std::string_view context, bool allowEmpty);

// Returns the items trimmed (NonEmptyText under "%s[%d]") and sorted bytewise.
// Throws "%s must be unique" when two items are equal after trimming.
std::vector<std::string> NormalizeSortedText(const std::vector<std::string>& items, std::string_view context,
                                             bool allowEmpty);
// The same, trimming and sorting the given items where they lie instead of
// copying them.
std::vector<std::string> NormalizeSortedText(std::vector<std::string>&& items, std::string_view context,
                                             bool allowEmpty);

// Returns the items trimmed (NonEmptyText under the list's own context), sorted
// bytewise and unique ("%s must be unique"); unless `allowEmpty`, an empty list
// throws "%s must not be empty" before any item is looked at.
std::vector<std::string> TrimmedSortedText(const std::vector<std::string>& items, std::string_view context,
                                           bool allowEmpty);
// The same, trimming and sorting the given items where they lie instead of
// copying them.
std::vector<std::string> TrimmedSortedText(std::vector<std::string>&& items, std::string_view context, bool allowEmpty);
// The same over the fixed texts followed by the given items, moved into one
// list of their exact size.
std::vector<std::string> TrimmedSortedTextAfter(std::span<const std::string_view> fixed,
                                                std::vector<std::string>&& items, std::string_view context,
                                                bool allowEmpty);

// Returns, as a JSON list, NormalizeSortedText (respectively TrimmedSortedText)
// of the fixed texts followed by the given items, without the merged copy: the
// items are trimmed and sorted where they lie (numbered after the fixed texts
// in "%s[%d]"), then merged with the fixed texts, each moved into the list. The
// fixed texts are the caller's own constants, admitted text already.
json::List NormalizeSortedTextListAfter(std::span<const std::string_view> fixed, std::vector<std::string>&& items,
                                        std::string_view context, bool allowEmpty);
json::List TrimmedSortedTextListAfter(std::span<const std::string_view> fixed, std::vector<std::string>&& items,
                                      std::string_view context, bool allowEmpty);

// Returns TextArray's items passed through NormalizeSortedText.
std::vector<std::string> NormalizeSortedTextArray(const json::Value& raw, std::string_view context, bool allowEmpty);

// The same as NormalizeSortedText.
std::vector<std::string> SortedText(const std::vector<std::string>& items, std::string_view context, bool allowEmpty);

// The same as NormalizeSortedTextArray.
std::vector<std::string> SortedTextArray(const json::Value& raw, std::string_view context, bool allowEmpty);

// The order TextList leaves a list's items in.
enum class ListOrder {
  // As given, duplicates kept.
  input,
  // Sorted bytewise, duplicates dropped.
  sorted,
  // Sorted bytewise; two equal items throw the policy's `duplicate`.
  sortedUnique,
  // As given, which must be strictly ascending; otherwise `duplicate` throws.
  givenSortedUnique,
};

// How TextList admits a list of texts. Every message is a format of the list's
// context; `duplicate` may also name the repeated item with a second %s.
struct TextListPolicy {
  // Thrown for a value that is not a list (and, with no `item`, for a non-text item).
  std::string_view notList = "%s must be an array";
  // Admits one item; null takes text items verbatim.
  std::string (*item)(const json::Value& raw, std::string_view context) = NonEmptyText;
  // Gives `item` the context "%s[%d]" in place of the list's own.
  bool indexItems = false;
  // Throws `notList` in place of the message of an item `item` refuses.
  bool itemFailureIsNotList = false;
  bool allowEmpty = true;
  // Thrown for an empty list unless `allowEmpty`.
  std::string_view empty = "%s must be non-empty";
  ListOrder order = ListOrder::input;
  std::string_view duplicate = "%s must be unique";
};

// Returns the admitted items of a list in the policy's order. The checks run in
// this order: the list, each item in turn, emptiness, then order and uniqueness.
//
//   admit::TextList(raw, "plan owners", {.allowEmpty = false, .order = admit::ListOrder::sortedUnique});
std::vector<std::string> TextList(const json::Value& raw, std::string_view context, const TextListPolicy& policy = {});

// TextList's admission with the same checks and messages, keeping the items in
// the document: returns `raw`'s own list, moved out of it (`raw` is left null
// once admitted), each item's value replaced by its admitted text only where
// the two differ, in the policy's order. A list of short texts so costs no
// second copy of its texts; on a failure `raw` is left as it was, save that
// items already admitted may hold their admitted text.
json::List TextListValues(json::Value& raw, std::string_view context, const TextListPolicy& policy = {});
// The same over the member `key` of `object` (a missing member as a null value).
json::List TakeTextList(json::Object& object, std::string_view key, std::string_view context,
                        const TextListPolicy& policy = {});

// Returns the paths sorted, each admitted by SafeRepoRelativePath under "%s[%d]".
// Throws "%s must be unique" when two paths are equal.
std::vector<std::string> NormalizeSortedPaths(const std::vector<std::string>& items, std::string_view context,
                                              bool allowEmpty);
// The same, sorting the given paths where they lie instead of copying them.
std::vector<std::string> NormalizeSortedPaths(std::vector<std::string>&& items, std::string_view context,
                                              bool allowEmpty);

// Returns a list of path texts ("%s[%d] must be a repository-relative POSIX path"
// for another item) through NormalizeSortedPaths.
std::vector<std::string> NormalizeSortedPathArray(const json::Value& raw, std::string_view context, bool allowEmpty);
// NormalizeSortedPathArray's checks in the same order and with the same
// messages over the member `key` of `object` (a missing member as a null
// value), keeping the items in the document: returns its own list, moved out
// of it and sorted, so a list of short paths costs no second copy of them. On
// a refusal the list stays in `object`, its items perhaps sorted.
json::List TakeSortedPathList(json::Object& object, std::string_view key, std::string_view context, bool allowEmpty);

// Returns the list unchanged when its items are canonical non-empty text (else "%s
// must contain canonical non-empty text"), sorted and unique ("%s must be sorted and unique").
std::vector<std::string> PreserveSortedText(const std::vector<std::string>& items, std::string_view context,
                                            bool allowEmpty);
// As PreserveSortedText, the list moved rather than copied.
std::vector<std::string> PreserveSortedText(std::vector<std::string>&& items, std::string_view context,
                                            bool allowEmpty);

// Makes PreserveSortedText's checks, in its order and with its messages, on
// the items where they lie: no text is copied.
void CheckPreservedSortedText(const std::vector<std::string>& items, std::string_view context, bool allowEmpty);

// Returns a list of texts ("%s[%d] must be text" for another item) through
// PreserveSortedText, unchanged.
std::vector<std::string> PreserveSortedTextArray(const json::Value& raw, std::string_view context, bool allowEmpty);
// The same checks over the document's own values: returns `raw`'s list, moved
// out of it (`raw` is left null once admitted), no text copied.
json::List PreserveSortedTextValues(json::Value& raw, std::string_view context, bool allowEmpty);
// The same checks over a list read where it lies, in the same order and with
// the same messages; returns its items, no text copied.
const json::List& CheckPreservedSortedTextArray(const json::Value& raw, std::string_view context, bool allowEmpty);

// Returns the list unchanged when each item is a safe repository-relative path
// (under "%s[%d]") and the list is sorted and unique ("%s must be sorted and unique").
std::vector<std::string> PreserveSortedPaths(std::vector<std::string> items, std::string_view context, bool allowEmpty);

// Returns a list of path texts ("%s[%d] must be a repository-relative POSIX path"
// for another item) through PreserveSortedPaths, unchanged.
std::vector<std::string> PreserveSortedPathArray(const json::Value& raw, std::string_view context, bool allowEmpty);

// Returns `path` unchanged when it is a clean relative POSIX path inside the
// repository. Throws "%s must be a repository-relative POSIX path" or "%s must not
// escape the repository root".
std::string SafeRepoRelativePath(std::string_view path, std::string_view context);

// Returns normally when `selector` declares no source identity (no "::") or reads
// "<path>::<anchor>" with a safe path equal to `sourcePath` and a rule id anchor.
void StructuredSelectorSourcePath(std::string_view selector, std::string_view sourcePath, std::string_view context);

// Returns the required and caller non-claims trimmed, sorted and merged without
// duplicates. Throws on an inadmissible item or "%s nonClaims must be non-empty".
std::vector<std::string> MergeNonClaims(const std::vector<std::string>& required,
                                        const std::vector<std::string>& caller, std::string_view context);

// Returns MergeNonClaims(required, caller, context) as a list, for caller texts
// that NonEmptyText has admitted already: such a text is admitted again
// unchanged, so MergeNonClaims's second check of it could neither fail nor
// change it and is left out. The caller's texts are moved in, so that the list
// is made once, at its size, and no second vector of them is grown.
json::List MergeAdmittedNonClaims(const std::vector<std::string>& required, std::vector<std::string>&& caller,
                                  std::string_view context);

// Returns MergeAdmittedNonClaims(required, caller, context) for caller texts
// held as values that admission has trimmed, sorted and made unique already
// (a list taken from the document); each is moved in and `caller` is emptied.
json::List MergeAdmittedNonClaimValues(const std::vector<std::string>& required, json::List&& caller,
                                       std::string_view context);

// Returns the boundary's texts and the caller's admitted ones (ascending and
// unique) as one ascending list, each caller text moved in; a caller text equal
// to one of the boundary's throws "<context> must be unique".
json::List MergeBoundaryNonClaims(std::span<const std::string_view> boundary, json::List&& caller,
                                  std::string_view context);

// ---------------------------------------------------------------------------
// Secret-like text and redaction. The tests also look at the text with its unsafe
// scalars and default-ignorable code points removed and after up to 16 rounds of
// backslash-escape decoding; text whose escapes still unfold after that counts as
// secret-like.

// Returns true when the text holds a credential header or assignment, a private
// key marker, a well-known key or token form or a URL with a user name and
// password. A key form counts in any length where it starts a word with its
// prefix in its vendor's case ("ghp_", "sk-", "AKIA"), elsewhere only with an
// issued key's length, so "laughs_test" and "task-runner-config" hold none.
bool ContainsSecretLikeValue(std::string_view text);

// Returns true when a repository path holds a URL with credentials, a credential
// header or assignment, a private key marker or a key form. Unlike in text, an
// "sk-" key at a word start needs 16 characters after its prefix (10 after
// "sk-proj-").
bool ContainsSecretLikePathValue(std::string_view text);

// Returns true when the text is secret-like by the credential and token patterns
// alone (URL credentials not counted).
bool ContainsSecretTokenLikeValue(std::string_view text);

// Returns true when the text holds a URL whose authority carries a user name and a
// password before the at sign.
bool ContainsURLCredentialValue(std::string_view text);

// Returns true when the text is not well-formed UTF-8, holds an unsafe scalar, or
// is secret-like.
bool ContainsReportVisibleUnsafeValue(std::string_view text);

// Returns "<redacted-diagnostic-value>" for text that is unsafe to show; otherwise
// the text, cut after 512 code points with "...<truncated-diagnostic>". Idempotent.
std::string RedactDiagnosticValue(std::string_view text);

// Returns "<redacted-diagnostic-value>" for text that is not well-formed UTF-8,
// holds an unsafe scalar or is secret-like; otherwise the text whatever its length.
std::string RedactStructuralText(std::string_view text);

// Returns a fresh list of the three detector pattern texts: the body of the
// credential pattern (compiled ignoring case; no flags, no enclosing group), the
// URL pattern and the key pattern (compiled as written, for its prefixes count
// by their case). The value detector matches any of the three.
std::vector<std::string> SecretLikeValuePatternSources();

}  // namespace corvane::admit
