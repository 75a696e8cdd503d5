#include "internal/kernel/digest/digest.h"

#include <gtest/gtest.h>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::digest {
namespace {

TEST(Digest, References) {
  struct Case {
    std::string bytes;
    std::string want;
  };
  const Case cases[] = {
      {"", "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"{}\n", "sha256:ca3d163bab055381827226140568f3bef7eaac187cebd76878e0b63e9e442356"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SHA256BytesRef(c.bytes), c.want);
    EXPECT_EQ(SHA256TextRef(c.bytes), c.want);
    EXPECT_EQ(c.want.size(), 71u);
    // Handed over in pieces of every size, the bytes give the same reference.
    for (size_t step = 1; step <= c.bytes.size() + 1; ++step) {
      SHA256Stream hash;
      for (size_t at = 0; at < c.bytes.size(); at += step) hash.Add(std::string_view(c.bytes).substr(at, step));
      EXPECT_EQ(hash.Ref(), c.want) << step;
    }
  }
}

TEST(Digest, StableJSONHashesPrettyBytesWithFinalLineFeed) {
  EXPECT_EQ(StableJSONSHA256Ref(json::Object{}),
            "sha256:ca3d163bab055381827226140568f3bef7eaac187cebd76878e0b63e9e442356");
  EXPECT_EQ(StableJSONSHA256Ref(json::Object{{"a", json::Value("x")}}),
            "sha256:1dda2f88084b9b5e11f41beae0e10d4bff49f2a7168de622ac838663e1569b7a");
  try {
    StableJSONSHA256Ref(json::Value::Number("01"));
    ADD_FAILURE() << "invalid number hashed";
  } catch (const errors::Error& e) {
    EXPECT_EQ(e.message(), "invalid JSON number: 01");
  }
}

TEST(Digest, StreamedDigestEqualsTheDigestOfTheMarshalledBytes) {
  json::Value deep = json::Value(int64_t{1});
  for (int i = 0; i < 200; ++i) deep = i % 2 ? json::Value(json::List{deep, json::Value()}) : json::Object{{"n", deep}};
  std::string escapes;
  for (int i = 0; i < 30000; ++i) escapes += "\\\t\x7f\u200b\xf0\x9f\x98\x80";
  const json::Value corpus[] = {
      json::Value(),
      json::Value(true),
      json::Value::Number("-0.5E+10"),
      json::Value(int64_t{-9223372036854775807 - 1}),
      json::Value(""),
      json::List{},
      json::Object{{"", json::Object{}}, {"a\"b", json::List{json::Value("x")}}},
      deep,
      json::Object{{"escapes", json::Value(escapes)}, {"large", json::Value(std::string(200000, 'z'))}},
  };
  for (const json::Value& v : corpus) {
    EXPECT_EQ(StableJSONSHA256Ref(v), SHA256BytesRef(stablejson::Marshal(v)));
  }
}

TEST(Digest, ListDigestEqualsTheDigestOfTheWholeList) {
  const json::List list = {json::Object{{"a", json::List{json::Value("x")}}}, json::Value(int64_t{3})};
  EXPECT_EQ(StableJSONListSHA256Ref(list.size(), [&](size_t i) { return list[i]; }), StableJSONSHA256Ref(list));
  EXPECT_EQ(StableJSONListSHA256Ref(0, [](size_t) { return json::Value(); }), StableJSONSHA256Ref(json::List{}));
}

}  // namespace
}  // namespace corvane::digest
