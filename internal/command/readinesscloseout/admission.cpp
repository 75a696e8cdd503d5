// Admission of the close-out input, and the phrase forms and segments that the
// overclaim scan and the non-claim test work on.
#include <re2/re2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/readinesscloseout/internal.h"
#include "internal/command/readinesscloseout/readinesscloseout.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/report/report.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::readinesscloseout {
namespace {

// Admits the close-out input and supplies the phrase matching applied to its text. admitInput
// fills a closeoutInput member by member through small admitters that fail with the member's path,
// and it takes some lists out of the document, so the raw value is not whole afterwards. Matching
// rests on NormalizeForPhraseScan, which brings phrases and segments to one blank-padded form. A
// rule has to pass through compilePhraseRule before matchesCompiledRule can test a segment against
// it. isScopedNonClaimSuppressor judges the caller's negated phrases on the same form, less its
// outer blanks.
constexpr std::string_view kInputKeys[] = {"environmentPreconditions",
                                           "exactCommand",
                                           "frontier",
                                           "inputDefinitions",
                                           "markdownText",
                                           "negatedNonClaimPhrases",
                                           "nonClaims",
                                           "phraseRules",
                                           "readinessRowPrefixes",
                                           "readinessSections",
                                           "reportId",
                                           "runIdentity",
                                           "schemaVersion"};
constexpr std::string_view kFrontierKeys[] = {
    "closedRequiredText", "closedRowRequiredText", "closedStatus", "openRequiredText", "openStatus", "rowId"};
constexpr std::string_view kDefinitionKeys[] = {"classification", "evidenceClass", "expectedStatus", "forbiddenText",
                                                "reason",         "requiredText",  "rowId"};
constexpr std::string_view kRuleKeys[] = {"directClaimPhrases", "evidencePhrases", "failureMessage",
                                          "predicatePhrases",   "ruleId",          "subjectPhrases"};
// The message in enumValue spells these values out by hand, so a change here has to be made there
// too.
constexpr std::string_view kClassifications[] = {"blocked", "failed", "out_of_scope", "passed"};

const std::vector<std::string> kReadinessCloseoutNonClaims = {
    "Readiness closeout reports classify caller-owned backlog text only.",
    "Readiness closeout reports do not execute gates, authenticate receipts, publish artifacts, approve merge, or "
    "prove deployment readiness.",
    "Readiness closeout reports cannot convert blocked, open, missing, or failed owner rows into passed readiness "
    "evidence.",
};

// Entries are compared with the output of trimmedPhrase, so they have to be lower case with single
// blanks and no punctuation; a hyphenated entry could never match. The transparent std::less<>
// lets contains take a string_view without building a string.
const std::set<std::string, std::less<>> kUnsafeNegatedNonClaimPhrases = {"blocked",
                                                                          "blocked on",
                                                                          "blocked until",
                                                                          "cannot",
                                                                          "classification honesty only",
                                                                          "do not",
                                                                          "does not",
                                                                          "explicit non claims",
                                                                          "is blocked",
                                                                          "later row",
                                                                          "later rows",
                                                                          "must not",
                                                                          "no",
                                                                          "non claim",
                                                                          "non claims",
                                                                          "not",
                                                                          "remain blocked",
                                                                          "remains blocked"};
const std::set<std::string, std::less<>> kUnsafeBlockedScopeTails = {
    "backlog",    "future row", "future rows", "future work", "later row", "later rows", "non claim",
    "non claims", "open work",  "other row",   "other rows",  "todo",      "unknown",    "unspecified"};
const std::set<std::string, std::less<>> kNonClaimActionTokens = {
    "claim",    "claimed",   "claiming", "claims", "convert",  "converted", "converting",
    "converts", "implied",   "implies",  "imply",  "implying", "promote",   "promoted",
    "promotes", "promoting", "prove",    "proved", "proves",   "proving"};
// The trailing blank makes each prefix end at a whole word with a tail after it. No entry is the
// start of another, so at most one fits a given text.
constexpr std::string_view kBlockedNonClaimPrefixes[] = {"blocked on ",         "blocked until ",
                                                         "remain blocked on ",  "remain blocked until ",
                                                         "remains blocked on ", "remains blocked until "};

const RE2& statusPattern() {
  // One upper-case word, or two joined by a hyphen: OPEN and IN-PROGRESS pass, while A-B-C, DONE2
  // and open do not.
  static const RE2 pattern("^[A-Z]+(?:-[A-Z]+)?$", RE2::Quiet);
  return pattern;
}
std::string lowerText(std::string_view text) { return unicodepolicy::SimpleLowerCase(text); }

// Checks and returns the trimmed text, so text made of white space counts as empty. The two flags
// lift the emptiness and secret checks one by one; the string type and the absence of NUL bytes
// are required in either case.
std::string textValue(const json::Value& raw, std::string_view context, bool allowEmpty, bool allowSecretLike) {
  if (!raw.IsString()) errors::Fail("%s must be non-empty text", {context});
  std::string text(admit::TrimWhiteSpace(raw.AsString()));
  if (text.empty() && !allowEmpty) errors::Fail("%s must be non-empty text", {context});
  if (text.find('\0') != std::string::npos) errors::Fail("%s must not contain NUL bytes", {context});
  if (!allowSecretLike && admit::ContainsSecretLikeValue(text)) {
    errors::Fail("%s must not contain secret-like values", {context});
  }
  return text;
}

std::string text(const json::Value& raw, std::string_view context) { return textValue(raw, context, false, false); }

std::vector<std::string> textArray(const json::Value& raw, std::string_view context) {
  return admit::TextList(raw, context, {.notList = "%s must be a string array", .item = text, .indexItems = true});
}

// The set holds views into values, which spares a copy of each text and is sound because values
// outlives it unchanged.
void assertUnique(const std::vector<std::string>& values, std::string_view context) {
  std::set<std::string_view> seen;
  for (const std::string& v : values) {
    if (!seen.insert(v).second) errors::Fail("%s must be unique", {context});
  }
}

// Sorted, then checked for a repeat where it lies: a set of views beside a
// list of millions of short texts would cost more than the texts.
std::vector<std::string> uniqueTextArray(const json::Value& raw, std::string_view context) {
  std::vector<std::string> out = textArray(raw, context);
  std::sort(out.begin(), out.end());
  if (std::adjacent_find(out.begin(), out.end()) != out.end()) errors::Fail("%s must be unique", {context});
  return out;
}

// An empty list has no neighbours to compare and so gets through the uniqueness check; it is
// refused here.
std::vector<std::string> sortedTextArray(const json::Value& raw, std::string_view context) {
  std::vector<std::string> out = uniqueTextArray(raw, context);
  if (out.empty()) errors::Fail("%s must be non-empty", {context});
  return out;
}

std::string statusText(const json::Value& raw, std::string_view context) {
  std::string out = text(raw, context);
  if (!RE2::FullMatch(out, statusPattern())) errors::Fail("%s must be stable status text", {context});
  return out;
}

std::string rowID(const json::Value& raw, std::string_view context) {
  std::string out = text(raw, context);
  if (!RE2::FullMatch(out, rowIDPattern())) errors::Fail("%s must be stable backlog row id text", {context});
  return out;
}

// Compares the raw string exactly, without the trimming that text does, so passed with a blank
// before it is refused.
std::string enumValue(const json::Value& raw, std::string_view context) {
  if (raw.IsString() && std::find(std::begin(kClassifications), std::end(kClassifications), raw.AsString()) !=
                            std::end(kClassifications)) {
    return raw.AsString();
  }
  errors::Fail("%s must be one of: %s", {context, "blocked, failed, out_of_scope, passed"});
}

std::string at(std::string_view context, std::string_view key) { return std::string(context) + "." + std::string(key); }

// Members are admitted in the order written, so when several are bad the first one read gives the
// error. The same holds for the other admitters built this way.
frontierPolicy admitFrontier(const json::Value& raw) {
  constexpr std::string_view c = "readiness closeout frontier";
  if (!raw.IsObject()) errors::Fail("%s must be an object", {c});
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(o, kFrontierKeys, c);
  frontierPolicy f;
  f.RowID = rowID(admit::Member(o, "rowId"), at(c, "rowId"));
  f.OpenStatus = statusText(admit::Member(o, "openStatus"), at(c, "openStatus"));
  f.ClosedStatus = statusText(admit::Member(o, "closedStatus"), at(c, "closedStatus"));
  f.OpenRequiredText = textArray(admit::Member(o, "openRequiredText"), at(c, "openRequiredText"));
  f.ClosedRequiredText = textArray(admit::Member(o, "closedRequiredText"), at(c, "closedRequiredText"));
  f.ClosedRowRequiredText = textArray(admit::Member(o, "closedRowRequiredText"), at(c, "closedRowRequiredText"));
  return f;
}

inputDefinition admitInputDefinition(const json::Value& raw, const std::string& c) {
  if (!raw.IsObject()) errors::Fail("%s must be an object", {c});
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(o, kDefinitionKeys, c);
  inputDefinition d;
  d.RowID = rowID(admit::Member(o, "rowId"), at(c, "rowId"));
  d.ExpectedStatus = statusText(admit::Member(o, "expectedStatus"), at(c, "expectedStatus"));
  d.Classification = enumValue(admit::Member(o, "classification"), at(c, "classification"));
  d.EvidenceClass = admit::RuleID(admit::Member(o, "evidenceClass"), at(c, "evidenceClass"));
  d.Reason = text(admit::Member(o, "reason"), at(c, "reason"));
  d.RequiredText = textArray(admit::Member(o, "requiredText"), at(c, "requiredText"));
  // Looked up only when present; otherwise ForbiddenText stays as inputDefinition made it.
  if (o.contains("forbiddenText")) d.ForbiddenText = textArray(o.at("forbiddenText"), at(c, "forbiddenText"));
  return d;
}

// textArray's admission, the list taken out of the document.
json::List takeTextArray(json::Object& o, std::string_view key, std::string_view context) {
  return admit::TakeTextList(o, key, context,
                             {.notList = "%s must be a string array", .item = text, .indexItems = true});
}

// Takes raw by non-const reference because the phrase lists are moved out of it rather than
// copied. The rule's id and message are read first, so a bad one fails before any list of this
// rule is taken.
phraseRule admitPhraseRule(json::Value& raw, const std::string& c) {
  if (!raw.IsObject()) errors::Fail("%s must be an object", {c});
  json::Object& o = raw.AsObject();
  admit::KnownKeys(o, kRuleKeys, c);
  phraseRule r;
  r.RuleID = admit::RuleID(admit::Member(o, "ruleId"), at(c, "ruleId"));
  r.FailureMessage = text(admit::Member(o, "failureMessage"), at(c, "failureMessage"));
  r.SubjectPhrases = takeTextArray(o, "subjectPhrases", at(c, "subjectPhrases"));
  r.EvidencePhrases = takeTextArray(o, "evidencePhrases", at(c, "evidencePhrases"));
  r.PredicatePhrases = takeTextArray(o, "predicatePhrases", at(c, "predicatePhrases"));
  if (o.contains("directClaimPhrases")) {
    r.DirectClaimPhrases = takeTextArray(o, "directClaimPhrases", at(c, "directClaimPhrases"));
  }
  return r;
}

// Admits each item, sorts the results by id and refuses a repeated id. Raw is deduced as const or
// not from the argument, which lets one template serve both admitInputDefinition, which reads, and
// admitPhraseRule, which takes lists out of its item.
template <typename T, typename Raw, typename F>
std::vector<T> admitList(Raw& raw, std::string_view arrayMessage, std::string_view itemContext,
                         std::string_view idContext, std::string T::*id, F admitOne) {
  if (!raw.IsList()) errors::Fail(arrayMessage);
  std::vector<T> out;
  for (size_t i = 0; i < raw.AsList().size(); ++i) {
    // The index in the context is the place in the caller's list, since sorting comes later.
    out.push_back(admitOne(raw.AsList()[i], errors::Format("%s[%d]", {itemContext, i})));
  }
  // Makes the order of the result depend on the ids and not on the order of the input;
  // assertUnique then rules out ties.
  std::stable_sort(out.begin(), out.end(), [id](const T& a, const T& b) { return a.*id < b.*id; });
  std::vector<std::string> ids;
  for (const T& item : out) ids.push_back(item.*id);
  assertUnique(ids, idContext);
  return out;
}

// The phrase form without its surrounding blanks.
std::string trimmedPhrase(std::string_view value) {
  // A form is either empty or has a blank at each end, so cutting one byte from both sides loses
  // no text; the size test covers the empty form.
  std::string n = NormalizeForPhraseScan(value);
  return n.size() >= 2 ? n.substr(1, n.size() - 2) : n;
}

// Accepts a blocked phrase only if it says on or until what, and the tail is not one of the vague
// ones. For example, Blocked on OPS-12 has the form blocked on ops 12 and passes with the tail ops
// 12, while blocked on later rows does not. A bare blocked on lacks the blank that ends the prefix
// and fits none.
bool hasBlockedScope(std::string_view n) {
  for (std::string_view prefix : kBlockedNonClaimPrefixes) {
    if (!n.starts_with(prefix)) continue;
    std::string_view tail = admit::TrimWhiteSpace(n.substr(prefix.size()));
    return !tail.empty() && !kUnsafeBlockedScopeTails.contains(tail) && !kUnsafeNegatedNonClaimPhrases.contains(tail);
  }
  return false;
}

bool hasNegationToken(std::string_view n) {
  // The padding lets a token match at either end of the text while still demanding whole words:
  // not proven contains one, notable does not.
  const std::string padded = " " + std::string(n) + " ";
  for (std::string_view token : {" cannot ", " do not ", " does not ", " must not ", " no ", " not "}) {
    if (padded.find(token) != std::string::npos) return true;
  }
  return false;
}

// Looks up each blank-separated word whole, so proves counts but proven does not. The text has to
// be in phrase form, with single blanks between words.
bool hasNonClaimActionToken(std::string_view n) {
  size_t start = 0;
  while (start < n.size()) {
    size_t end = n.find(' ', start);
    if (end == std::string_view::npos) end = n.size();
    if (kNonClaimActionTokens.contains(n.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

const RE2& rowIDPattern() {
  // Upper-case words joined by hyphens, then a hyphen, digits and at most one letter: OPS-12 and
  // REL-OPS-7B pass, while OPS and ops-12 do not.
  static const RE2 pattern(R"(^[A-Z]+(?:-[A-Z]+)*-\d+[A-Z]?$)", RE2::Quiet);
  return pattern;
}

// Reduces text to ASCII letters and digits, with one blank for each run of anything else and a
// blank at both ends: Deploy-Ready: 100% becomes deploy ready 100 between two blanks. The outer
// blanks turn a plain substring search into a whole-word one, so the form of ready is not found in
// that of already. Text without a letter or digit gives an empty string, not two blanks.
std::string NormalizeForPhraseScan(std::string_view value) {
  // Lowering has to come first, because the loop below treats upper-case letters as separators.
  const std::string lowered = lowerText(value);
  std::string out;
  bool pendingBlank = false;
  for (char c : lowered) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      // A separator is written only once another word follows it, so runs collapse and neither end
      // gains a second blank.
      if (pendingBlank && !out.empty()) out += ' ';
      pendingBlank = false;
      out += c;
    } else {
      pendingBlank = true;
    }
  }
  if (out.empty()) return "";
  return " " + out + " ";
}

// Cuts text at line breaks, table bars, full stops and semicolons, and returns the phrase forms of
// the pieces that are not empty. Gate passed. Docs | v1.2 gives four segments: gate passed, docs,
// v1 and 2, each with its outer blanks. A phrase can therefore match only inside one such piece.
std::vector<std::string> NormalizedSegments(std::string_view text) {
  std::vector<std::string> segments;
  auto split = [](std::string_view s, std::string_view separators, auto&& each) {
    size_t start = 0;
    // A start equal to the size still yields one last, empty piece, for instance after a closing
    // full stop; its phrase form is empty and is dropped.
    while (start <= s.size()) {
      size_t end = s.find_first_of(separators, start);
      if (end == std::string_view::npos) end = s.size();
      each(s.substr(start, end - start));
      start = end + 1;
    }
  };
  split(text, "\n|", [&](std::string_view structural) {
    // Decoding sits between the two splits. A reference such as &amp; ends in a semicolon, so
    // splitting at semicolons first would cut it in two. A bar or line break that comes out of
    // decoding no longer splits, as the structural split is already done.
    const std::string decoded = DecodeCharacterReferences(structural);
    split(decoded, ".;", [&](std::string_view piece) {
      std::string phrase = NormalizeForPhraseScan(piece);
      if (!phrase.empty()) segments.push_back(std::move(phrase));
    });
  });
  return segments;
}

std::vector<std::string> phraseForms(const std::vector<std::string>& phrases) {
  std::vector<std::string> forms;
  forms.reserve(phrases.size());
  for (const std::string& phrase : phrases) forms.push_back(NormalizeForPhraseScan(phrase));
  return forms;
}

// Expects both sides in phrase form; raw phrases would miss on case, punctuation and word ends. An
// empty list gives false.
bool includesAnyForm(std::string_view segment, const std::vector<std::string>& forms) {
  for (const std::string& form : forms) {
    if (segment.find(form) != std::string_view::npos) return true;
  }
  return false;
}

bool includesAnyForm(std::string_view segment, const json::List& forms) {
  for (const json::Value& form : forms) {
    if (segment.find(form.AsString()) != std::string_view::npos) return true;
  }
  return false;
}

namespace {

// Returns the list with each text replaced by its phrase form where it lies.
json::List formsInPlace(json::List&& phrases) {
  json::List forms = std::move(phrases);
  for (json::Value& phrase : forms) phrase = json::Value(NormalizeForPhraseScan(phrase.AsString()));
  return forms;
}

}  // namespace

// Moves the four phrase lists out of rule and keeps its address. The rule must therefore outlive
// the result and stay where it is, so a vector that holds it may not grow in between, and it
// cannot usefully be compiled a second time.
compiledPhraseRule compilePhraseRule(phraseRule& rule) {
  return compiledPhraseRule{formsInPlace(std::move(rule.SubjectPhrases)), formsInPlace(std::move(rule.EvidencePhrases)),
                            formsInPlace(std::move(rule.PredicatePhrases)),
                            formsInPlace(std::move(rule.DirectClaimPhrases)), &rule};
}

// Needs a subject, an evidence phrase, and either a predicate or a direct claim in the same
// segment. With subject release, evidence smoke test and predicate proves, the segment smoke test
// proves release matches, but smoke test for release does not unless a direct claim phrase fits. A
// rule with an empty subject or evidence list matches nothing.
bool matchesCompiledRule(std::string_view segment, const compiledPhraseRule& rule) {
  return includesAnyForm(segment, rule.Subject) && includesAnyForm(segment, rule.Evidence) &&
         (includesAnyForm(segment, rule.Predicate) || includesAnyForm(segment, rule.DirectClaim));
}

bool matchesPhraseRule(std::string_view segment, const phraseRule& rule) {
  // Compiling empties the rule it is given, so it works on a copy and the caller's rule keeps its
  // phrases. The copy also outlives the compiled rule that points to it.
  phraseRule copy = rule;
  return matchesCompiledRule(segment, compilePhraseRule(copy));
}

// Decides whether a caller's phrase is narrow enough to mark text as a non-claim. Either it is
// blocked on something named, or it has both a negation and an action word: does not prove
// deployment passes, does not run gates lacks the action word, and doesn't prove fails because the
// apostrophe splits the negation into doesn t.
bool isScopedNonClaimSuppressor(std::string_view value) {
  const std::string n = trimmedPhrase(value);
  if (kUnsafeNegatedNonClaimPhrases.contains(n)) return false;
  if (hasBlockedScope(n)) return true;
  return hasNegationToken(n) && hasNonClaimActionToken(n);
}

// Drops repeats silently, unlike uniqueTextArray, which refuses them.
std::vector<std::string> uniqueSorted(std::vector<std::string> values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

// Orders by lower-cased text first, and by the original bytes when those are equal, so that only
// identical strings compare as equal. It puts a before B, where plain byte order would not, and Ab
// before ab. The order comes from byte comparison, not from collation tables.
bool jsLocaleLess(std::string_view a, std::string_view b) {
  const std::string la = lowerText(a);
  const std::string lb = lowerText(b);
  if (la != lb) return la < lb;
  return a < b;
}

json::List mergedNonClaims(std::vector<std::string>&& caller) {
  // The views point into a constant with static storage, so they stay valid for the whole call;
  // the caller's texts are moved instead.
  const std::vector<std::string_view> required(kReadinessCloseoutNonClaims.begin(), kReadinessCloseoutNonClaims.end());
  return report::SortedNonClaimValues(required, std::move(caller), true);
}

// Key and version checks come first, while the document is still whole. Admit a given document
// once, since the lists taken out along the way are not there for a second pass.
closeoutInput admitInput(json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("readiness closeout input must be an object");
  json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kInputKeys, "readiness closeout input");
  admit::SchemaVersion(in, 1, "readiness closeout input");
  auto m = [&](std::string_view key) -> const json::Value& { return admit::Member(in, key); };
  closeoutInput out;
  out.Frontier = admitFrontier(m("frontier"));
  out.InputDefinitions =
      admitList<inputDefinition>(m("inputDefinitions"), "readiness closeout inputDefinitions must be an array",
                                 "readiness closeout inputDefinitions", "readiness closeout inputDefinitions.rowId",
                                 &inputDefinition::RowID, admitInputDefinition);
  // Gives admitList something to refer to when phraseRules is absent. Both arms of the conditional
  // below are then lvalues of one type, so it yields a reference and the lists are taken from the
  // document itself, not from a temporary copy.
  json::Value missingRules;
  const auto rulesMember = in.find("phraseRules");
  // Each rule's phrase lists are taken out of the document (see admitPhraseRule).
  out.PhraseRules = admitList<phraseRule>(
      rulesMember != in.end() ? rulesMember->second : missingRules, "readiness closeout phraseRules must be an array",
      "readiness closeout phraseRules", "readiness closeout phraseRules.ruleId", &phraseRule::RuleID, admitPhraseRule);
  // The two true flags let the document's markdown be empty and hold secret-like text; it is still
  // trimmed and refused if it has a NUL byte.
  out.MarkdownText = textValue(m("markdownText"), "readiness closeout markdownText", true, true);
  out.ReportID = admit::RuleID(m("reportId"), "readiness closeout reportId");
  out.ExactCommand = admit::DisplayOnlyCommandText(m("exactCommand"), "readiness closeout exactCommand");
  out.RunIdentity = admit::RuleID(m("runIdentity"), "readiness closeout runIdentity");
  // Every rule of the report carries this list: its texts stay in the
  // document's own list, trimmed and sorted where they lie, rather than being
  // copied out of it.
  out.EnvironmentPreconditions =
      admit::TakeTextList(in, "environmentPreconditions", "readiness closeout environmentPreconditions",
                          {.notList = "%s must be a string array",
                           .item = text,
                           .indexItems = true,
                           .order = admit::ListOrder::sortedUnique});
  // Sections must not be empty, a check that uniqueTextArray, used for the prefixes and negated
  // phrases, does not make itself.
  out.ReadinessSections = sortedTextArray(m("readinessSections"), "readiness closeout readinessSections");
  out.ReadinessRowPrefixes = uniqueTextArray(m("readinessRowPrefixes"), "readiness closeout readinessRowPrefixes");
  constexpr std::string_view negatedContext = "readiness closeout negatedNonClaimPhrases";
  out.NegatedNonClaimPhrases = uniqueTextArray(m("negatedNonClaimPhrases"), negatedContext);
  for (size_t i = 0; i < out.NegatedNonClaimPhrases.size(); ++i) {
    // The list is sorted by now, so the index in the message is a place in sorted order and may
    // differ from the caller's; the quoted phrase identifies the entry.
    if (!isScopedNonClaimSuppressor(out.NegatedNonClaimPhrases[i])) {
      errors::Fail("%s[%d] must include a scoped non-claim predicate, got %q",
                   {negatedContext, i, out.NegatedNonClaimPhrases[i]});
    }
  }
  // Each admitted text is trimmed and non-empty already, and the required
  // non-claims are added as the report is made (see mergedNonClaims): the
  // caller's are only sorted, where they lie, without repeats.
  out.NonClaims = uniqueSorted(textArray(m("nonClaims"), "readiness closeout nonClaims"));
  return out;
}

}  // namespace corvane::readinesscloseout
