#include "internal/kernel/pathpattern/pathpattern.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/pathpattern/keychooser.h"
#include "internal/kernel/pathpattern/keys.h"
#include "internal/kernel/pathpattern/textmap.h"

namespace corvane::pathpattern {
namespace {

std::string repeat(std::string_view text, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += text;
  return out;
}

// Seven "**/" glued to literals: more than a unit is matched in as runs of
// its pieces, so the unit they begin is simulated.
const std::string sevenGlued = "x**/y**/z**/u**/v**/w**/t**/";

// The meaning of a glob, as an expression: the reference the matcher is
// compared with.
std::string globToRegexp(std::string_view glob) {
  std::string out = "^";
  std::string literal;
  auto flush = [&] {
    out += RE2::QuoteMeta(literal);
    literal.clear();
  };
  for (size_t i = 0; i < glob.size();) {
    if (glob.compare(i, 3, "**/") == 0) {
      flush();
      out += "(?:.*/)?";
      i += 3;
    } else if (glob.compare(i, 2, "**") == 0) {
      flush();
      out += ".*";
      i += 2;
    } else if (glob[i] == '*') {
      flush();
      out += "[^/]*";
      i += 1;
    } else {
      literal.push_back(glob[i]);
      i += 1;
    }
  }
  flush();
  out += "$";
  return out;
}

// Byte for byte, as the matcher reads paths.
std::unique_ptr<RE2> referenceOf(std::string_view glob) {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  auto re = std::make_unique<RE2>(globToRegexp(glob), options);
  EXPECT_TRUE(re->ok()) << glob;
  return re;
}

bool referenceMatch(const Pattern& p, const RE2* re, std::string_view path) {
  if (re != nullptr) return RE2::PartialMatch(path, *re);
  const std::string_view prefix = p.String();
  return path == prefix ||
         (path.size() > prefix.size() && path.substr(0, prefix.size()) == prefix && path[prefix.size()] == '/');
}

std::string pick(std::mt19937& random, const std::vector<std::string>& from) { return from[random() % from.size()]; }

// Admitted patterns over pieces that make runs of stars, "**" inside and at
// the edges of components, dots and a non-ASCII letter.
std::string randomPattern(std::mt19937& random) {
  static const std::vector<std::string> pieces = {"a",   "b",   "x", "ab", "\xc3\xa9", ".",
                                                  ".md", "src", "*", "*",  "**",       "?["};
  for (;;) {
    std::string out;
    const size_t components = 1 + random() % 4;
    for (size_t c = 0; c < components; ++c) {
      if (c > 0) out += '/';
      const size_t n = 1 + random() % 4;
      for (size_t i = 0; i < n; ++i) out += pick(random, pieces);
    }
    if (errors::MessageOf([&] { admit::SafeRepoRelativePath(out, "p"); }).empty()) return out;
  }
}

std::string randomText(std::mt19937& random, bool slashes) {
  static const std::vector<std::string> pieces = {"a", "b", "x", "ab", "\xc3\xa9", "\xff", ".", ".md", "src", "/"};
  std::string out;
  const size_t n = random() % 4;
  for (size_t i = 0; i < n; ++i) {
    std::string piece = pick(random, pieces);
    if (piece == "/" && !slashes) continue;
    out += piece;
  }
  return out;
}

// A path the pattern matches, made by filling its wildcards, then sometimes
// changed by one byte so that it almost matches.
std::string pathNear(std::mt19937& random, const std::string& pattern) {
  std::string out;
  for (size_t i = 0; i < pattern.size();) {
    if (pattern.compare(i, 3, "**/") == 0) {
      if (random() % 2) out += randomText(random, true) + "/";
      i += 3;
    } else if (pattern.compare(i, 2, "**") == 0) {
      out += randomText(random, true);
      i += 2;
    } else if (pattern[i] == '*') {
      out += randomText(random, false);
      i += 1;
    } else {
      out += pattern[i++];
    }
  }
  if (random() % 2 && !out.empty()) {
    const size_t at = random() % out.size();
    switch (random() % 3) {
      case 0:
        out.erase(at, 1);
        break;
      case 1:
        out.insert(at, 1, "/ax"[random() % 3]);
        break;
      default:
        out[at] = "/ax"[random() % 3];
        break;
    }
  }
  return out;
}

// Mostly admitted paths; a few hold an empty component or a newline, which
// the matcher must still answer as the expression does.
std::string randomPath(std::mt19937& random, const std::vector<std::string>& patterns) {
  std::string out = random() % 3 ? pathNear(random, pick(random, patterns))
                                 : randomText(random, true) + "/" + randomText(random, true);
  if (random() % 20 == 0) out.insert(random() % (out.size() + 1), 1, '\n');
  return out;
}

// The byte-at-a-time sort of the set's hashes: ascending by key, records of
// equal keys left in the order given (the repeated texts rely on it for the
// lowest index first), on few records and on many, with bytes that every key
// shares (whose passes are skipped) and keys whose top bytes alone differ.
TEST(PathPattern, RadixSortKeepsTheOrderOfEqualKeys) {
  struct record {
    uint64_t key;
    uint32_t index;
    bool operator==(const record&) const = default;
  };
  std::mt19937_64 random(76);
  const std::vector<std::function<uint64_t()>> keyShapes = {
      [&] { return random(); },
      [&] { return random() % 5; },
      [&] { return (random() % 7) << 56 | 0x00AB00CD00EF0012u; },
      [&] { return uint64_t(42); },
  };
  for (const size_t n : {size_t(0), size_t(3), size_t(255), size_t(256), size_t(5000)}) {
    for (const auto& keyOf : keyShapes) {
      std::vector<record> records(n);
      for (size_t i = 0; i < n; ++i) records[i] = {keyOf(), static_cast<uint32_t>(i)};
      std::vector<record> expected = records;
      std::stable_sort(expected.begin(), expected.end(),
                       [](const record& a, const record& b) { return a.key < b.key; });
      internal::RadixSortBy(records, [](const record& r) { return r.key; });
      EXPECT_EQ(records, expected) << n;
    }
  }
}

// The counts of keys: each text counts a key once however often it offers
// it, and a key counts every text that offers it, whether it sat in the
// table of hot keys all along, was pushed out of it by another key, or came
// back to it later; unoffered keys count none. Texts of few keys and of
// thousands (compacted as they are offered), keys offered by every text and
// by one, and many more keys than hot slots; sets whose keys all fit the
// table of every key as it grows (fewOwn: a key of their own in an eighth of
// the texts), sets whose keys end it part way (its texts' bytes bound it, or
// they offer more keys of their own), and sets of too many texts for it.
TEST(PathPattern, KeyCountsCountEachTextOnce) {
  std::mt19937_64 random(7601);
  struct Case {
    size_t texts, bytes;
    bool fewOwn;
  };
  for (const Case c : {Case{1, 4, false}, Case{40, 160, false}, Case{3000, 12000, false}, Case{20000, 1 << 22, true},
                       Case{20000, 1 << 22, false}, Case{20000, 80000, true},
                       Case{internal::KeyCounts::everyKeyTexts + 1, 1 << 22, false}}) {
    const size_t texts = c.texts;
    internal::KeyCounts counts;
    counts.ExpectTexts(texts, c.bytes);
    std::map<uint64_t, size_t> expected;
    for (size_t t = 0; t < texts; ++t) {
      std::set<uint64_t> offered;
      const size_t keys = t % 997 == 5 && !c.fewOwn ? 9000 : 1 + random() % 6;
      counts.Begin();
      for (size_t k = 0; k < keys; ++k) {
        // A few keys every text shares, some hundreds shared by chance, and
        // keys of one text; the kinds' keys differ in their top byte alone.
        const uint64_t shape = c.fewOwn && t % 8 != 0 ? random() % 2 : random() % 4;
        const uint64_t key = shape == 0   ? uint64_t(random() % 3) << 56 | 0xBEEF
                             : shape == 1 ? (random() % 500) * 0x9E3779B97F4A7C15ULL
                                          : random();
        counts.Offer(key);
        if (shape == 3) counts.Offer(key);  // offered twice by one text
        offered.insert(key);
      }
      counts.End();
      for (const uint64_t key : offered) ++expected[key];
    }
    counts.Seal();
    for (const auto& [key, count] : expected) ASSERT_EQ(counts.Of(key), count) << texts << " " << key;
    EXPECT_EQ(counts.Of(0x1234), 0u);
  }
}

// The map of names, extensions and components finds each text it was given,
// with its first value, across the growths that place its slots again.
TEST(PathPattern, TextMapFindsEveryTextAcrossGrowth) {
  internal::TextMap map;
  std::vector<std::string> texts;
  for (int i = 0; i < 5000; ++i) texts.push_back("k" + std::to_string(i * 7919 % 100003));
  for (size_t i = 0; i < texts.size(); ++i) {
    const auto [entry, made] = map.try_emplace(texts[i], static_cast<uint32_t>(i));
    EXPECT_TRUE(made);
    EXPECT_EQ(entry->first(), texts[i]);
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_FALSE(map.try_emplace(texts[i], 0).second);
    ASSERT_NE(map.find(texts[i]), nullptr);
    EXPECT_EQ(map.find(texts[i])->second, i);
  }
  EXPECT_EQ(map.find("k-1"), nullptr);
  EXPECT_EQ(map.size(), texts.size());
}

TEST(PathPattern, Match) {
  struct Case {
    std::string pattern, path;
    bool want;
  };
  const Case cases[] = {
      {"docs", "docs", true},
      {"docs", "docs/a.md", true},
      {"docs", "docs/x/y.md", true},
      {"docs", "docsite/a.md", false},
      {"docs/a.md", "docs/a.md", true},
      {"docs/*.md", "docs/a.md", true},
      {"docs/*.md", "docs/.md", true},
      {"docs/*.md", "docs/x/a.md", false},
      {"docs/*.md", "docs/.md/x", false},
      {"docs/**", "docs/a", true},
      {"docs/**", "docs/x/y", true},
      {"docs/**", "docs", false},
      {"**/README.md", "README.md", true},
      {"**/README.md", "a/b/README.md", true},
      {"**/README.md", "a/bREADME.md", false},
      {"**/*.txt", "notes.txt", true},
      {"**/*.txt", "a/b/notes.txt", true},
      {"src/**/test_*.py", "src/test_a.py", true},
      {"src/**/test_*.py", "src/x/y/test_a.py", true},
      {"a.b/*.c", "axb/y.c", false},
      {"a.b/*.c", "a.b/y.c", true},
      {"a+b(c)/[x]?{y}", "a+b(c)/[x]?{y}", true},
      {"a+b(c)/[x]?.*", "a+b(c)/[x]?.js", true},
      {"d?cs/*", "docs/a", false},
      {"donn\u00e9es/*.md", "donn\u00e9es/a.md", true},
      {"*/x", "\u00e9t\u00e9/x", true},
      {"docs/*.md", "docs/a.md\n", false},
      {"docs", "../docs/a", false},
      {"docs/", "docs/a", false},
      {"./docs", "docs/a", false},
      {"/docs", "docs/a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Match(c.pattern, c.path), c.want) << c.pattern << " ~ " << c.path;
  }
  EXPECT_TRUE(MatchAny({"/bad", "docs/*.md", "src"}, "src/a.c"));
  EXPECT_FALSE(MatchAny({"docs/*.md"}, "src/a.c"));
  EXPECT_FALSE(MatchAny({}, "src/a.c"));
}

TEST(PathPattern, CompileErrors) {
  struct Case {
    std::string pattern, want;
  };
  const Case cases[] = {
      {"docs/", "policy must not escape the repository root"},
      {"./docs", "policy must not escape the repository root"},
      {"../x", "policy must not escape the repository root"},
      {"/docs", "policy must be a repository-relative POSIX path"},
  };
  for (const auto& c : cases) {
    try {
      Validate(c.pattern, "policy");
      ADD_FAILURE() << c.pattern;
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), c.want) << c.pattern;
    }
  }
  try {
    CompileAll({"docs/*.md", "../x"}, "policies");
    ADD_FAILURE();
  } catch (const errors::Error& e) {
    EXPECT_EQ(e.message(), "policies[1] must not escape the repository root");
  }
}

TEST(PathPattern, CompiledPatterns) {
  std::vector<Pattern> ps = CompileAll({"docs/*.md", "src"}, "policies");
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(ps[0].String(), "docs/*.md");
  EXPECT_TRUE(ps[0].MatchAdmitted("docs/a.md"));
  EXPECT_TRUE(ps[1].MatchAdmitted("src/a/b.c"));
  EXPECT_FALSE(ps[1].MatchAdmitted("srcx"));
  EXPECT_FALSE(ps[1].Match("src/../../x"));
  // Bytes that are not valid UTF-8 still count as characters of one component.
  EXPECT_TRUE(ps[0].MatchAdmitted("docs/\xff.md"));
  EXPECT_TRUE(CompileAll({}, "policies").empty());
}

// A pattern is one pointer to its compiled form, counted by its owners:
// copies, moves and assignments share it and free it once, whichever goes
// last (the sanitizer build checks the frees), and a default pattern is the
// empty path.
TEST(PathPattern, CopiesShareTheCompiledFormWhicheverGoesLast) {
  std::vector<Pattern> kept;
  {
    const std::vector<Pattern> ps = CompileAll({"**/k1**qq", "docs/*.md", "src/lib"}, "p");
    Pattern copied(ps[0]);
    Pattern assigned;
    assigned = ps[1];
    Pattern moved(std::move(copied));
    Pattern moveAssigned;
    moveAssigned = std::move(assigned);
    moveAssigned = moveAssigned;
    kept = {moved, moveAssigned, ps[2], ps[2]};
    kept[3] = kept[0];
  }
  EXPECT_EQ(kept[0].String(), "**/k1**qq");
  EXPECT_TRUE(kept[0].MatchAdmitted("a/k1/bqq"));
  EXPECT_FALSE(kept[0].MatchAdmitted("a/k2/bqq"));
  EXPECT_TRUE(kept[1].MatchAdmitted("docs/a.md"));
  EXPECT_TRUE(kept[2].MatchAdmitted("src/lib/a.c"));
  EXPECT_FALSE(kept[2].MatchAdmitted("src/libx"));
  EXPECT_EQ(kept[3].String(), "**/k1**qq");
  const Pattern none;
  EXPECT_EQ(none.String(), "");
  EXPECT_TRUE(none.MatchAdmitted(""));
  EXPECT_FALSE(none.MatchAdmitted("a"));
  EXPECT_EQ(PatternSet(kept).FirstMatch("a/k1/bqq"), 0u);
}

TEST(PathPattern, MatchesAsTheExpressionDoes) {
  std::mt19937 random(20261217);
  for (int round = 0; round < 4000; ++round) {
    const std::vector<std::string> texts = {randomPattern(random)};
    const Pattern p = Compile(texts[0], "p");
    const auto re = texts[0].find('*') == std::string::npos ? nullptr : referenceOf(texts[0]);
    for (int i = 0; i < 40; ++i) {
      const std::string path = randomPath(random, texts);
      ASSERT_EQ(p.MatchAdmitted(path), referenceMatch(p, re.get(), path)) << texts[0] << " ~ " << path;
    }
  }
}

TEST(PathPattern, GluedAndRepeatedWildcards) {
  struct Case {
    std::string pattern, path;
  };
  // Shapes where choosing the earliest end, or dropping "**/" to nothing, is
  // easy to get wrong; each is compared with the expression.
  const Case cases[] = {
      {"*a**/b", "aab"},      {"*a**/b", "aa/b"},        {"a**/b", "ab"},
      {"a**/b", "ax/yb"},     {"a**/b", "ax/b"},         {"a**/**/b", "ab"},
      {"**/**/b", "b"},       {"***/b", "x/b"},          {"***/b", "b"},
      {"x/***", "x/a/b"},     {"a***b", "a/b"},          {"**/*", ""},
      {"*/*.c", "a/b.c"},     {"*/*.c", "a/b/c.c"},      {"**a*/*b", "za/b"},
      {"**a*/*b", "x/za/qb"}, {"**a*/*b", "za/x/b"},     {"**/a/*/b", "x/a/y/b"},
      {"**/a/*/b", "a/y/b"},  {"**/a/*/b", "a/a/y/y/b"}, {"a/**/b/**/c", "a/b/c"},
      {"a/**b", "a/xb"},      {"a/**b", "a/x/b"},        {"a/**b", "ab"},
      {"**.md", "a/b.md"},    {"src/**/", "src/"},       {"é*/x", "éé/x"},
      {"a*/b", "a\n/b"},      {"a**b", "a\nb"},          {"a/**/b", "a/\n/b"},
      {"a/**/a/b", "a/b"},    {"a/**/a/b", "a/a/b"},     {"*aabaaaa*", "aabaaabaaaa"},
      {"*aab", "aaab"},       {"**aab*x", "aaabx"},      {"x/*abab*", "x/abaabab"},
      {"x**/a**/b", "xab"},   {"x**/a**/b", "x/ab"},     {"x**/a**/b", "xa/b"},
      {"x**/a**/b", "x/a/b"}, {"x**/a**/b", "x/y/ab"},   {"x**/a**/b", "x/ya/zb"},
      {"x**/a**/*", "x/a/"},  {"x**/a**/*", "xa/"},      {"*x**/a**/*", "zx/za/"},
  };
  for (const auto& c : cases) {
    Pattern p;
    if (!errors::MessageOf([&] { p = Compile(c.pattern, "p"); }).empty()) continue;
    EXPECT_EQ(p.MatchAdmitted(c.path), RE2::PartialMatch(c.path, *referenceOf(c.pattern)))
        << c.pattern << " ~ " << c.path;
  }
}

TEST(PathPattern, LongStarRunsMatchInLinearTime) {
  // Each of these took the expression minutes, its cost being pattern times
  // path; at this size the first one no longer fit the expression's memory
  // budget at all, and the matching path was reported as not matching.
  const size_t n = 150000;
  const std::string xs(n, 'x');
  std::string stars = "src/";
  for (size_t i = 0; i < n; ++i) stars += "*x";
  stars += "*";
  const Pattern starRun = Compile(stars, "p");
  EXPECT_TRUE(starRun.MatchAdmitted("src/" + xs));
  EXPECT_FALSE(starRun.MatchAdmitted("src/" + xs.substr(1)));
  EXPECT_FALSE(starRun.MatchAdmitted("src/" + xs + "/f"));

  std::string anyRun, dirs, dirRun;
  for (size_t i = 0; i < n; ++i) anyRun += "x**";
  for (size_t i = 0; i < n / 2; ++i) dirs += "a/";
  for (size_t i = 0; i < n / 2; ++i) dirRun += "a/**/";
  const Pattern any = Compile("**" + anyRun + "y", "p");
  EXPECT_TRUE(any.MatchAdmitted(xs + "y"));
  EXPECT_FALSE(any.MatchAdmitted(xs.substr(1) + "y"));
  const Pattern dir = Compile("**/" + dirRun + "b", "p");
  EXPECT_TRUE(dir.MatchAdmitted(dirs + "b"));
  EXPECT_FALSE(dir.MatchAdmitted(dirs + "c"));
  EXPECT_FALSE(dir.MatchAdmitted(dirs.substr(2) + "b"));
}

// Paths of components drawn from a few short texts, so that runs of equal
// components repeat and overlap.
std::string componentPath(std::mt19937& random, const std::vector<std::string>& parts, size_t components) {
  std::string out;
  for (size_t c = 0; c < components; ++c) {
    if (c > 0) out += '/';
    out += pick(random, parts);
  }
  return out;
}

// Units after "**/" and ".*" whose inner components are plain literals (placed
// by the scan over components), with "*" in their outer components, and chains
// of "**/" glued to literals (the simulation), against paths of repeating
// components: each compared with the expression.
TEST(PathPattern, InnerLiteralRunsAndGluedChainsMatchAsTheExpressionDoes) {
  std::mt19937 random(20261218);
  const std::vector<std::string> parts = {"a", "b", "ab", "ba", "c"};
  const std::vector<std::string> outer = {"a", "*b", "a*", "*", "c", "b*a"};
  const std::vector<std::string> starts = {"**/", "**", "x/**/", "*/**", "q**/", "a**/b**/"};
  const std::vector<std::string> ends = {"/**", "", "/*", "**", "**/c", "/**/b"};
  for (int round = 0; round < 3000; ++round) {
    std::string text = pick(random, starts);
    const size_t inner = 1 + random() % 5;
    if (text.back() != '/') text += pick(random, outer) + "/";
    for (size_t i = 0; i < inner; ++i) text += pick(random, parts) + "/";
    text += pick(random, outer);
    if (random() % 3 == 0) {
      for (size_t i = 0, k = random() % 4; i < k; ++i) text += pick(random, parts) + "**/";
      text += pick(random, parts);
    }
    text += pick(random, ends);
    Pattern p;
    if (!errors::MessageOf([&] { p = Compile(text, "p"); }).empty()) continue;
    const auto re = referenceOf(text);
    for (int i = 0; i < 30; ++i) {
      std::string path = componentPath(random, parts, 1 + random() % 12);
      if (random() % 4 == 0) path = pick(random, {"x/", "q/", "q", "a"}) + path;
      ASSERT_EQ(p.MatchAdmitted(path), RE2::PartialMatch(path, *re)) << text << " ~ " << path;
    }
  }
}

// Units of many places after an absorber with a "*" in their components are
// laid by a set of live starts: one to twenty distinct component globs, in
// classes of every size (with a mask of their places or without), after
// "**/", ".*" and a glued "**/", on paths of components that keep many starts
// alive or few, some with a place's component changed.
TEST(PathPattern, LongStarredUnitsLaidByLiveStartsMatchAsTheExpressionDoes) {
  std::mt19937 random(20261219);
  const std::vector<std::string> globs = {"*",   "a*",   "*b",   "a*b", "*a*", "b",   "ab",   "*a",  "b*",  "*aa*",
                                          "a*a", "a*b*", "*b*a", "b*b", "aa*", "*bb", "a*a*", "ab*", "*ab", "ba"};
  const std::vector<std::string> parts = {"a", "b", "ab", "ba", "aa", "bb", "aab", "abb"};
  const std::vector<std::string> starts = {"**/", "**", "x/**/", "*/**", "x**/", "a**"};
  const std::vector<std::string> ends = {"/**", "**", "/*", "**/c", "/**/b", ""};
  for (int round = 0; round < 1200; ++round) {
    std::vector<std::string> vocabulary;
    for (size_t i = 0, n = random() % 3 == 0 ? 20 : 1 + random() % 4; i < n; ++i)
      vocabulary.push_back(pick(random, globs));
    const size_t places = internal::maskedPlaces + random() % 100;
    std::string text = pick(random, starts);
    std::vector<std::string> laid;
    for (size_t i = 0; i < places; ++i) {
      laid.push_back(pick(random, vocabulary));
      text += laid.back() + "/";
    }
    text += pick(random, {"a", "*", "b*", ""});
    text += pick(random, ends);
    Pattern p;
    if (!errors::MessageOf([&] { p = Compile(text, "p"); }).empty()) continue;
    const auto re = referenceOf(text);
    for (int i = 0; i < 12; ++i) {
      std::string path;
      if (i % 3 == 0) {
        path = pathNear(random, text);
      } else {
        // Components that the vocabulary's globs mostly take, sometimes one
        // that few do.
        const size_t n = places / 2 + random() % (2 * places);
        for (size_t c = 0; c < n; ++c) {
          path += (random() % 40 == 0 ? "c" : pick(random, i % 3 == 1 ? parts : std::vector<std::string>{"a", "ab"})) +
                  std::string("/");
        }
        path += pick(random, {"a", "c/b", "b"});
        if (random() % 3 == 0) path = "x/" + path;
      }
      ASSERT_EQ(p.MatchAdmitted(path), RE2::PartialMatch(path, *re)) << text << " ~ " << path;
    }
  }
}

// Units cut by "**/" glued to the end of a literal: one (matched as the runs of
// its two pieces) or several (simulated), pieces holding "*" and slashes, after
// every kind of start and before every kind of end, against paths filled in
// from the glob and paths of its literals in any order; some hold a newline.
TEST(PathPattern, GluedPiecesMatchAsTheExpressionDoes) {
  std::mt19937 random(20261219);
  const std::vector<std::string> literals = {"a", "b", "ab", "x", "ba"};
  const std::vector<std::string> starts = {"", "**/", "**", "x/**/", "*/", "a*"};
  const std::vector<std::string> ends = {"", "/**", "**", "/*", "*", "/b"};
  auto piece = [&] {
    std::string out;
    for (size_t i = 0, n = random() % 4; i < n; ++i) {
      const size_t kind = random() % 4;
      out += kind == 0 ? "*" : kind == 1 ? "/" : pick(random, literals);
    }
    return out + pick(random, literals);
  };
  const std::vector<std::string> parts = {"a", "b", "ab", "x", "ba", "bb", "xa"};
  for (int round = 0; round < 4000; ++round) {
    std::string text = pick(random, starts) + piece();
    for (size_t i = 0, glued = 1 + random() % 3 * (random() % 2); i < glued; ++i) text += "**/" + piece();
    text += pick(random, ends);
    Pattern p;
    if (!errors::MessageOf([&] { p = Compile(text, "p"); }).empty()) continue;
    const auto re = referenceOf(text);
    for (int i = 0; i < 20; ++i) {
      std::string path = random() % 2 ? pathNear(random, text) : componentPath(random, parts, 1 + random() % 6);
      if (random() % 3 == 0) path = pick(random, {"x/", "a", "ab/", "b"}) + path;
      if (random() % 30 == 0) path.insert(random() % (path.size() + 1), 1, '\n');
      ASSERT_EQ(p.MatchAdmitted(path), RE2::PartialMatch(path, *re)) << text << " ~ " << path;
    }
  }
}

// Units of two to seven "**/" glued to literals (matched as runs of their
// pieces up to six, simulated past that), pieces holding "*" and slashes, against
// short paths over the glob's bytes with and without slashes and paths filled
// in from the glob.
TEST(PathPattern, UnitsOfSeveralGluedPiecesMatchAsTheExpressionDoes) {
  std::mt19937 random(20261220);
  const std::vector<std::string> bits = {"a", "b", "*", "*b", "a*", "/", "*/", "ab"};
  const std::vector<std::string> literals = {"a", "b", "ab"};
  const std::vector<std::string> starts = {"", "**/", "**", "x/**/", "a*", "*/"};
  const std::vector<std::string> ends = {"", "/**", "**", "*", "/*", "**/*"};
  auto piece = [&] {
    std::string out;
    for (size_t i = 0, n = random() % 3; i < n; ++i) out += pick(random, bits);
    return out + pick(random, literals);
  };
  auto bytes = [&](bool slashes) {
    std::string out;
    for (size_t i = 0, n = random() % 9; i < n; ++i) out += slashes ? "ab/"[random() % 3] : "ab"[random() % 2];
    return out;
  };
  for (size_t glued = 2; glued <= internal::maxGroupedPieces; ++glued) {
    for (int round = 0; round < 1500; ++round) {
      std::string text = pick(random, starts) + piece();
      for (size_t i = 0; i < glued; ++i) text += "**/" + piece();
      text += pick(random, ends);
      Pattern p;
      if (!errors::MessageOf([&] { p = Compile(text, "p"); }).empty()) continue;
      const auto re = referenceOf(text);
      for (int i = 0; i < 24; ++i) {
        std::string path = i % 3 == 0 ? pathNear(random, text) : bytes(i % 3 == 1);
        if (random() % 4 == 0) path = pick(random, {"x/", "a", "b/"}) + path;
        ASSERT_EQ(p.MatchAdmitted(path), RE2::PartialMatch(path, *re)) << text << " ~ " << path;
      }
    }
  }
}

// A unit of more glued pieces than are grouped is simulated, and a step with
// many states alive skips those that a later "*" of their segment has made
// redundant: pieces rich in "*", with and without slashes, cut by 7 to 13
// glued "**/", on paths that keep many of them alive at once.
TEST(PathPattern, SimulatedUnitsWithManyStarsMatchAsTheExpressionDoes) {
  std::mt19937 random(20261218);
  const std::vector<std::string> bits = {"*", "*b", "b*", "*a*", "*/", "/", "a", "*b*b"};
  const std::vector<std::string> starts = {"", "**/", "**", "x/**/", "*"};
  auto piece = [&] {
    std::string out;
    for (size_t i = 0, n = random() % 4; i < n; ++i) out += pick(random, bits);
    return out + pick(random, {"a", "b", "ab"});
  };
  auto bytes = [&](bool slashes) {
    std::string out;
    for (size_t i = 0, n = 8 + random() % 24; i < n; ++i) out += slashes ? "abb/"[random() % 4] : "abb"[random() % 3];
    return out;
  };
  for (int round = 0; round < 2500; ++round) {
    std::string text = pick(random, starts) + piece();
    for (size_t i = 0, glued = internal::maxGroupedPieces + random() % 7; i < glued; ++i) text += "**/" + piece();
    text += pick(random, {"", "/**", "*", "**"});
    Pattern p;
    if (!errors::MessageOf([&] { p = Compile(text, "p"); }).empty()) continue;
    const auto re = referenceOf(text);
    for (int i = 0; i < 16; ++i) {
      const std::string path = i % 2 == 0 ? pathNear(random, text) : bytes(i % 4 == 1);
      ASSERT_EQ(p.MatchAdmitted(path), RE2::PartialMatch(path, *re)) << text << " ~ " << path;
    }
  }
}

// A simulated unit whose last piece has many slashes lays that piece apart
// once its simulation costs more than building the piece would: seven to
// nine glued "**/" before a piece of 32 to 80 components of a few starred
// globs, or of literals after a first glob, at the glob's end and before an
// absorber, on paths that take the "**/" as nothing, as one component or as
// many, and that end the pieces before the last one in many components.
TEST(PathPattern, SimulatedUnitsWithALongLastPieceMatchAsTheExpressionDoes) {
  std::mt19937 random(20261221);
  const std::vector<std::string> globs = {"*", "a*", "*b", "a*b", "b", "ab", "t*a"};
  const std::vector<std::string> literals = {"a", "ab", "ta"};
  const std::vector<std::string> parts = {"a", "b", "ab", "ba", "abb", "ta"};
  for (int round = 0; round < 800; ++round) {
    const bool literal = round % 4 == 0;
    std::string text = pick(random, {"", "**/", "x/**/", "*"});
    const size_t glued = 7 + random() % 3;
    for (size_t i = 0; i < glued; ++i) text += std::string(1, "xyzuvwt"[i % 7]) + "**/";
    const size_t places = internal::maskedPlaces + random() % 48;
    text += pick(random, globs) + "/";
    for (size_t i = 1; i < places; ++i) text += pick(random, literal ? literals : globs) + "/";
    text += pick(random, {"*c", "a", "*"});
    text += pick(random, {"", "/**", "**", "/*"});
    Pattern p;
    if (!errors::MessageOf([&] { p = Compile(text, "p"); }).empty()) continue;
    const auto re = referenceOf(text);
    for (int i = 0; i < 10; ++i) {
      std::string path;
      if (i % 3 == 0) {
        path = pathNear(random, text);
      } else {
        for (size_t c = 0; c < glued; ++c) {
          path += "xyzuvwt"[c % 7];
          if (random() % 3 == 0) path += componentPath(random, parts, random() % 3) + "/";
        }
        if (i % 3 == 2) path += "/" + componentPath(random, {"t", "at", "ta", "tab", "a"}, random() % 8) + "/";
        path += componentPath(random, literal ? literals : parts, places / 2 + random() % (2 * places)) + "/";
        path += pick(random, {"c", "ac", "a", "b/c", ""});
      }
      ASSERT_EQ(p.MatchAdmitted(path), RE2::PartialMatch(path, *re)) << text << " ~ " << path;
    }
  }
}

// A last piece laid apart starts where the expression lets it, and nowhere
// else: its first glob must take the component before the rest, whole or
// from where the pieces before it end in it (once, at the one place a
// literal first glob leaves, or at the first of many ends where a glob with
// a "*" has its first chunk), on paths long enough to lay the piece apart.
TEST(PathPattern, LaidApartPiecesStartWhereTheExpressionLetsThem) {
  struct Case {
    std::string pattern, path;
    bool match;
  };
  const std::vector<Case> cases = {
      // The rest starts after "b" only, which the first glob "a*" does not
      // take, or after "aab", which it does.
      {sevenGlued + "a*/" + repeat("*/", 40) + "*c/**",
       "xyzuvwt/" + repeat("ab/", 50) + "b/" + repeat("ab/", 40) + "c/d", false},
      {sevenGlued + "a*/" + repeat("*/", 40) + "*c/**",
       "xyzuvwt/" + repeat("ab/", 50) + "aab/" + repeat("ab/", 40) + "c/d", true},
      // The same before a literal rest.
      {sevenGlued + "a*/" + repeat("ab/", 40) + "c/**",
       "xyzuvwt/" + repeat("ab/", 50) + "b/" + repeat("ab/", 40) + "c/d", false},
      {sevenGlued + "a*/" + repeat("ab/", 40) + "c/**",
       "xyzuvwt/" + repeat("ab/", 50) + "aab/" + repeat("ab/", 40) + "c/d", true},
      // "ba" after the "t" that ends the pieces before it, not the whole "tba".
      {sevenGlued + "ba/" + repeat("*/", 40) + "*c/**", "xyzuvwt/" + repeat("tba/", 50) + "c/d", true},
      {sevenGlued + "ba/" + repeat("*/", 40) + "*c/**", "xyzuvwt/" + repeat("tba/", 50) + "c", false},
      {sevenGlued + "ba/" + repeat("tba/", 40) + "c/**", "xyzuvwt/" + repeat("tba/", 90) + "c/d", true},
      {sevenGlued + "ba/" + repeat("tba/", 40) + "c/**", "xyzuvwt/" + repeat("tba/", 90) + "c", false},
      // The rest after the component where the pieces before it end, with
      // as many slashes left as it has.
      {sevenGlued + repeat("*/", 40) + "*c/**", "xyzuvwt/" + repeat("ab/", 39) + "c/d", true},
      // "*t" takes the component "t" where those pieces end only as a whole,
      // not from their end, so the rest may not start after it.
      {sevenGlued + "*t/" + repeat("*/", 39) + "*c/**",
       "xyzuvw/t/" + repeat("at/", 39) + "c/" + repeat("at/", 60) + "e", false},
      {sevenGlued + "*t/" + repeat("*/", 39) + "*c/**",
       "xyzuvw/t/at/" + repeat("at/", 39) + "c/" + repeat("at/", 60) + "e", true},
      // "a*x" from the second of the ends after "*t" in "tbtax".
      {"x**/y**/z**/u**/v**/w**/*t**/a*x/" + repeat("*/", 40) + "*c/**", "xyzuvwt/" + repeat("tbtax/", 50) + "c/d",
       true},
      {"x**/y**/z**/u**/v**/w**/*t**/a*x/" + repeat("*/", 40) + "*c/**", "xyzuvwt/" + repeat("tbtaxb/", 50) + "c/d",
       false},
  };
  for (const Case& c : cases) {
    const Pattern p = Compile(c.pattern, "p");
    EXPECT_EQ(p.MatchAdmitted(c.path), c.match) << c.pattern << " ~ " << c.path;
    EXPECT_EQ(RE2::PartialMatch(c.path, *referenceOf(c.pattern)), c.match) << c.pattern << " ~ " << c.path;
  }
}

// A component glob is first fitted to its place by its length and its end
// chunks, and one with inner chunks is searched only after the next component
// fits: chunks at a component's very start and end, chunks longer than the
// component, empty components, and units that fail at the component after a
// starred one, on components of 0 to 20 bytes, each compared with the
// expression.
TEST(PathPattern, ComponentsFittedByTheirEndsMatchAsTheExpressionDoes) {
  struct Case {
    std::string pattern, path;
  };
  const Case cases[] = {
      {"**/*abcdefgh", "x/yyyyyyyabcdefgh"},
      {"**/*abcdefgh", "x/yyyyyyyabcdefg"},
      {"**/abcdefgh*", "abcdefghi/x"},
      {"**/abcdefghi*", "x/abcdefgh"},
      {"a/*/b", "a//b"},
      {"a/*x*/b", "a//b"},
      {"**/z/*", "0123456789abcdef/z/q"},
      {"*/z/**", "0123456/z/q"},
      {"**/q*r*s/z/**", "src/qqqqqqqqrrrrrrrrs/1/z/2"},
      {"**/q*r*s/z/**", "src/qqqqqqqqrrrrrrrr/1/z/2"},
      {"**/abcdefghijklmnopq/**", "x/abcdefghijklmnop/y"},
      {"**b/c", "aaaaaaaaaaaaaaaaaaab/c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Compile(c.pattern, "p").MatchAdmitted(c.path), RE2::PartialMatch(c.path, *referenceOf(c.pattern)))
        << c.pattern << " ~ " << c.path;
  }
  std::mt19937 random(20261220);
  auto letters = [&](size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += "abx"[random() % 3];
    return out;
  };
  const std::vector<std::string> joins = {"*", "**", "/", "**/", "/*/", "*/"};
  for (int round = 0; round < 3000; ++round) {
    std::string text = random() % 2 ? "**/" : "";
    for (size_t i = 0, n = 1 + random() % 4; i < n; ++i) {
      if (i > 0) text += pick(random, joins);
      text += letters(1 + random() % 10);
    }
    if (random() % 2) text += pick(random, {"/**", "*", "/*"});
    Pattern p;
    if (!errors::MessageOf([&] { p = Compile(text, "p"); }).empty()) continue;
    const auto re = text.find('*') == std::string::npos ? nullptr : referenceOf(text);
    for (int i = 0; i < 20; ++i) {
      std::string path = random() % 2 ? pathNear(random, text) : "";
      for (size_t c = 0, n = random() % 4; c < n; ++c) path += (path.empty() ? "" : "/") + letters(random() % 21);
      ASSERT_EQ(p.MatchAdmitted(path), referenceMatch(p, re.get(), path)) << text << " ~ " << path;
    }
  }
}

// The work a match counts, which bounds what any input can cost.
uint64_t workOf(const std::function<void()>& run) {
  const uint64_t before = WorkDone();
  run();
  return WorkDone() - before;
}

// Inputs built against the matcher's earlier steps, each of which cost the
// pattern times the path: their work now grows with the input, measured at
// two sizes.
TEST(PathPattern, CraftedUnitsCostLinearWork) {
  struct Shape {
    const char* name;
    std::function<std::pair<std::string, std::string>(size_t)> make;  // pattern, path
    uint64_t unitsPerN = 80;                                          // the most work at the larger size, per unit of N
  };
  const Shape shapes[] = {
      {"a glued absorber before a long literal",
       [&](size_t n) { return std::make_pair("q**/" + std::string(n, 'c'), "q/c" + repeat("/d", n)); }},
      {"many slashes after an absorber",
       [&](size_t n) { return std::make_pair("**/" + repeat("a/", n) + "b/**", repeat("a/", 2 * n) + "c/b"); }},
      {"many slashes after .*",
       [&](size_t n) { return std::make_pair("**a/" + repeat("a/", n) + "b/**", repeat("a/", 2 * n) + "c/b"); }},
      {"starred chunks after a glued absorber",
       [&](size_t n) { return std::make_pair("x**/" + repeat("*b", n) + "c", "x/" + std::string(n - 1, 'b') + "c"); }},
      {"chunks ending in a star after a glued absorber",
       [&](size_t n) { return std::make_pair("a**/" + repeat("b*", n) + "c", "a/" + std::string(2 * n, 'b')); }},
      {"a chain of glued absorbers",
       [&](size_t n) { return std::make_pair(repeat("a**/", n) + "b", repeat("a/", 2 * n) + "cb"); }},
      {"slashes after a glued absorber",
       [&](size_t n) { return std::make_pair("x**/" + repeat("a/", n) + "b", "x/" + repeat("a/", 2 * n) + "c"); }},
      {"starred chunks after two glued absorbers",
       [&](size_t n) {
         return std::make_pair("x**/y**/" + repeat("*b", n) + "c", "xy" + std::string(n - 1, 'b') + "c");
       }},
      {"starred chunks after two glued absorbers and a slash",
       [&](size_t n) {
         return std::make_pair("x**/y**/" + repeat("*b", n) + "c", "x/y" + std::string(n - 1, 'b') + "c");
       }},
      {"starred chunks after seven glued absorbers",
       [&](size_t n) {
         return std::make_pair("t**/u**/v**/w**/x**/y**/z**/" + repeat("*b", n) + "c",
                               "tuvwxyz" + std::string(n - 1, 'b') + "c");
       }},
      {"a glued absorber before each starred chunk",
       [&](size_t n) { return std::make_pair("t" + repeat("**/*b", n) + "c", "t" + std::string(n - 1, 'b') + "c"); }},
      {"a last piece of starred components after seven glued absorbers",
       [&](size_t n) {
         return std::make_pair(sevenGlued + repeat("*/", n) + "*c", "xyzuvwt" + repeat("a/", n - 1) + "c");
       },
       120},
      {"the same against more slashes than the piece has",
       [&](size_t n) {
         return std::make_pair(sevenGlued + repeat("*/", n) + "*c", "xyzuvwt" + repeat("a/", n + 8) + "cd");
       },
       120},
      {"the same piece before an absorber, laid apart",
       [&](size_t n) {
         return std::make_pair(sevenGlued + repeat("*/", n) + "*c/**", "xyzuvwt" + repeat("a/", 2 * n) + "c");
       },
       800},
      {"the same with the pieces before it ending in each component",
       [&](size_t n) {
         return std::make_pair(sevenGlued + repeat("*/", n) + "*c/**", "xyzuvw/" + repeat("t/", 2 * n) + "c");
       },
       800},
      {"the same after a first glob without a leading star",
       [&](size_t n) {
         return std::make_pair(sevenGlued + "a*/" + repeat("*/", n) + "*c/**", "xyzuvw/" + repeat("ta/", 2 * n) + "c");
       },
       800},
      {"a literal piece laid apart after each end of the pieces before it",
       [&](size_t n) {
         return std::make_pair(sevenGlued + "ba/" + repeat("tba/", n) + "c/**",
                               "xyzuvwt/" + repeat("tba/", 2 * n) + "c");
       },
       800},
      {"starred chunks between glued absorbers after an absorber",
       [&](size_t n) {
         return std::make_pair("**/x**/" + repeat("*b", n) + "**/c", "x/" + std::string(n - 1, 'b') + "/c");
       }},
  };
  for (const Shape& shape : shapes) {
    uint64_t work[2];
    for (size_t k = 0; k < 2; ++k) {
      const auto [text, path] = shape.make(size_t(2000) << k);
      const Pattern p = Compile(text, "p");
      work[k] = workOf([&] { EXPECT_FALSE(p.MatchAdmitted(path)) << shape.name; });
    }
    EXPECT_LT(work[1], work[0] * 5 / 2) << shape.name << ": " << work[0] << " then " << work[1];
    EXPECT_LT(work[1], shape.unitsPerN * 4000) << shape.name;
  }
}

// Components of a text that a component before them had share its chunk
// records, so that a long run of a few globs keeps a record per component;
// components of other texts, those in one slot of the table that remembers
// them included, keep their own and match as their text says.
TEST(PathPattern, RepeatedComponentsShareTheirRecords) {
  std::string repeated, distinct;
  for (size_t i = 0; i < 2000; ++i) {
    repeated += "a*/*/";
    distinct += "a*" + std::to_string(i) + "/*/";
  }
  auto bytesOf = [](const std::string& glob) {
    return internal::Compiled(internal::Program::Of(glob)->Block()).BlockBytes();
  };
  EXPECT_LT(bytesOf("**/" + repeated + "b"), 5 * repeated.size());
  EXPECT_GT(bytesOf("**/" + distinct + "b"), 5 * repeated.size());
  const Pattern p = Compile("**/" + distinct + "b", "p");
  std::string path;
  for (size_t i = 0; i < 2000; ++i) path += "a" + std::to_string(i) + "/x/";
  EXPECT_TRUE(p.MatchAdmitted(path + "b"));
  path.replace(path.find("/a1999/"), 7, "/a1998/");
  EXPECT_FALSE(p.MatchAdmitted(path + "b"));
}

// A glob of at most 128 bytes without glued "**/" is built in one walk into
// scratch that its length bounds, any other in two passes: globs of the
// shapes that fill each list (units; chunks in one component and in distinct
// ones; components; inner components), and glued ones, at and around that
// length match as the expression does.
TEST(PathPattern, GlobsAroundTheOneWalkLengthMatchAsTheExpressionDoes) {
  auto same = [](std::string piece) { return [piece](size_t) { return piece; }; };
  const std::function<std::string(size_t)> pieces[] = {
      same("a**"),
      same("a*"),
      [](size_t i) { return "*" + std::to_string(i) + "/"; },
      [](size_t i) { return i == 0 ? std::string("**/") : std::to_string(i) + "/"; },
      same("*/"),
      same("x**/a"),
      same("a**/*/"),
      same("*b**/*"),
  };
  std::mt19937 random(20261231);
  for (const auto& piece : pieces) {
    std::string run;
    for (size_t i = 0; run.size() < 140; ++i) run += piece(i);
    // Ended by a last unit of its own, the run keeps the tables of an inner
    // scan.
    for (size_t size = 120; size <= 136; ++size) {
      for (const std::string_view end : {"b", "**b"}) {
        const std::string glob = run.substr(0, size - end.size()) + std::string(end);
        Pattern p;
        if (!errors::MessageOf([&] { p = Compile(glob, "p"); }).empty()) continue;
        const auto re = referenceOf(glob);
        for (int i = 0; i < 20; ++i) {
          const std::string path = pathNear(random, glob);
          ASSERT_EQ(p.MatchAdmitted(path), RE2::PartialMatch(path, *re)) << glob << " ~ " << path;
        }
      }
    }
  }
}

// The search for a byte reads the text a word of 8 bytes at a time, the last
// word laid over the bytes before it: from every start, in texts of every
// length around a word's, it finds the first such byte, beside bytes that
// differ from it by one bit (a carry between a word's bytes would take them
// for it).
TEST(PathPattern, ByteAfterFindsTheFirstByteFromEachStart) {
  std::mt19937 random(20261232);
  const char others[] = {'.', '?', '\xaf', '\0', '\xff', '\x30'};
  for (size_t size = 0; size <= 40; ++size) {
    for (int round = 0; round < 40; ++round) {
      std::string text(size, '.');
      for (char& c : text) c = others[random() % std::size(others)];
      for (size_t k = round % 3; k-- > 0 && size > 0;) text[random() % size] = '/';
      for (size_t from = 0; from <= size + 1; ++from) {
        size_t expected = from;
        while (expected < size && text[expected] != '/') ++expected;
        ASSERT_EQ(internal::ByteAfter(text, from, '/'), std::min(expected, size)) << size << " " << from;
      }
    }
  }
}

// A glob's last unit is never placed by the scan of its inner components (it
// is counted from the path's end), so neither it nor the runs of its glued
// pieces keep the scan's tables: a literal glued to a long run of short
// components kept 12 bytes of them a component in each of two runs.
TEST(PathPattern, ALastUnitKeepsNoTablesItNeverScans) {
  const std::string run = repeat("a/", 20000);
  const Pattern last = Compile("x**a**/" + run + "b", "p");
  const Pattern inner = Compile("x**a**/" + run + "b/**", "p");
  auto bytesOf = [](const Pattern& p) {
    return internal::Compiled(internal::Program::Of(p.String())->Block()).BlockBytes();
  };
  EXPECT_LT(bytesOf(last) + 10 * run.size(), bytesOf(inner));
  EXPECT_TRUE(last.MatchAdmitted("xa/" + run + "b"));
  EXPECT_TRUE(last.MatchAdmitted("xyza/q/" + run + "b"));
  EXPECT_FALSE(last.MatchAdmitted("xa/" + run.substr(2) + "c"));
}

// A run of a grouped unit whose pieces but the last hold no slash keeps the
// record of the component they join in alone and shares the last piece's own
// records after it: "x**a**/" + "a/" x n + "b" held its run of components
// once more, and its text again, some 10 bytes a glob byte. The runs that
// share match as the expression does, laid from the path's end, from each
// component start and by live starts, as do the runs beside them that keep
// inner scan tables of their own and so do not share.
TEST(PathPattern, RunsOfGluedPiecesShareTheLastPiecesRecords) {
  const std::string run = repeat("a/", 20000);
  const Pattern p = Compile("x**a**/" + run + "b", "p");
  EXPECT_LT(internal::Compiled(internal::Program::Of(p.String())->Block()).BlockBytes(), 6 * run.size());
  EXPECT_TRUE(p.MatchAdmitted("xa/" + run + "b"));
  EXPECT_TRUE(p.MatchAdmitted("xyaa/" + run.substr(2) + "b"));
  EXPECT_FALSE(p.MatchAdmitted("xyaa/" + run.substr(4) + "b"));

  const std::string globs[] = {
      "x**a**/" + repeat("a/", 40) + "b",
      "x**a**/" + repeat("a*/", 40) + "b/**",
      "x/**/a**/" + repeat("a/", 40) + "b/**",
      "**/a**/" + repeat("*a/", 40) + "c/**",
      "a**b**/a/*/b",
      "**a**b**/a/*/b/**",
      "**/a*b**/a/b/*",
      "x**a**/b**/" + repeat("a/", 36) + "*/c",
      "a**/b*/" + repeat("a/", 3) + "**c**/a/b/c",
      "*a**/**b**/a/" + repeat("a*/", 33) + "b**",
  };
  std::mt19937 random(20261233);
  for (const std::string& glob : globs) {
    const Pattern q = Compile(glob, "p");
    const auto re = referenceOf(glob);
    for (int i = 0; i < 300; ++i) {
      std::string path = pathNear(random, glob);
      if (i % 3 == 0) path = pick(random, {"x", "xa", "xya", "ab", "x/a", "a/b"}) + path;
      ASSERT_EQ(q.MatchAdmitted(path), RE2::PartialMatch(path, *re)) << glob << " ~ " << path;
    }
  }
}

// A long run of starred components after an absorber was tried from each
// component of the path, a test for each place alive: 4000 places on 8000
// components counted near a billion units. Laid by a set of live starts, it
// costs a few steps a component where the classes of its places take the
// component or fail at a few runs of places (some 1.3 million units here),
// and a test a component for each class (10 million with a tenth of the
// places in 40 small classes).
TEST(PathPattern, LongStarredRunsAreNotTriedFromEachComponent) {
  const size_t n = 4000;
  std::string mixed;  // a run of "a*" with every tenth place one of 40 small classes
  for (size_t i = 0; i < n; ++i) mixed += (i % 10 == 0 ? "a*" + std::string(1 + i / 10 % 40, 'a') : "a*") + "/";
  const std::pair<std::string, std::string> shapes[] = {
      {"x/**/" + repeat("a*/", n) + "b/**", "x/" + repeat("a/", 2 * n) + "c/b"},
      {"**a*/" + repeat("*/", n) + "*c/**/d", "xc/" + repeat("ab/", 2 * n) + "d"},
      {"x/**/" + mixed + "b/**", "x/" + repeat(std::string(41, 'a') + "/", 2 * n) + "c/b"},
  };
  for (const auto& [text, path] : shapes) {
    const Pattern p = Compile(text, "p");
    const uint64_t work = workOf([&] { EXPECT_FALSE(p.MatchAdmitted(path)) << text.substr(0, 40); });
    EXPECT_LT(work, uint64_t(5000) * n) << text.substr(0, 40);
  }
  // One start alive across 300,000 places of distinct globs, found far from
  // the newest starts: it matches where the path goes on after the places,
  // and fails where it does not.
  std::string distinct = "x/**/", walk = "x/";
  for (size_t i = 0; i < 300000; ++i) {
    distinct += "c" + std::to_string(i) + "*/";
    walk += "c" + std::to_string(i) + "/";
  }
  const Pattern p = Compile(distinct + "b/**", "p");
  EXPECT_TRUE(p.MatchAdmitted(walk + "b/z"));
  EXPECT_FALSE(p.MatchAdmitted(walk + "c/b"));
  std::string broken = walk;
  broken[broken.find("/c150000/") + 1] = 'd';
  EXPECT_FALSE(p.MatchAdmitted(broken + "b/z"));
}

// Past the limit every match throws one error, whether through a pattern or a set.
// The inner chunk "ab" is searched for byte by byte along the run of "a".
TEST(PathPattern, WorkPastTheLimitIsRefused) {
  const Pattern p = Compile("**/a*ab*b/*", "p");
  const PatternSet set(CompileAll({"**/a*ab*b/*", "docs/**"}, "p"));
  const std::string path = "x/" + std::string(100, 'a') + "bb/c";
  SetWorkDoneForTesting(WorkLimit - 2000);
  EXPECT_TRUE(p.MatchAdmitted(path));
  EXPECT_EQ(errors::MessageOf([&] { (void)p.MatchAdmitted("x/" + std::string(5000, 'a') + "bb/c"); }),
            "path pattern matching exceeds its work limit");
  EXPECT_EQ(errors::MessageOf([&] { (void)set.FirstMatch(path); }), "path pattern matching exceeds its work limit");
  EXPECT_EQ(errors::MessageOf([&] { (void)set.MatchedByAny({path}); }), "path pattern matching exceeds its work limit");
  SetWorkDoneForTesting(0);
  EXPECT_EQ(set.FirstMatch(path), 0u);
}

// Compiling is counted and refused at the next charge (a compile error is
// the pattern's own); filing a set is counted as it goes and refused there.
TEST(PathPattern, CompilingIsRefusedAtTheNextChargeAndFilingPartWay) {
  auto compileWork = [](const std::string& text) { return workOf([&] { (void)Compile(text, "p"); }); };
  EXPECT_GT(compileWork("**/" + repeat("*/", 20000) + "b"), 10 * compileWork("**/" + repeat("*/", 1000) + "b"));
  std::vector<std::string> texts;
  for (size_t i = 0; i < 2000; ++i) texts.push_back("src/**/k" + std::to_string(i) + "*.py");
  SetWorkDoneForTesting(WorkLimit - 10);
  const std::vector<Pattern> patterns = CompileAll(texts, "p");
  EXPECT_GT(WorkDone(), WorkLimit);
  EXPECT_EQ(errors::MessageOf([&] { const PatternSet set(patterns); }), "path pattern matching exceeds its work limit");
  // A literal run of many components is refused while it is filed too.
  SetWorkDoneForTesting(WorkLimit - 10);
  const std::vector<Pattern> literal = {Compile("xqa/" + repeat("a/", 1 << 22) + "b", "p")};
  EXPECT_EQ(errors::MessageOf([&] { const PatternSet set(literal); }), "path pattern matching exceeds its work limit");
  SetWorkDoneForTesting(0);
  EXPECT_EQ(PatternSet(patterns).FirstMatch("src/a/k7.py"), 7u);
}

// The calls the header says may refuse at the work limit do, and only they:
// with the count at the limit, compiling goes on, and building a set (of
// enough texts to settle its charges) and each match call throw.
TEST(PathPattern, OnlyBuildingASetAndMatchingRefuseAtTheLimit) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < 2000; ++i) texts.push_back("src/**/k" + std::to_string(i) + "*.py");
  const std::vector<Pattern> patterns = CompileAll(texts, "p");
  const PatternSet set(patterns);
  const Pattern& glob = patterns[7];
  const std::string path = "src/a/k7.py";
  struct Case {
    const char* call;
    bool refused;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"Compile", false, [] { (void)Compile("**/" + repeat("*/", 1000) + "b", "p"); }},
      {"CompileAll", false, [&] { (void)CompileAll(texts, "p"); }},
      {"CompileAllAdmitted", false, [&] { (void)CompileAllAdmitted(texts); }},
      {"Validate", false, [] { Validate("docs/*.md", "p"); }},
      {"PatternSet", true, [&] { const PatternSet built(patterns); }},
      {"MatchAdmitted", true, [&] { (void)glob.MatchAdmitted(path); }},
      {"Pattern::Match", true, [&] { (void)glob.Match(path); }},
      {"Match", true, [&] { (void)Match("src/**/*.py", path); }},
      {"MatchAny", true,
       [&] {
         (void)MatchAny({"docs/**", "src/**/*.py"}, path);
       }},
      {"FirstMatch", true, [&] { (void)set.FirstMatch(path); }},
      {"AllMatches", true,
       [&] {
         std::vector<size_t> out;
         set.AllMatches(path, out);
       }},
      {"MatchedByAny", true, [&] { (void)set.MatchedByAny({path}); }},
  };
  for (const Case& c : cases) {
    SetWorkDoneForTesting(WorkLimit);
    EXPECT_EQ(errors::MessageOf(c.run), c.refused ? "path pattern matching exceeds its work limit" : "") << c.call;
  }
  SetWorkDoneForTesting(0);
  EXPECT_EQ(set.FirstMatch(path), 7u);
}

// Compares every answer of the set over `texts` on `paths` with the expression
// of each pattern tried in turn.
void expectSetAnswersAsTheLoop(const std::vector<std::string>& texts, const std::vector<std::string>& paths) {
  const size_t n = texts.size();
  const PatternSet set(CompileAll(texts, "p"));
  std::vector<std::unique_ptr<RE2>> refs;
  for (const std::string& t : texts) refs.push_back(t.find('*') == std::string::npos ? nullptr : referenceOf(t));
  std::vector<bool> wantAny(n, false);
  for (const std::string& path : paths) {
    std::vector<size_t> want, got;
    for (size_t i = 0; i < n; ++i) {
      if (referenceMatch(set.at(i), refs[i].get(), path)) want.push_back(i);
    }
    for (size_t i : want) wantAny[i] = true;
    set.AllMatches(path, got);
    ASSERT_EQ(got, want) << path;
    ASSERT_EQ(set.FirstMatch(path), want.empty() ? PatternSet::npos : want[0]) << path;
    ASSERT_EQ(set.MatchesAny(path), !want.empty()) << path;
  }
  ASSERT_EQ(set.MatchedByAny(paths), wantAny);
}

// Sets whose patterns share prefixes, names, extensions and components, so
// that several keys compete; every answer is compared with the loop.
TEST(PatternSet, AnswersAsTheLoopDoes) {
  std::mt19937 random(1217);
  const std::vector<std::string> fixed = {"src", "src/a.md", "**/*.md", "src/**",   "**/b/**", "*",
                                          "*/*", "**",       "a/**/x",  "src/*.md", "**/x.md", "a.md"};
  for (int round = 0; round < 600; ++round) {
    std::vector<std::string> texts;
    const size_t n = 1 + random() % 24;
    for (size_t i = 0; i < n; ++i) texts.push_back(random() % 4 ? randomPattern(random) : pick(random, fixed));
    std::vector<std::string> paths;
    for (int i = 0; i < 30; ++i) paths.push_back(randomPath(random, texts));
    expectSetAnswersAsTheLoop(texts, paths);
  }
  const PatternSet empty;
  EXPECT_EQ(empty.FirstMatch("a"), PatternSet::npos);
  EXPECT_EQ(empty.MatchedByAny({"a"}), std::vector<bool>{});
}

// Patterns without "*" and globs with a literal directory prefix, of short
// components from a few texts, filed in every order: each later text shares
// part of an earlier one's run of components, all of it, or more, so the
// tree's tails are split at each place and reached through each split, and
// each text's walk starts from a node the text before it reached (a tenth
// of the rounds deeper than the nodes remembered).
TEST(PatternSet, LiteralRunsSplitWhereTheyPartAnswerAsTheLoopDoes) {
  std::mt19937 random(1219);
  const std::vector<std::string> parts = {"a", "b", "ab", "a.md"};
  auto run = [&](size_t most) {
    std::string out;
    for (size_t c = 0, n = 1 + random() % most; c < n; ++c) out += (c > 0 ? "/" : "") + pick(random, parts);
    return out;
  };
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> texts;
    for (size_t i = 0, n = 1 + random() % 10; i < n; ++i) {
      std::string text = run(round % 10 == 0 ? 40 : 6);
      if (random() % 3 == 0) text += random() % 2 ? "/*.md" : "/**/b";
      texts.push_back(text);
    }
    std::vector<std::string> paths;
    for (int i = 0; i < 30; ++i) paths.push_back(random() % 2 ? run(8) : pick(random, texts) + "/" + run(2));
    for (const std::string& text : texts) paths.push_back(text);
    expectSetAnswersAsTheLoop(texts, paths);
  }
}

// The same over hundreds of parents, each with children of every length
// about the point where a component is hashed on its own (long ones differing
// only at their ends), so that the tree's table of children grows many
// times and one component sits under many parents.
TEST(PatternSet, LongComponentsUnderManyParentsAnswerAsTheLoopDoes) {
  std::mt19937 random(1220);
  std::vector<std::string> parts = {"a", "src"};
  for (size_t size : {55, 56, 57, 64, 300}) {
    parts.push_back(std::string(size, 'c'));
    parts.push_back(std::string(size - 1, 'c') + "d");
  }
  std::vector<std::string> texts;
  for (size_t i = 0; i < 300; ++i) {
    std::string text = "p" + std::to_string(i % 150);
    for (size_t c = 0, n = 1 + random() % 3; c < n; ++c) text += "/" + pick(random, parts);
    if (random() % 3 == 0) text += random() % 2 ? "/*.md" : "/**";
    texts.push_back(text);
  }
  std::vector<std::string> paths;
  for (size_t i = 0; i < 400; ++i) {
    std::string path = pick(random, texts);
    if (const size_t star = path.find('*'); star != std::string::npos) path = path.substr(0, star) + "x.md";
    switch (random() % 4) {
      case 0:
        path += "/" + pick(random, parts);
        break;
      case 1:
        path = path.substr(0, path.rfind('/'));
        break;
      case 2:
        path.back() = path.back() == 'c' ? 'd' : 'c';
        break;
      default:
        break;
    }
    paths.push_back(path);
  }
  expectSetAnswersAsTheLoop(texts, paths);
  // The tree keeps views of the pattern texts: a copy of a set answers the
  // same once the set and the patterns it was built from are gone.
  std::optional<PatternSet> copy;
  {
    const PatternSet set(CompileAll(texts, "p"));
    copy = set;
  }
  const PatternSet fresh(CompileAll(texts, "p"));
  for (const std::string& path : paths) ASSERT_EQ(copy->FirstMatch(path), fresh.FirstMatch(path)) << path;
}

// Every admitted glob of only "*" and "/" up to `longest` bytes.
std::vector<std::string> literalFreePatterns(size_t longest) {
  std::vector<std::string> out;
  for (size_t size = 1; size <= longest; ++size) {
    for (size_t bits = 0; bits < (size_t(1) << size); ++bits) {
      std::string text;
      for (size_t i = 0; i < size; ++i) text += (bits >> i) & 1 ? '/' : '*';
      if (errors::MessageOf([&] { admit::SafeRepoRelativePath(text, "p"); }).empty()) out.push_back(text);
    }
  }
  return out;
}

// Paths of one byte ("aaa/a/aa"), some with an empty component, some empty.
std::string runPath(std::mt19937& random, size_t components) {
  std::string out;
  for (size_t c = 0; c < components; ++c) {
    if (c > 0) out += '/';
    out += std::string(random() % 5 == 0 ? 0 : 1 + random() % 4, "ab"[random() % 8 == 0]);
  }
  return out;
}

// MatchedByAny gathers the buckets of a batch of paths before it tests them:
// matches on either side of a batch's end, a path holding a newline (tried
// against every pattern) between batches, and repeated texts give the loop's
// answers.
TEST(PatternSet, ManyPathsAnswerAsTheLoopAcrossBatches) {
  const std::vector<std::string> texts = {"**/x*y", "a/**", "**/b.md", "q/*/z", "**/x*y", "a/**", "**/c.md", "s*/t"};
  std::vector<std::string> paths;
  for (int i = 0; i < 9000; ++i) paths.push_back("d" + std::to_string(i) + "/f");
  paths[4095] = "k/x1y";
  paths[4096] = "a/b";
  paths[5000] = "n\nq/b.md";
  paths[8999] = "q/r/z";
  expectSetAnswersAsTheLoop(texts, paths);
}

// Patterns with no key but a run of bytes ("*aa*", "**/*x1*/**", "a**/b"),
// patterns of only "*" and "/", and repeated texts, against paths of runs of
// one byte: the shapes the substring keys and the slash counts answer.
TEST(PatternSet, SubstringAndSlashCountShapesAnswerAsTheLoopDoes) {
  std::mt19937 random(1218);
  const std::vector<std::string> literalFree = literalFreePatterns(7);
  const std::vector<std::string> literals = {"a", "aa", "aaa", "aaaa", "b", "ab", "ba", "x1", "x12", "a/a"};
  const std::vector<std::string> wildcards = {"*", "**", "**/", "/", "/**/", "*/"};
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> texts;
    const size_t n = 1 + random() % 40;
    while (texts.size() < n) {
      std::string text;
      switch (random() % 4) {
        case 0:
          text = pick(random, literalFree);
          break;
        case 1:
          text = texts.empty() ? "**" : pick(random, texts);
          break;
        default:
          for (size_t i = 0, parts = 1 + random() % 5; i < parts; ++i) {
            text += pick(random, random() % 2 ? wildcards : literals);
          }
          break;
      }
      if (errors::MessageOf([&] { admit::SafeRepoRelativePath(text, "p"); }).empty()) texts.push_back(text);
    }
    std::vector<std::string> paths;
    for (int i = 0; i < 30; ++i) {
      paths.push_back(random() % 3 ? runPath(random, 1 + random() % 8) : randomPath(random, texts));
    }
    expectSetAnswersAsTheLoop(texts, paths);
  }
  // Every literal-free glob at once, on every slash count up to past the
  // longest glob's; empty components change nothing for them.
  std::vector<std::string> paths = {"", "/", "a//a", "/a", "a/", "a/\n"};
  for (size_t slashes = 0; slashes < 10; ++slashes) {
    for (int i = 0; i < 3; ++i) paths.push_back(runPath(random, slashes + 1));
  }
  expectSetAnswersAsTheLoop(literalFree, paths);
}

// Keys that are all suffixes of one another ("a", "aa", ...) against a long
// run of that byte: each key is found once, not once per position.
TEST(PatternSet, NestedSubstringKeysOnARunOfOneByte) {
  std::vector<std::string> texts;
  for (size_t i = 1; i <= 2000; ++i) texts.push_back("*" + std::string(i, 'a') + "*");
  const PatternSet set(CompileAll(texts, "p"));
  const std::string run(1000, 'a');
  std::vector<size_t> got;
  set.AllMatches(run, got);
  ASSERT_EQ(got.size(), 1000u);
  EXPECT_EQ(got.back(), 999u);
  EXPECT_EQ(set.FirstMatch(run + "/b"), PatternSet::npos);
  const std::vector<bool> any = set.MatchedByAny({run, std::string(1500, 'a')});
  EXPECT_TRUE(any[1499]);
  EXPECT_FALSE(any[1500]);
}

std::string repeated(std::string_view text, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += text;
  return out;
}

std::string kindName(internal::KeyKind kind) {
  switch (kind) {
    case internal::KeyKind::prefix:
      return "prefix";
    case internal::KeyKind::name:
      return "name";
    case internal::KeyKind::extension:
      return "extension";
    case internal::KeyKind::suffix:
      return "suffix";
    case internal::KeyKind::nameRun:
      return "nameRun";
    case internal::KeyKind::component:
      return "component";
    case internal::KeyKind::componentStart:
      return "componentStart";
    case internal::KeyKind::substring:
      return "substring";
    case internal::KeyKind::slashCount:
      return "slashCount";
  }
  return "?";
}

// The keys a glob offers, as "kind:text" ("slashCount:2"), sorted and each
// once: the substring keys, or those of every other kind.
std::vector<std::string> keysOf(std::string_view glob, bool runs) {
  std::vector<std::string> out;
  internal::ForEachKey(glob, [&](const internal::SetKey& key) {
    if ((key.kind == internal::KeyKind::substring) != runs) return;
    out.push_back(kindName(key.kind) + ":" +
                  (key.kind == internal::KeyKind::slashCount ? std::to_string(key.slashes) : std::string(key.text)));
  });
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// A key the set leaves out of its choice as outranked is never the one
// chosen: over sets of globs that share prefixes, components, names and
// suffixes, the best key of each glob (fewest texts, then rank) is the same
// with and without the keys OutrankedKeys tells.
TEST(PatternSet, OutrankedKeysAreNeverTheBest) {
  std::mt19937 random(7602);
  const std::vector<std::string> dirs = {"a", "b", "src", "a/b", "src/a", "x.md"};
  const std::vector<std::string> names = {"x.md", "b", "*.md", "a*", "*b*", "index.ts", "*"};
  auto globOf = [&]() -> std::string {
    switch (random() % 4) {
      case 0:
        return randomPattern(random);
      case 1:
        return pick(random, dirs) + "/" + pick(random, names);
      case 2:
        return pick(random, dirs) + "/**/" + pick(random, names);
      default:
        return "**/" + pick(random, dirs) + "/" + pick(random, names);
    }
  };
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string> globs(5 + random() % 60);
    for (std::string& glob : globs) glob = globOf();
    std::sort(globs.begin(), globs.end());
    globs.erase(std::unique(globs.begin(), globs.end()), globs.end());
    std::map<std::pair<internal::KeyKind, std::string>, size_t> counts;
    auto named = [](const internal::SetKey& key) {
      return std::make_pair(key.kind, std::string(key.text) + "/" + std::to_string(key.slashes));
    };
    for (const std::string& glob : globs) {
      std::set<std::pair<internal::KeyKind, std::string>> offered;
      internal::ForEachKey(glob, [&](const internal::SetKey& key) { offered.insert(named(key)); });
      for (const auto& key : offered) ++counts[key];
    }
    for (const std::string& glob : globs) {
      internal::BestKey all, chosen;
      uint64_t allAt = 0, chosenAt = 0;
      internal::OutrankedKeys outranked;
      internal::ForEachKey(glob, [&](const internal::SetKey& key) {
        const bool left = outranked.Outranked(key);
        if (key.kind == internal::KeyKind::substring) return;
        const size_t count = counts[named(key)];
        const uint64_t rank = internal::RankOf(key, allAt++);
        if (all.BeatenBy(count, rank)) all = {key, count, rank};
        if (left) return;
        const uint64_t chosenRank = internal::RankOf(key, chosenAt++);
        if (chosen.BeatenBy(count, chosenRank)) chosen = {key, count, chosenRank};
      });
      EXPECT_EQ(named(chosen.key), named(all.key)) << glob;
      EXPECT_EQ(chosen.offers, all.offers) << glob;
    }
  }
}

// Every kind of key, each from the glob shapes that offer it: a set files a
// glob under one of these, so each must be held by every path the glob
// matches.
TEST(PatternSet, KeysEachKindOfGlobOffers) {
  struct Case {
    std::string glob;
    std::vector<std::string> keys, runs;
  };
  const Case cases[] = {
      {"docs/*.md",
       {"component:docs", "extension:.md", "nameRun:.md", "prefix:docs", "slashCount:1", "suffix:.md"},
       {"substring:.md", "substring:docs/"}},
      {"**/README.md",
       {"component:README.md", "extension:.md", "name:README.md", "nameRun:README.md", "suffix:README.md"},
       {"substring:README.md"}},
      {"src/**/test_*.py",
       {"component:src", "componentStart:test_", "extension:.py", "nameRun:.py", "nameRun:test_", "prefix:src",
        "suffix:.py"},
       {"substring:.py", "substring:src/", "substring:test_"}},
      {"*/x", {"component:x", "name:x", "nameRun:x", "slashCount:1", "suffix:/x"}, {"substring:/x"}},
      // The last component after a "*" and a repeated literal: one key each.
      {"a/b/*c*c*",
       {"component:a", "component:b", "nameRun:c", "prefix:a/b", "slashCount:2"},
       {"substring:a/b/", "substring:c"}},
      // After ".*" no literal starts a component, and nothing after it can
      // match "/".
      {"**k1**qq", {"nameRun:qq", "suffix:qq"}, {"substring:k1", "substring:qq"}},
      // A glued "**/" can take nothing: "a**/b*" matches "abc", so "b" starts
      // no component, but it lies in the last one.
      {"a**/b*", {"componentStart:a", "nameRun:b"}, {"substring:a", "substring:b"}},
      {"src/**/abc*de*",
       {"component:src", "componentStart:abc", "nameRun:abc", "nameRun:de", "prefix:src"},
       {"substring:abc", "substring:de", "substring:src/"}},
      {"*/a*/**", {"componentStart:a"}, {"substring:/a"}},
      {"**/b/**", {"component:b"}, {"substring:b/"}},
      {"*a*/*", {"slashCount:1"}, {"substring:a"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keysOf(c.glob, false), c.keys) << c.glob;
    EXPECT_EQ(keysOf(c.glob, true), c.runs) << c.glob;
  }
  // A glob of many components offers every one of them, not the longest few.
  std::string deep = "**";
  for (size_t i = 0; i < 40; ++i) deep += "/s" + std::to_string(i);
  const std::vector<std::string> keys = keysOf(deep + "/*", false);
  EXPECT_EQ(std::count_if(keys.begin(), keys.end(), [](const std::string& k) { return k.starts_with("component:"); }),
            40);
}

// The adversarial set shapes at sizes the loop answers quickly: size n gives
// (patterns, paths). Each keeps a key that every path holds, many times over or
// beside a glob's own one.
struct SetShape {
  const char* name;
  bool pathsMatch;  // so that AllMatches costs the matches it reports
  std::function<std::pair<std::vector<std::string>, std::vector<std::string>>(size_t)> make;
};

const std::vector<SetShape>& setShapes() {
  static const std::vector<SetShape> shapes = {
      // Globs keyed by one component that each path holds n times.
      {"a component repeated in the path", true,
       [](size_t n) {
         std::vector<std::string> texts, paths;
         for (size_t i = 1; i <= n; ++i) texts.push_back(repeated("*/", i) + "**/a/**");
         for (size_t j = 0; j < n / 4; ++j) paths.push_back(repeated("a/", n) + "z" + std::to_string(j));
         return std::make_pair(texts, paths);
       }},
      // Patterns without "*" of long runs of components, each one longer
      // than the one before, and globs with them as directory prefixes,
      // against short paths that reach into them: filed without a node per
      // component.
      {"long literal runs of components", true,
       [](size_t n) {
         std::vector<std::string> texts, paths;
         for (size_t i = 0; i < n; ++i) {
           const std::string run = "xqa/" + repeated("a/", 16 * n + i) + "b";
           texts.push_back(i % 2 == 0 ? run : run + "/*.md");
         }
         for (size_t j = 0; j < n / 4; ++j) paths.push_back("xqa/a/a/c" + std::to_string(j));
         paths.push_back(texts[0] + "/x.md");
         return std::make_pair(texts, paths);
       }},
      // Nine long component starts that every glob and every path shares,
      // beside a short one of each glob's own that no path holds.
      {"shared long keys beside a short own one", false,
       [](size_t n) {
         std::string shared, held;
         for (size_t k = 0; k < 9; ++k) {
           shared += "common12345" + std::to_string(k) + "*/";
           held += "common12345" + std::to_string(k) + "x/";
         }
         std::vector<std::string> texts, paths;
         for (size_t i = 0; i < n; ++i) {
           texts.push_back("**/" + shared + "u" + std::to_string(i) + "*");
           paths.push_back(held + "uv" + std::to_string(i));
         }
         return std::make_pair(texts, paths);
       }},
      // A word with stars placed in it after "src/**/" (some end in "*"),
      // against paths that hold the word in a directory and end elsewhere.
      {"starred words in the last component", false,
       [](size_t n) {
         const std::string word = "abcdefghijklmno";
         // Every placement of four stars in the word's 16 gaps, in an order
         // that spreads them (97 is prime to their 1,820).
         std::vector<std::array<size_t, 4>> placements;
         for (size_t a = 0; a < 16; ++a)
           for (size_t b = a + 1; b < 16; ++b)
             for (size_t c = b + 1; c < 16; ++c)
               for (size_t d = c + 1; d < 16; ++d) placements.push_back({a, b, c, d});
         std::vector<std::string> texts, paths;
         for (size_t i = 0; i < n; ++i) {
           std::string text = "src/**/";
           size_t last = 0;
           for (size_t gap : placements[(i * 97) % placements.size()]) {
             text += word.substr(last, gap - last) + "*";
             last = gap;
           }
           texts.push_back(text + word.substr(last));
           paths.push_back("src/" + word + "/" + std::to_string(i) + "/z");
         }
         return std::make_pair(texts, paths);
       }},
  };
  return shapes;
}

// Sets that the index must answer without trying every candidate in full:
// component-start keys of many lengths, globs of many components, literals
// whose bytes share their low bits with the path's, many globs of the same
// keys in other orders, and the adversarial shapes above with paths that
// match them too.
TEST(PatternSet, CraftedKeyShapesAnswerAsTheLoopDoes) {
  std::vector<std::string> texts, paths;
  for (size_t j = 1; j <= 30; ++j) texts.push_back(std::string(j, 'a') + "*z/q");
  for (size_t i = 0; i < 12; ++i) paths.push_back(std::string(i * 3, 'a') + "x" + std::to_string(i) + "z/q");
  expectSetAnswersAsTheLoop(texts, paths);

  texts.clear();
  paths.clear();
  std::string deep = "**";
  for (size_t i = 0; i < 20; ++i) deep += "/s" + std::to_string(i);
  texts = {deep + "/*", deep.substr(0, 20) + "/**", "**/s3/s4/*"};
  paths = {deep.substr(3) + "/x", "a/" + deep.substr(3) + "/x", "s0/s1/s2/s3/s4/y", "s3/s4/y/z"};
  expectSetAnswersAsTheLoop(texts, paths);

  texts.clear();
  paths.clear();
  // "p" (0x70) and "0" (0x30) share their low six bits.
  for (size_t i = 0; i < 40; ++i) texts.push_back("**k" + std::to_string(i) + "**pp");
  std::string keys;
  for (size_t i = 0; i < 40; ++i) keys += (i ? "/k" : "k") + std::to_string(i);
  paths = {keys, keys + "/00", keys + "/pp", "k7pp"};
  expectSetAnswersAsTheLoop(texts, paths);

  texts.clear();
  paths.clear();
  const std::vector<std::string> words = {"w0", "w1", "w2", "w3", "w4"};
  for (size_t a = 0; a < words.size(); ++a) {
    for (size_t b = 0; b < words.size(); ++b) texts.push_back("**/*" + words[b] + "*" + words[a] + "*");
  }
  paths = {"x/w0w1w2w3w4", "w4w3w2w1w0", "w1/w0"};
  expectSetAnswersAsTheLoop(texts, paths);

  for (const SetShape& shape : setShapes()) {
    auto [shapeTexts, shapePaths] = shape.make(24);
    const std::vector<std::string> more = {"a/a/a",
                                           "a/z0",
                                           "z0",
                                           "common123450x/u3",
                                           "common123450x/common123451x/x/u3x",
                                           "src/abcdefghijklmno",
                                           "src/abcdefghijklmno/z",
                                           "src/x/abcdefghijklmno",
                                           "src/abcdefghijklmnoo",
                                           "src/abcdefghijklmno/1/abcxdefghijklmno",
                                           "src/ab/cdefghijklmno"};
    shapePaths.insert(shapePaths.end(), more.begin(), more.end());
    // Some of the globs' own matches: the first path of each filled in.
    for (size_t i = 0; i < 3; ++i) {
      std::string filled = shapeTexts[i * 5];
      for (size_t at; (at = filled.find("**/")) != std::string::npos;) filled.replace(at, 3, "");
      for (size_t at; (at = filled.find('*')) != std::string::npos;) filled.replace(at, 1, "q");
      shapePaths.push_back(filled);
      shapePaths.push_back("x/" + filled);
    }
    SCOPED_TRACE(shape.name);
    expectSetAnswersAsTheLoop(shapeTexts, shapePaths);
  }
  // Globs whose last component follows a glued "**/": its literals may share
  // the path's last component with what precedes them.
  expectSetAnswersAsTheLoop({"x**/ab*", "x**/ab*c", "**x*/a*b", "q/**ab*"},
                            {"xab", "xqab", "xq/ab", "x/ab/c", "xabc", "xa/b", "q/ab", "q/x/zab", "q/ab/x"});
}

// The shapes that made a set's work grow with the product of its patterns
// and paths (a component's bucket reached once per occurrence; a glob's own
// key dropped for the eight longest shared ones; starred words reached by
// every path): the work the set counts now grows with the input, measured at
// two sizes, on every call.
TEST(PatternSet, CraftedShapesCostWorkLinearInTheInput) {
  for (const SetShape& shape : setShapes()) {
    double perByte[2];
    for (size_t k = 0; k < 2; ++k) {
      const auto [texts, paths] = shape.make(size_t(64) << k);
      size_t bytes = 0;
      for (const std::string& t : texts) bytes += t.size();
      for (const std::string& p : paths) bytes += p.size();
      const PatternSet set(CompileAll(texts, "p"));
      const uint64_t work = workOf([&] {
        std::vector<size_t> all;
        for (const std::string& path : paths) {
          (void)set.FirstMatch(path);
          if (!shape.pathsMatch) set.AllMatches(path, all);
        }
        (void)set.MatchedByAny(paths);
      });
      perByte[k] = static_cast<double>(work) / static_cast<double>(bytes);
    }
    EXPECT_LT(perByte[1], perByte[0] * 1.25) << shape.name << ": " << perByte[0] << " then " << perByte[1];
  }
}

// Globs of tens of thousands of component starts, all but the last shared and
// repeated (so that a glob's keys are made unique as they come and looked up
// in batches): each is filed under its own short key, not under one of the
// longer shared ones, so a path that holds every shared one tests none of
// the globs.
TEST(PatternSet, AGlobsOwnKeyIsFoundAmongManySharedOnes) {
  std::string shared, held;
  for (size_t k = 0; k < 70000; ++k) {
    shared += "c" + std::to_string(k % 5000) + "*/";
    held += "c" + std::to_string(k % 5000) + "x/";
  }
  std::vector<std::string> texts;
  for (size_t i = 0; i < 3; ++i) texts.push_back("**/" + shared + "u" + std::to_string(i) + "*");
  const PatternSet set(CompileAll(texts, "p"));
  const std::vector<std::string> paths = {held + "v", held + "u1x", "x/" + held + "u2", held + "u"};
  for (const std::string& path : paths) {
    std::vector<size_t> want, got;
    for (size_t i = 0; i < texts.size(); ++i) {
      if (set.at(i).MatchAdmitted(path)) want.push_back(i);
    }
    set.AllMatches(path, got);
    EXPECT_EQ(got, want);
    EXPECT_EQ(set.FirstMatch(path), want.empty() ? PatternSet::npos : want[0]);
  }
  // Finding no candidate costs the path's lookups, far below one full test.
  const uint64_t work = workOf([&] { EXPECT_EQ(set.FirstMatch(paths[0]), PatternSet::npos); });
  EXPECT_LT(work, uint64_t(40) * paths[0].size());
  const Pattern& first = set.at(0);
  EXPECT_GT(workOf([&] { (void)first.MatchAdmitted(paths[0]); }), uint64_t(70000));
}

// Two globs whose last pieces, laid apart, have the same bytes before and
// after the cut between their first component and the rest ("abb" and "a",
// "r/" x 31 and "*/" + "r/" x 31): each is matched by its own program, in
// either order on one thread and in one set, and charged the same for it
// whatever was tested before.
TEST(PathPattern, LaidApartPiecesOfTheSameLengthTakeNoOtherGlobsProgram) {
  const std::string a = sevenGlued + "abb/" + repeat("r/", 31) + "c/**";
  const std::string b = sevenGlued + "a/*/" + repeat("r/", 31) + "c/**";
  const std::string onlyA = "xyzuvwt/b" + repeat("/b", 93) + "/abb/" + repeat("r/", 31) + "c/e";
  const std::string onlyB = "xyzuvwt/b" + repeat("/a", 93) + "/a/k/" + repeat("r/", 31) + "c/e";
  const auto refA = referenceOf(a), refB = referenceOf(b);
  ASSERT_TRUE(RE2::PartialMatch(onlyA, *refA) && !RE2::PartialMatch(onlyA, *refB));
  ASSERT_TRUE(!RE2::PartialMatch(onlyB, *refA) && RE2::PartialMatch(onlyB, *refB));
  // Paths of many "abb" lay the piece of the first apart, "a" that of the second.
  const std::string layA = "xyzuvwt/b" + repeat("/abb", 93) + "/k/" + repeat("r/", 31) + "c/e";
  for (const bool aFirst : {true, false}) {
    const Pattern pa = Compile(a, "p"), pb = Compile(b, "p");
    for (int turn = 0; turn < 2; ++turn) {
      const bool testA = (turn == 0) == aFirst;
      const Pattern& p = testA ? pa : pb;
      EXPECT_EQ(p.MatchAdmitted(layA), RE2::PartialMatch(layA, testA ? *refA : *refB)) << p.String();
      EXPECT_EQ(p.MatchAdmitted(onlyA), testA) << p.String();
      EXPECT_EQ(p.MatchAdmitted(onlyB), !testA) << p.String();
    }
  }
  const uint64_t alone = workOf([&] { (void)Compile(b, "p").MatchAdmitted(onlyB); });
  (void)Compile(a, "p").MatchAdmitted(onlyB);
  EXPECT_EQ(workOf([&] { (void)Compile(b, "p").MatchAdmitted(onlyB); }), alone);
  expectSetAnswersAsTheLoop({a, b}, {onlyA, onlyB, onlyB, onlyA});
  expectSetAnswersAsTheLoop({b, a, b}, {onlyB, onlyA});
}

// Families of globs that share their head and their rest and differ at one
// cut or threshold (the last piece's first component, the number of glued
// "**/" around the most a unit is grouped in, the rest's slashes around
// maskedPlaces, literal or starred inner components), tested interleaved on
// one thread and as sets against the expression, on paths long enough to lay
// the last piece apart and near each member.
TEST(PathPattern, FamiliesOfGlobsTestedInTurnAnswerAsTheExpressionDoes) {
  std::mt19937 random(20261229);
  const std::vector<std::string> cuts = {"abb/", "a/*/", "a*/", "*/", "ab/", "b/a/", "*a/", "a/"};
  const std::vector<std::string> parts = {"a", "b", "ab", "abb", "r", "ra"};
  for (int family = 0; family < 60; ++family) {
    const std::string before = pick(random, {"", "**/", "x/**/", "*", "q**"});
    const size_t glued = pick(random, {"1", "5", "6", "7", "8"})[0] - '0';
    const bool starred = random() % 2 == 0;
    const size_t places = internal::maskedPlaces - 2 + random() % 4;
    std::string rest;
    for (size_t i = 0; i < places; ++i) rest += (starred && random() % 3 == 0 ? pick(random, {"*", "r*"}) : "r") + "/";
    const std::string tail = pick(random, {"c/**", "c", "*c/**", "c/*", "**"});
    auto globOf = [&](size_t g, const std::string& cut, const std::string& r) {
      std::string text = before;
      for (size_t i = 0; i < g; ++i) text += std::string(1, "xyzuvwt"[i % 7]) + "**/";
      return text + cut + r + tail;
    };
    std::vector<std::string> texts;
    for (size_t i = 0; i < 4; ++i) texts.push_back(globOf(glued, pick(random, cuts), rest));
    texts.push_back(globOf(glued + 1, pick(random, cuts), rest));
    texts.push_back(globOf(glued, pick(random, cuts), rest + "r/"));
    texts.push_back(globOf(glued == 1 ? 2 : glued - 1, pick(random, cuts), rest));
    std::vector<Pattern> patterns;
    std::vector<std::unique_ptr<RE2>> refs;
    for (const std::string& t : texts) {
      patterns.push_back(Compile(t, "p"));
      refs.push_back(referenceOf(t));
    }
    std::vector<std::string> paths;
    for (int i = 0; i < 10; ++i) {
      if (i % 4 == 0) {
        paths.push_back(pathNear(random, pick(random, texts)));
        continue;
      }
      std::string path = before == "x/**/" ? "x/" : "";
      for (size_t c = 0; c < glued; ++c) {
        path += "xyzuvwt"[c % 7];
        if (random() % 4 == 0) path += "/" + componentPath(random, parts, random() % 3) + "/";
      }
      // Components that each member's last piece may begin with, so that
      // every member comes to lay it apart on some path.
      path += "/" + componentPath(random, {"a", "b", "ab", "abb", "ka", "a/k", "abb/r"}, 40 + random() % 80) + "/";
      std::string cut = pick(random, cuts);
      for (char& ch : cut) ch = ch == '*' ? "abk"[random() % 3] : ch;
      path += cut;
      for (size_t c = 0; c < places + random() % 3 - 1; ++c)
        path += (random() % 12 == 0 ? pick(random, parts) : "r") + "/";
      path += pick(random, {"c/e", "c", "xc/e", "c/e/f", "r/c"});
      paths.push_back(path);
    }
    for (const std::string& path : paths) {
      std::vector<size_t> order(texts.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::shuffle(order.begin(), order.end(), random);
      for (size_t i : order) {
        ASSERT_EQ(patterns[i].MatchAdmitted(path), RE2::PartialMatch(path, *refs[i])) << texts[i] << " ~ " << path;
      }
    }
    expectSetAnswersAsTheLoop(texts, paths);
  }
}
// A glob's literal bytes, read in one walk over its bytes, are those of its
// literal tokens: the slash of a "**/" is the wildcard's (after an even run of
// stars, which are read two at a time), any other slash a literal's.
TEST(PathPatternSet, LiteralBytesAreThoseOfTheLiteralTokens) {
  auto byTokens = [](std::string_view glob) {
    internal::ByteSet bytes;
    internal::TokenStream stream(glob, false);
    for (internal::Token t; stream.Next(t);) {
      if (t.kind == internal::TokenKind::literal) bytes.Add(glob.substr(t.begin, t.size));
    }
    return bytes.words;
  };
  std::vector<std::string> globs = {"",     "a",     "*",  "**",  "**/",   "***/",   "****/", "*****/",
                                    "**/a", "a**/b", "*/", "a/*", "x***y", "**/**/", "/**/"};
  std::mt19937 random(761);
  for (int k = 0; k < 2000; ++k) {
    std::string glob;
    for (size_t n = random() % 12; n > 0; --n) glob.push_back("a/*b"[random() % 4]);
    globs.push_back(glob);
  }
  for (const std::string& glob : globs) EXPECT_EQ(internal::LiteralBytesOf(glob).words, byTokens(glob)) << glob;
}

// Thousands of small globs that only their substring keys tell apart, as
// many share each of their other keys: their keys are looked up a window at
// a time in the order of their hashes, and filed under keys whose first 8
// bytes many share, and the set answers as the globs tried one by one.
TEST(PathPatternSet, ManyGlobsLeftToTheirSubstringKeysAnswerAsTheLoop) {
  std::vector<std::string> texts, paths;
  for (int i = 0; i < 1500; ++i) {
    texts.push_back("**k" + std::to_string(i) + "**qq");
    texts.push_back("**/longhead" + std::to_string(i % 700) + "*/*.md");
  }
  for (const int i : {0, 7, 699, 700, 1499, 1500}) {
    paths.push_back("a/k" + std::to_string(i) + "/qq");
    paths.push_back("x/longhead" + std::to_string(i) + "z/a.md");
  }
  paths.push_back("k12qq");
  paths.push_back("longhead1/x/a.md");
  expectSetAnswersAsTheLoop(texts, paths);
}

// Keys that share long heads, as the keys of a repository's rules share
// "packages/<area>/": suffix, component-start, last-component and substring
// keys of many globs that agree on their first 8, 16, ... 80 bytes and then
// differ, end or repeat, each filed in the order of its automaton's keys,
// and the set answers as the globs tried one by one.
TEST(PathPatternSet, KeysWithLongSharedHeadsAnswerAsTheLoop) {
  const std::string head = "packages-area-" + std::string(66, 'h');
  std::vector<std::string> texts, paths;
  for (size_t cut : {0, 3, 8, 9, 16, 17, 40, 64, 65, 80}) {
    const std::string shared = head.substr(0, cut);
    for (const char* tail : {"", "a", "ab", "b"}) {
      const std::string key = shared + tail;
      texts.push_back("**" + key + "**qq");
      texts.push_back("**/" + key + "*/x.md");
      texts.push_back("**x" + key);
      texts.push_back("**/*x" + key + "*");
      paths.push_back("d/" + key + "/qq");
      paths.push_back("d/" + key + "z/x.md");
      paths.push_back("d/x" + key);
      paths.push_back("d/wx" + key + "w");
    }
  }
  expectSetAnswersAsTheLoop(texts, paths);
}

// A set small enough to choose its keys text by text reads them from the
// pass that counts: globs with a key of their own, globs left to their
// substring keys (whose places are kept too), repeated texts, globs of more
// keys than are kept for one, one too long to keep, globs on either side of
// the longest kept (whose own keys lie at their ends), and more kept keys
// than the set's bytes allow, so that the later texts read their tokens again.
TEST(PathPatternSet, KeysKeptByTheCountingPassAnswerAsTheLoop) {
  std::vector<std::string> texts, paths;
  std::string deep;
  for (int c = 0; c < 2044; ++c) deep += "a/";
  for (const size_t xs : {5, 6}) {
    for (int j = 0; j < 3; ++j) {
      const std::string own = std::string(xs, 'x') + std::to_string(j);
      texts.push_back(deep + "*" + own);  // 4,095 and 4,096 bytes
      paths.push_back(deep + "z" + own);
      paths.push_back(deep + "z" + own.substr(1));
    }
  }
  for (int i = 0; i < 300; ++i) {
    const std::string k = std::to_string(i % 40), own = std::to_string(i);
    texts.push_back("packages/p" + k + "/src/**/*.ts");
    texts.push_back("**/q" + own + "*/*.md");
    texts.push_back("**x" + k + "**qq");
    paths.push_back("packages/p" + k + "/src/a/b.ts");
    paths.push_back("packages/p" + k + "/lib/b.ts");
    paths.push_back("d/q" + own + "z/r.md");
    paths.push_back("d/wx" + k + "w/qq");
  }
  std::string runs = "**", components, runsPath, componentsPath;
  for (int r = 0; r < 80; ++r) {
    runs += "r" + std::to_string(r) + "*";
    components += "*c" + std::to_string(r) + "*/";
    runsPath += "r" + std::to_string(r);
    componentsPath += "c" + std::to_string(r) + "/";
  }
  texts.push_back(runs + "end");
  texts.push_back(components + "end");
  texts.push_back("**/" + std::string(5000, 'l') + "*");
  paths.push_back(runsPath + "end");
  paths.push_back(runsPath + "nd");
  paths.push_back(componentsPath + "end");
  paths.push_back(componentsPath.substr(3) + "end");
  paths.push_back("a/" + std::string(5000, 'l') + "z");
  paths.push_back("a/" + std::string(4999, 'l') + "z");
  expectSetAnswersAsTheLoop(texts, paths);
}

// A set of more keys than a core's cache holds, which chooses its globs'
// keys a window of many texts at a time: globs with a key of their own,
// globs left to their substring keys (among them one past the few kept per
// glob), repeated texts, and a long glob read alone between two windows.
// Each path gets the globs that match it one by one.
TEST(PathPatternSet, ManyKeysChosenAWindowAtATimeAnswerAsEachGlob) {
  std::vector<std::string> texts;
  for (int i = 0; i < 23000; ++i) {
    const std::string k = std::to_string(i);
    // Four keys of its own each (two components, a name, a suffix), or a
    // text left to its substring keys.
    texts.push_back(i % 8 != 1 ? "**/k" + k + "/**/j" + k : "**k" + k + "**qq");
    if (i % 5000 == 9) texts.push_back(texts.back());
    if (i == 11000) texts.push_back("**/long*" + std::string(70000, 'z') + "*q");
    if (i == 12001) {
      std::string many = "**";
      for (int r = 0; r < 20; ++r) many += "r" + std::to_string(r) + "*";
      texts.push_back(many + "qq");
    }
    // Globs of a thousand substring keys and few others: the window is
    // filed before their keys fill it.
    if (i == 15000) {
      for (int g = 0; g < 40; ++g) {
        std::string deep;
        for (int c = 0; c < 1000; ++c) deep += "*m" + std::to_string(g) + "_" + std::to_string(c) + "*/";
        texts.push_back(deep + "end");
      }
    }
  }
  const PatternSet set(CompileAll(texts, "p"));
  std::vector<std::string> paths;
  for (const int i : {0, 1, 9, 5009, 10999, 11000, 12001, 22993, 22999}) {
    const std::string k = std::to_string(i);
    paths.push_back("a/k" + k + "/b/j" + k);
    paths.push_back("a/xk" + k + "x/qq");
  }
  std::string many = "x";
  for (int r = 0; r < 20; ++r) many += "r" + std::to_string(r) + "_";
  paths.push_back(many + "qq");
  std::string deep;
  for (int c = 0; c < 1000; ++c) deep += "xm5_" + std::to_string(c) + "y/";
  paths.push_back(deep + "end");
  size_t matched = 0;
  for (const std::string& path : paths) {
    std::vector<size_t> want, got;
    for (size_t i = 0; i < set.size(); ++i) {
      if (set.at(i).Match(path)) want.push_back(i);
    }
    set.AllMatches(path, got);
    EXPECT_EQ(got, want) << path.substr(0, 60);
    matched += want.size();
  }
  EXPECT_GE(matched, 10u);
  // No other glob has the long one's "z" run: it alone matches.
  std::vector<size_t> got;
  set.AllMatches("a/long" + std::string(70000, 'z') + "q", got);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(set.at(got[0]).String().substr(0, 8), "**/long*");
}

}  // namespace
}  // namespace corvane::pathpattern
