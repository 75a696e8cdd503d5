#include "internal/kernel/json/json.h"

#include <gtest/gtest.h>

#include <thread>

#include "internal/kernel/errors/errors.h"

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace corvane::json {
namespace {

TEST(Value, KindsAndConversions) {
  EXPECT_TRUE(Value().IsNull());
  EXPECT_TRUE(Value(nullptr).IsNull());
  EXPECT_TRUE(Value(true).IsBool());
  EXPECT_TRUE(Value("x").IsString());  // a literal is text, never a boolean
  EXPECT_TRUE(Value(3).IsInteger());
  EXPECT_TRUE(Value(size_t{3}).IsInteger());
  EXPECT_EQ(Value::Number("1.50").AsNumber(), "1.50");
  EXPECT_NE(Value::Number("1"), Value(1));  // number text and native integers stay apart
}

TEST(Value, ObjectKeysAreBytewiseOrdered) {
  Object o{{"a", 1}, {"B", 2}, {"a0", 3}, {"\xc3\xa9", 4}};
  std::vector<std::string> keys;
  for (const auto& [k, v] : o) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "a0", "\xc3\xa9"}));
  Value v(o);
  ASSERT_NE(v.Find("a0"), nullptr);
  EXPECT_EQ(v.Find("a0")->AsInteger(), 3);
  EXPECT_EQ(v.Find("zz"), nullptr);
  EXPECT_EQ(Value(List{}).Find("a"), nullptr);
}

TEST(Value, WrongKindNamesBothKinds) {
  // Each accessor is called on a value of another kind.
  struct Case {
    Value value;
    std::function<void(const Value&)> access;
    std::string want;
  };
  Object object{{"k", 1}};
  const std::vector<Case> cases = {
      {Value("text"), [](const Value& v) { v.AsObject(); }, "JSON value is a string, not an object"},
      {Value(), [](const Value& v) { v.AsString(); }, "JSON value is null, not a string"},
      {Value::Number("1"), [](const Value& v) { v.AsInteger(); }, "JSON value is a number, not an int64"},
      {Value(1), [](const Value& v) { v.AsNumber(); }, "JSON value is an int64, not a number"},
      {Value(List{}), [](const Value& v) { v.AsBool(); }, "JSON value is a list, not a bool"},
      {Value(object), [](const Value& v) { v.AsList(); }, "JSON value is an object, not a list"},
      {Value(true), [](const Value& v) { v.AsString(); }, "JSON value is a bool, not a string"},
  };
  for (const Case& c : cases) {
    try {
      c.access(c.value);
      ADD_FAILURE() << c.want;
    } catch (const errors::Error& e) {
      EXPECT_EQ(std::string(e.what()), c.want);
    }
  }
  Value text("x");
  EXPECT_THROW(text.AsList().push_back(1), errors::Error);  // the mutable accessors check too
  EXPECT_TRUE(text.IsString());
}

TEST(Value, TextsNumbersAndContainersKeepTheirContents) {
  const std::string longText(100, 'x');
  const std::string longNumber = "-1234567890.1234567890e-12";
  const std::vector<Value> values = {
      Value(""),
      Value("a"),
      Value("\xc3\xa9"),
      Value(longText),
      Value::Number("0"),
      Value::Number("12345678901234"),
      Value::Number(longNumber),
      Value(List{}),
      Value(List{1, "b"}),
      Value(Object{}),
      Value(Object{{"k", Value("v")}}),
      Value(int64_t{-7}),
      Value(false),
  };
  for (const Value& v : values) {
    Value copy(v);
    EXPECT_EQ(copy, v);
    Value moved(std::move(copy));
    EXPECT_EQ(moved, v);
    EXPECT_TRUE(copy.IsNull());
  }
  EXPECT_EQ(Value::Number("12345678901234").AsNumber(), "12345678901234");
  EXPECT_EQ(Value::Number(longNumber).AsNumber(), longNumber);
  EXPECT_EQ(Value(longText).AsString(), longText);
  EXPECT_NE(Value(""), Value(List{}));
  EXPECT_NE(Value::Number("1"), Value("1"));
  EXPECT_NE(Value(List{1}), Value(List{2}));
  EXPECT_EQ(Value(List{}), Value(List{}));
  EXPECT_TRUE(Value(List{}).AsList().empty());
  EXPECT_TRUE(Value(Object{}).AsObject().empty());
}

TEST(Value, NumberTextsOfEveryLengthKeepTheirCharacters) {
  // Lengths around the in-value limit, around the storage grain and past the
  // largest pooled block; the texts differ in their last bytes.
  std::vector<std::string> texts;
  for (size_t n : {1, 13, 14, 15, 16, 17, 23, 24, 25, 511, 512, 513, 2000}) {
    std::string t = "-" + std::string(n - 1, '7');
    t.back() = static_cast<char>('0' + n % 10);
    texts.push_back(t);
  }
  std::vector<Value> made;
  for (const std::string& t : texts) made.push_back(Value::Number(t));
  for (size_t i = 0; i < texts.size(); ++i) {
    const Value& v = made[i];
    EXPECT_EQ(v.AsNumber(), texts[i]);
    EXPECT_EQ(Value(v).AsNumber(), texts[i]);
    EXPECT_EQ(Value(NumberText{texts[i]}), v);
    EXPECT_NE(v, Value::Number(texts[i].substr(0, texts[i].size() - 1)));
    EXPECT_NE(v, Value(texts[i]));
  }
  // A longer number text stays where it is when its value is moved.
  const char* at = made[3].AsNumber().data();
  const Value moved(std::move(made[3]));
  EXPECT_EQ(moved.AsNumber().data(), at);
  EXPECT_EQ(moved.AsNumber(), texts[3]);

  // Assigning over a number text of another length gives its storage back;
  // texts made afterwards in storage given back are whole.
  for (size_t i = 0; i < made.size(); ++i) made[i] = made[(i + 1) % made.size()];
  made.clear();
  std::vector<Value> again;
  for (auto t = texts.rbegin(); t != texts.rend(); ++t) again.push_back(Value::Number(*t));
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(again[texts.size() - 1 - i].AsNumber(), texts[i]);
  Value v = Value::Number(texts.back());
  v = Value("text");
  EXPECT_EQ(v.AsString(), "text");
}

TEST(Value, ChangesReachOnlyTheChangedValue) {
  // One-byte texts share storage until one of them is changed.
  Value a("a");
  const Value b("a");
  a.AsString() += "z";
  EXPECT_EQ(a.AsString(), "az");
  EXPECT_EQ(b.AsString(), "a");
  EXPECT_EQ(Value("a").AsString(), "a");

  // A shared text is never changed through a value that refers to it.
  static const std::string word = "code_traceability";
  Value shared = Value::Shared(word);
  const Value copied = shared;
  EXPECT_EQ(&copied.AsString(), &word);
  EXPECT_EQ(shared, Value("code_traceability"));
  shared.AsString() += "!";
  EXPECT_EQ(shared.AsString(), "code_traceability!");
  EXPECT_EQ(word, "code_traceability");
  EXPECT_EQ(copied.AsString(), "code_traceability");

  // OwnTexts gives each shared text of a tree, items and members alike, a
  // copy of its own: the tree no longer reads the text it referred to.
  std::string source = "kept";
  Object member;
  member["k"] = Value::Shared(source);
  Value tree(List{Value::Shared(source), Value(std::move(member))});
  OwnTexts(tree);
  source = "gone";
  EXPECT_EQ(std::as_const(tree).AsList()[0].AsString(), "kept");
  EXPECT_EQ(std::as_const(tree).AsList()[1].AsObject().at("k").AsString(), "kept");

  // A vocabulary's words are shared; other texts are copied.
  const Vocabulary words({"passed", "failed", "passed"});
  const Value failed = words.Word("failed"), again = words.Word("failed");
  EXPECT_EQ(&failed.AsString(), &again.AsString());
  EXPECT_EQ(words.Word("passed"), Value("passed"));
  const Value other = words.Word("skipped"), otherAgain = words.Word("skipped");
  EXPECT_EQ(other, Value("skipped"));
  EXPECT_NE(&other.AsString(), &otherAgain.AsString());

  Value empty("");
  empty.AsString() = "filled";
  EXPECT_EQ(empty, Value("filled"));

  Value list{List{}};
  list.AsList().push_back("x");
  Value copy = list;
  copy.AsList().push_back("y");
  EXPECT_EQ(list.AsList().size(), 1u);
  EXPECT_EQ(copy.AsList().size(), 2u);

  Value object{Object{}};
  object.AsObject()["k"] = 1;
  EXPECT_EQ(object.Find("k")->AsInteger(), 1);
}

TEST(Value, AssignsFromItsOwnChildren) {
  Value v(List{Value(List{Value("inner"), Value(2)}), Value(3)});
  v = v.AsList()[0];
  EXPECT_EQ(v, Value(List{Value("inner"), Value(2)}));
  v = std::move(v.AsList()[0]);
  EXPECT_EQ(v.AsString(), "inner");
  Value o(Object{{"k", Value(Object{{"j", Value("deep")}})}});
  o = std::move(*o.Find("k"));
  EXPECT_EQ(o.Find("j")->AsString(), "deep");
  Value& self = o;
  o = self;
  EXPECT_EQ(o.Find("j")->AsString(), "deep");
}

TEST(Value, ValuesBuiltAndFreedOnManyThreads) {
  // Storage freed on another thread than the one that made it is reused there.
  std::vector<Value> made(4000);
  std::thread maker([&] {
    for (size_t i = 0; i < made.size(); ++i) made[i] = Value(List{Value(std::string(20, 'a' + i % 26))});
  });
  maker.join();
  for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(made[i].AsList()[0].AsString()[0], 'a' + i % 26);
  made.clear();
  std::vector<Value> again(4000, Value(List{Value("text of some length")}));
  EXPECT_EQ(again.back().AsList()[0].AsString(), "text of some length");
}

// Returns the integers of `l` in order.
std::vector<int64_t> integers(const List& l) {
  std::vector<int64_t> out;
  for (const Value& v : l) out.push_back(v.AsInteger());
  return out;
}

TEST(List, BehavesAsAVector) {
  // Each step is applied to a List and to a std::vector; both must agree after it.
  size_t removed = 0;
  struct Step {
    std::string name;
    std::function<void(List&)> list;
    std::function<void(std::vector<int64_t>&)> vector;
  };
  const std::vector<Step> steps = {
      {"push",
       [](List& l) {
         for (int i = 0; i < 40; ++i) l.push_back(i);
       },
       [](std::vector<int64_t>& v) {
         for (int i = 0; i < 40; ++i) v.push_back(i);
       }},
      {"insert front", [](List& l) { l.insert(l.begin(), 100); }, [](auto& v) { v.insert(v.begin(), 100); }},
      {"insert own element", [](List& l) { l.insert(l.begin() + 3, l[10]); },
       [](auto& v) { v.insert(v.begin() + 3, v[10]); }},
      {"emplace back own element", [](List& l) { l.emplace_back(l.front()); },
       [](auto& v) { v.emplace_back(v.front()); }},
      {"insert range", [](List& l) { l.insert(l.begin() + 5, l.begin(), l.begin() + 4); },
       [](auto& v) {
         const std::vector<int64_t> c(v.begin(), v.begin() + 4);
         v.insert(v.begin() + 5, c.begin(), c.end());
       }},
      {"insert copies", [](List& l) { l.insert(l.end() - 1, 3, Value(7)); },
       [](auto& v) { v.insert(v.end() - 1, 3, 7); }},
      {"erase range", [](List& l) { l.erase(l.begin() + 2, l.begin() + 9); },
       [](auto& v) { v.erase(v.begin() + 2, v.begin() + 9); }},
      {"erase one", [](List& l) { l.erase(l.begin()); }, [](auto& v) { v.erase(v.begin()); }},
      {"erase_if", [&](List& l) { removed = erase_if(l, [](const Value& x) { return x.AsInteger() % 3 == 0; }); },
       [&](auto& v) { EXPECT_EQ(std::erase_if(v, [](int64_t x) { return x % 3 == 0; }), removed); }},
      {"pop", [](List& l) { l.pop_back(); }, [](auto& v) { v.pop_back(); }},
      {"shrink",
       [](List& l) {
         l.resize(5);
         l.shrink_to_fit();
       },
       [](auto& v) { v.resize(5); }},
      {"grow", [](List& l) { l.resize(8, Value(9)); }, [](auto& v) { v.resize(8, 9); }},
      {"assign",
       [](List& l) {
         l.assign({Value(1), Value(2)});
       },
       [](auto& v) {
         v.assign({1, 2});
       }},
      {"clear", [](List& l) { l.clear(); }, [](auto& v) { v.clear(); }},
  };
  List l;
  std::vector<int64_t> want;
  for (const Step& s : steps) {
    s.list(l);
    s.vector(want);
    EXPECT_EQ(integers(l), want) << s.name;
    EXPECT_GE(l.capacity(), l.size()) << s.name;
  }
  List many(std::vector<Value>(3, Value(4)));
  EXPECT_EQ(integers(many), (std::vector<int64_t>{4, 4, 4}));
  EXPECT_THROW(many.at(3), errors::Error);
}

TEST(List, ReserveSetsAsideAboutWhatIsAsked) {
  // Up to 65535 elements exactly, beyond that rounded up by less than 1/32768.
  for (size_t n : {size_t{1}, size_t{3}, size_t{65535}, size_t{65536}, size_t{70001}, size_t{1} << 24 | 1}) {
    List l;
    l.reserve(n);
    EXPECT_GE(l.capacity(), n) << n;
    EXPECT_LE(l.capacity(), n + n / 32768) << n;
    if (n < 100000) {
      for (size_t i = 0; i < n; ++i) l.emplace_back(static_cast<int64_t>(i));
      EXPECT_EQ(l.back().AsInteger(), static_cast<int64_t>(n - 1));
    }
  }
}

TEST(Object, MembersSurviveGrowth) {
  // Keys short enough to live inside their std::string move with their members.
  Object o;
  for (int i = 99; i >= 0; --i) o["k" + std::to_string(i)] = Value(List{Value(std::string(i % 20, 'x'))});
  ASSERT_EQ(o.size(), 100u);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(o.at("k" + std::to_string(i)).AsList()[0].AsString(), std::string(i % 20, 'x'));
  Value v(std::move(o));
  const Value copy = v;
  EXPECT_EQ(copy, v);
  EXPECT_EQ(copy.AsObject().begin()->first, "k0");
}

// Returns the keys and integer values of `o` in iteration order.
std::vector<std::pair<std::string, int64_t>> entries(const Object& o) {
  std::vector<std::pair<std::string, int64_t>> out;
  for (const auto& [k, v] : o) out.emplace_back(k, v.AsInteger());
  return out;
}

TEST(Object, BehavesAsASortedMap) {
  // Each step is applied to an Object and to a std::map; both must agree after it.
  enum Op { Index, Emplace, TryEmplace, Insert, Assign, EraseKey, Hint };
  struct Step {
    Op op;
    std::string key;
    int64_t value;
  };
  const std::vector<Step> steps = {
      {Emplace, "m", 1}, {Emplace, "c", 2},  {Emplace, "m", 3},     {TryEmplace, "c", 4}, {TryEmplace, "a", 5},
      {Insert, "z", 6},  {Insert, "a", 7},   {Index, "b", 8},       {Index, "m", 9},      {Assign, "c", 10},
      {Assign, "d", 11}, {EraseKey, "m", 0}, {EraseKey, "q", 0},    {Hint, "e", 12},      {Hint, "A", 13},
      {Hint, "zz", 14},  {Emplace, "", 15},  {Emplace, "\xff", 16}, {Index, "B", 17},
  };
  Object o;
  std::map<std::string, int64_t, std::less<>> want;
  for (const auto& s : steps) {
    switch (s.op) {
      case Index:
        o[s.key] = s.value;
        want[s.key] = s.value;
        break;
      case Emplace:
        EXPECT_EQ(o.emplace(s.key, s.value).second, want.emplace(s.key, s.value).second) << s.key;
        break;
      case TryEmplace:
        EXPECT_EQ(o.try_emplace(s.key, s.value).second, want.try_emplace(s.key, s.value).second);
        break;
      case Insert:
        EXPECT_EQ(o.insert({s.key, s.value}).second, want.insert({s.key, s.value}).second);
        break;
      case Assign:
        EXPECT_EQ(o.insert_or_assign(s.key, s.value).second, want.insert_or_assign(s.key, s.value).second);
        break;
      case EraseKey:
        EXPECT_EQ(o.erase(s.key), want.erase(s.key));
        break;
      // A hint at the end is only right for the largest key; a wrong hint still sorts.
      case Hint:
        o.emplace_hint(o.end(), s.key, s.value);
        want.emplace_hint(want.end(), s.key, s.value);
        break;
    }
    EXPECT_EQ(entries(o), (std::vector<std::pair<std::string, int64_t>>(want.begin(), want.end()))) << s.key;
  }
  EXPECT_EQ(o.size(), want.size());
  EXPECT_TRUE(o.contains("d"));
  EXPECT_EQ(o.count("m"), 0u);
  EXPECT_EQ(o.at("z").AsInteger(), 6);
  EXPECT_THROW(o.at("nope"), errors::Error);
  EXPECT_EQ(o.lower_bound("b")->first, "b");
  EXPECT_EQ(o.upper_bound("b")->first, "c");
}

TEST(Object, FirstOfRepeatedKeysWins) {
  const Object fromList{{"b", 1}, {"a", 2}, {"b", 3}};
  const Object fromMembers = Object::FromMembers({{"b", 1}, {"a", 2}, {"b", 3}, {"a", 4}});
  const std::vector<std::pair<std::string, int64_t>> want = {{"a", 2}, {"b", 1}};
  EXPECT_EQ(entries(fromList), want);
  EXPECT_EQ(entries(fromMembers), want);
  EXPECT_EQ(fromList, fromMembers);
  EXPECT_NE(fromList, (Object{{"a", 2}, {"b", 2}}));
}

TEST(Object, FromMembersMatchesAStableSortOfAnySize) {
  // Small objects take their own ordering route; both sizes must agree with a
  // stable sort that keeps the first of repeated keys.
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    const size_t n = rng() % 41;
    std::vector<Object::value_type> members;
    for (size_t i = 0; i < n; ++i) {
      // Few distinct keys, of shared prefixes, so repeats and near ties are common.
      std::string key(rng() % 3, 'k');
      key += static_cast<char>('a' + rng() % 12);
      if (round % 2 == 1) {
        // Keys that differ in a first byte past ASCII, and the empty key.
        static const std::string_view firsts[] = {"", "\xc3\xa9", "\xff", "\x7f", "A"};
        key = std::string(firsts[rng() % std::size(firsts)]) + (rng() % 2 ? key : "");
      }
      members.emplace_back(key, Value(static_cast<int64_t>(i)));
    }
    std::vector<std::pair<std::string, int64_t>> want;
    for (const auto& [key, value] : members) want.emplace_back(key, value.AsInteger());
    std::stable_sort(want.begin(), want.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    want.erase(std::unique(want.begin(), want.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
               want.end());
    const Object got = Object::FromMembers(members.data(), members.data() + members.size());
    ASSERT_EQ(entries(got), want) << "round " << round << ", " << n << " members";
  }
}

TEST(Object, AssignsFromItsOwnMembers) {
  // The source member is read before the new member moves it.
  Object o;
  for (int i = 0; i < 8; ++i) o["k" + std::to_string(i)] = i;
  o.insert_or_assign("a", o.at("k7"));
  o.try_emplace("b", o.at("k6"));
  o.emplace("c", o.at("k5"));
  EXPECT_EQ(o.at("a").AsInteger(), 7);
  EXPECT_EQ(o.at("b").AsInteger(), 6);
  EXPECT_EQ(o.at("c").AsInteger(), 5);
}

}  // namespace
}  // namespace corvane::json
