/*
 * Checks pointer parsing on its own, then selection and its refusals against one small document.
 * The document has a key for each escape, an empty key, a list and a nested path, so that a wrong
 * decoding misses its member. Successful selections are compared by value and, where identity
 * matters, by address. Refusals are compared by their whole message, so rewording an error in the
 * parser or the walk breaks these tests.
 */
#include "internal/kernel/jsonpointer/jsonpointer.h"

#include <gtest/gtest.h>

#include <optional>

#include "internal/kernel/errors/errors.h"

namespace corvane::jsonpointer {
namespace {

// The keys "a/b" and "a" stand side by side: "/a~1b" must reach the first, while "/a/b" must
// descend into the text under "a" and fail there.
json::Value document() {
  json::Object o;
  o[""] = "empty key";
  o["a/b"] = "slash";
  o["m~n"] = "tilde";
  o["a"] = "text";
  o["list"] = json::List{json::Value("zero"), json::Value("one"), json::Value("two")};
  o["nested"] = json::Object{{"k", json::List{json::Object{{"deep", json::Value(true)}}}}};
  return json::Value(std::move(o));
}

TEST(Parse, Tokens) {
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
  };
  // The empty text has no tokens, but "/" has one empty token, which names the member with the
  // empty key. "/~01" and "/~10" pin the decoding to a single pass: the results are "~1" and "/0".
  const Case cases[] = {
      {"", {}},           {"/", {""}},        {"//", {"", ""}},
      {"/a/", {"a", ""}}, {"/a~1b", {"a/b"}}, {"/m~0n", {"m~n"}},
      {"/~01", {"~1"}},   {"/~10", {"/0"}},   {"/caf\xc3\xa9/0", {"caf\xc3\xa9", "0"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parse(c.text).tokens, c.tokens) << c.text;
  }
}

TEST(Select, FindsValues) {
  const json::Value doc = document();
  struct Case {
    std::string pointer;
    json::Value want;
  };
  const Case cases[] = {
      {"/", json::Value("empty key")},  {"/a~1b", json::Value("slash")}, {"/m~0n", json::Value("tilde")},
      {"/list/0", json::Value("zero")}, {"/list/2", json::Value("two")}, {"/nested/k/0/deep", json::Value(true)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Select(doc, c.pointer), c.want) << c.pointer;
  }
  // The selection is the value inside the input, not a copy.
  EXPECT_EQ(&Select(doc, "/list/1"), &doc.Find("list")->AsList()[1]);
  // With no tokens the walk never starts, so even a scalar can be selected, and the result is the
  // input object itself.
  EXPECT_EQ(&Select(doc, ""), &doc);
  for (const json::Value& scalar : {json::Value(), json::Value::Number("1.5")}) {
    EXPECT_EQ(&Select(scalar, ""), &scalar);
  }
  json::Value mutableDoc = document();
  // Assigning through the returned reference must change the document, which shows that the
  // mutable overload gives access to the stored value.
  SelectParsed(mutableDoc, Parse("/a")) = "changed";
  EXPECT_EQ(*mutableDoc.Find("a"), json::Value("changed"));
  EXPECT_EQ(&Select(mutableDoc, "/list/1"), &mutableDoc.Find("list")->AsList()[1]);
}

TEST(Select, Refusals) {
  const json::Value doc = document();
  struct Case {
    std::string pointer;
    std::string message;
  };
  // Positions in the messages count from zero: in "/nested/k/0/deep/x" the token "x" is number 4,
  // and it fails because "deep" holds a boolean. "/ok/x~y/~z" reports the first bad escape, and
  // not the missing member "ok", since parsing ends before any lookup.
  const Case cases[] = {
      {"\xff", "JSON pointer must be valid UTF-8"},
      {"/\xed\xa0\x80", "JSON pointer must be valid UTF-8"},
      {"a/b", "JSON pointer must be an RFC 6901 pointer"},
      {"#/a", "JSON pointer must be an RFC 6901 pointer"},
      {"/a~2", "JSON pointer token contains invalid escape: a~2"},
      {"/a~", "JSON pointer token contains invalid escape: a~"},
      {"/ok/x~y/~z", "JSON pointer token contains invalid escape: x~y"},
      {"/list/3", "JSON pointer segment 1 does not exist: 3"},
      {"/missing", "JSON pointer segment 0 does not exist: missing"},
      {"/a/b", "JSON pointer segment 1 does not exist: b"},
      {"/nested/k/0/deep/x", "JSON pointer segment 4 does not exist: x"},
      {"/list/01", "JSON pointer array segment must be an index: 01"},
      {"/list/-", "JSON pointer array segment must be an index: -"},
      {"/list/+1", "JSON pointer array segment must be an index: +1"},
      {"/list/1.0", "JSON pointer array segment must be an index: 1.0"},
      {"/list/", "JSON pointer array segment must be an index: "},
      {"/list/9223372036854775807", "JSON pointer segment 1 does not exist: 9223372036854775807"},
      {"/list/9223372036854775808", "JSON pointer array segment must be an index: 9223372036854775808"},
      {"/list/99999999999999999999999", "JSON pointer array segment must be an index: 99999999999999999999999"},
      // Tokens are redacted before they reach a message.
      {"/tab\there", "JSON pointer segment 0 does not exist: <redacted-diagnostic-value>"},
      {"/a\tb~", "JSON pointer token contains invalid escape: <redacted-diagnostic-value>"},
      {"/list/\n", "JSON pointer array segment must be an index: <redacted-diagnostic-value>"},
  };
  for (const auto& c : cases) {
    try {
      Select(doc, c.pointer);
      // Reached only if nothing was thrown; it records the failure and lets the remaining cases
      // run.
      ADD_FAILURE() << "selected " << errors::Quote(c.pointer);
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), c.message) << errors::Quote(c.pointer);
    }
  }
  // A list at the root takes an index as its first token, so the refusal past the end names
  // segment 0, where "/list/3" above names segment 1.
  const json::Value list = json::List{json::Value(1), json::Value(2), json::Value(3)};
  EXPECT_EQ(Select(list, "/2"), json::Value(3));
  try {
    Select(list, "/3");
    ADD_FAILURE() << "selected past the end";
  } catch (const errors::Error& e) {
    EXPECT_EQ(e.message(), "JSON pointer segment 0 does not exist: 3");
  }
}

}  // namespace
}  // namespace corvane::jsonpointer
