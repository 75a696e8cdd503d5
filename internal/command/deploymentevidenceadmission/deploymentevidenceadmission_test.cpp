#include "internal/command/deploymentevidenceadmission/deploymentevidenceadmission.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::deploymentevidenceadmission {
namespace {

const std::string kDigest = std::string(64, 'a');
const std::string kCommit = std::string(40, 'b');

json::Value stableEndpoint(std::string_view url) {
  return json::Object{{"endpointId", "api.public"}, {"endpointKind", "stable"}, {"url", url}};
}

json::Value temporaryEndpoint(std::string_view url, std::string_view expiresAt) {
  return json::Object{{"endpointId", "api.preview"},
                      {"endpointKind", "temporary"},
                      {"url", url},
                      {"temporaryEndpointApprovalRef", "approvals/preview"},
                      {"replacementPlanRef", "plans/replace"},
                      {"expiresAt", expiresAt}};
}

json::Value fact(json::List urls) {
  return json::Object{{"factId", "deploy.api"},
                      {"kind", "endpoint"},
                      {"refs", json::List{"releases/v1"}},
                      {"imageRefs", json::List{"registry.example/app@sha256:" + kDigest}},
                      {"sourceCommits", json::List{kCommit}},
                      {"urls", std::move(urls)}};
}

json::Value evidenceOf(json::List facts) {
  return json::Object{{"schema", "deploy.v1"},
                      {"proofScope", "production"},
                      {"deploymentClaim", "api deployed"},
                      {"evidenceId", "evidence.one"},
                      {"nonClaims", json::List{"Not a rollout approval."}},
                      {"facts", std::move(facts)}};
}

json::Value policyOf() {
  return json::Object{{"requiredFactIds", json::List{"deploy.api"}},
                      {"requiredFactKinds", json::List{}},
                      {"expectedEvidenceSchema", "deploy.v1"},
                      {"expectedProofScope", "production"},
                      {"expectedDeploymentClaim", "api deployed"},
                      {"requiredNonClaims", json::List{"Not a rollout approval."}},
                      {"localRefIndicators", json::List{"localhost", "127.0.0.1", "::1", "internal."}},
                      {"forbiddenValueIndicators", json::List{"DO-NOT-CITE"}},
                      {"temporaryEndpointHostSuffixes", json::List{".preview.example"}},
                      {"requireDigestPinnedImageRefs", true},
                      {"requireLowercaseSourceCommits", true}};
}

json::Value inputOf(json::Value evidence, json::Value policy = policyOf()) {
  return json::Object{{"schemaVersion", json::Value::Number("1")},
                      {"admissionId", "deploy.admission"},
                      {"evidence", std::move(evidence)},
                      {"policy", std::move(policy)},
                      {"nonClaims", json::List{"Caller."}}};
}

json::Value clean() { return inputOf(evidenceOf({fact({stableEndpoint("https://api.example/health")})})); }

std::string compact(const json::Value& v) {
  std::string text = stablejson::MarshalLayout(v, stablejson::kLayoutCompact);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string errorOf(const json::Value& input) {
  return errors::MessageOf([&] { Build(input); });
}

std::vector<std::string> listOf(const report::Record& r, size_t diagnostic) {
  std::vector<std::string> out;
  for (const json::Value& v : r.Diagnostics[diagnostic].Value.AsList()) out.push_back(v.AsString());
  return out;
}

// Returns the evidence of `input` after `edit` changed its first fact.
json::Value withFact(const std::function<void(json::Object&)>& edit) {
  json::Value in = clean();
  edit(in.AsObject()["evidence"].AsObject()["facts"].AsList()[0].AsObject());
  return in;
}

TEST(DeploymentEvidenceHosts, CanonicalEndpointHost) {
  const std::string label63(63, 'a');
  const std::string name253 =
      std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(61, 'd');
  ASSERT_EQ(name253.size(), 253u);
  struct Case {
    std::string host;
    std::optional<std::string> canonical;
  };
  const Case cases[] = {
      {"Example.COM", "example.com"},
      {"example.com.", "example.com"},
      {"example.com..", "example.com."},  // only one trailing dot is removed
      {"B\xc3\xbc"
       "cher.example",
       "xn--bcher-kva.example"},
      {"xn--bcher-kva.example", "xn--bcher-kva.example"},
      {"XN--BCHER-KVA.example", "xn--bcher-kva.example"},
      {"xn--a.example", std::nullopt},               // not valid punycode
      {"xn--ab-.example", std::nullopt},             // punycode that decodes to nothing allowed
      {"fa\xc3\x9f.example", "xn--fa-hia.example"},  // non-transitional: the sharp s stays
      {label63 + ".example", label63 + ".example"},
      {label63 + "a.example", std::nullopt},  // a 64-byte label
      {name253, name253},
      {name253 + ".", name253},
      {name253 + "e", std::nullopt},  // 254 bytes
      {"a..b", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {"a_b.example", std::nullopt},
      {"-a.example", std::nullopt},
      {"ab--c.example", std::nullopt},      // hyphens in the third and fourth place
      {"a\xd7\x90.example", std::nullopt},  // a label that breaks the Bidi Rule
      {"127.0.0.1", "127.0.0.1"},
      {"::FFFF:127.0.0.1", "127.0.0.1"},  // IPv4-mapped IPv6 written as dotted IPv4
      {"::ffff:7f00:1", "127.0.0.1"},
      {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
      {"0:0:0:0:0:0:0:1", "::1"},
      {"fe80::1%eth0", std::nullopt},  // a zone is no address and no name
      {"010.0.0.1", "010.0.0.1"},      // leading zeros: a DNS name, not an address
      {"127.1", "127.1"},              // shorthand forms stay names
      {"2130706433", "2130706433"},
  };
  for (const Case& c : cases) EXPECT_EQ(CanonicalEndpointHost(c.host), c.canonical) << c.host;
}

TEST(DeploymentEvidenceHosts, CanonicalIP) {
  struct Case {
    const char* text;
    std::optional<std::string> canonical;
  };
  const Case cases[] = {
      {"0.0.0.0", "0.0.0.0"},
      {"255.255.255.255", "255.255.255.255"},
      {"256.0.0.1", std::nullopt},
      {"1.2.3", std::nullopt},
      {"01.2.3.4", std::nullopt},
      {"1.2.3.4.", std::nullopt},
      {"::", "::"},
      {"1::", "1::"},
      {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
      {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
      {"1:2:3:4:5:6:7:8:9", std::nullopt},
      {"1::2::3", std::nullopt},
      {":1::2", std::nullopt},
      {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
      {"1:2:3:4:5:6:7:8::", std::nullopt},
      {"12345::", std::nullopt},
      {"::1.2.3.4", "::102:304"},
      {"1:2:3:4:5:6:7:1.2.3.4", std::nullopt},
      {"0:0:1:0:0:1:0:0", "::1:0:0:1:0:0"},
      {"1:0:1:0:1:0:1:0", "1:0:1:0:1:0:1:0"},
  };
  for (const Case& c : cases) EXPECT_EQ(CanonicalIP(c.text), c.canonical) << c.text;
}

TEST(DeploymentEvidenceHosts, ParseURL) {
  struct Case {
    const char* url;
    bool valid;
    const char* scheme;
    bool userInfo;
    const char* host;
  };
  const Case cases[] = {
      {"https://example.com/a?b#c", true, "https", false, "example.com"},
      {"HTTPS://Example.com", true, "https", false, "Example.com"},
      {"http://example.com", true, "http", false, "example.com"},
      {"https://@example.com", true, "https", true, "example.com"},
      {"https://user:pw@example.com", true, "https", true, "example.com"},
      {"https://example.com:8443/x", true, "https", false, "example.com"},
      {"https://example.com:/x", true, "https", false, "example.com"},
      {"https://example.com:https/x", false, "", false, ""},
      {"https://example.com:-1", false, "", false, ""},
      {"https://[::1]:8443/x", true, "https", false, "::1"},
      {"https://[2001:DB8::1]", true, "https", false, "2001:DB8::1"},
      {"https://[::ffff:127.0.0.1]/", true, "https", false, "::ffff:127.0.0.1"},
      {"https://[fe80::1%25eth0]/", true, "https", false, "fe80::1%eth0"},
      {"https://[fe80::1%eth0]/", false, "", false, ""},
      {"https://[fe80::1%25]/", false, "", false, ""},
      {"https://[example.com]/", false, "", false, ""},
      {"https://[::1", false, "", false, ""},
      {"https://[::1]x", false, "", false, ""},
      {"https://", false, "", false, ""},
      {"https:///path", false, "", false, ""},
      {"https://:443", false, "", false, ""},
      {"https:example.com", false, "", false, ""},
      {"//example.com", false, "", false, ""},
      {"example.com", false, "", false, ""},
      {"1https://example.com", false, "", false, ""},
      {"https://exa mple.com", false, "", false, ""},
      {"https://example.com/a b", false, "", false, ""},
      {"https://example.com/%zz", false, "", false, ""},
      {"https://example.com/%4", false, "", false, ""},
      {"https://a%2Eb.example", true, "https", false, "a.b.example"},
      {"https://a_b.example", true, "https", false, "a_b.example"},
      {"https://b\xc3\xbc"
       "cher.example",
       true, "https", false,
       "b\xc3\xbc"
       "cher.example"},
      {"https://a<b.example", false, "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::optional<URLParts> parts = ParseURL(c.url);
    ASSERT_EQ(parts.has_value(), c.valid);
    if (!parts) continue;
    EXPECT_EQ(parts->Scheme, c.scheme);
    EXPECT_EQ(parts->HasUserInfo, c.userInfo);
    EXPECT_EQ(parts->Host, c.host);
  }
}

TEST(DeploymentEvidenceHosts, RFC3339UTC) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"2030-01-01T00:00:00Z", true},
      {"2030-01-01T00:00:00.123456789Z", true},
      {"2030-01-01T00:00:00.1234567890Z", false},  // ten fraction digits
      {"2030-01-01T00:00:00.Z", false},
      {"2030-01-01t00:00:00Z", false},
      {"2030-01-01T00:00:00z", false},
      {"2030-01-01 00:00:00Z", false},
      {"2030-01-01T00:00:00+00:00", false},
      {"2024-02-29T12:00:00Z", true},
      {"2023-02-29T12:00:00Z", false},
      {"1900-02-29T12:00:00Z", false},
      {"2000-02-29T12:00:00Z", true},
      {"2030-04-31T00:00:00Z", false},
      {"2030-13-01T00:00:00Z", false},
      {"2030-01-01T24:00:00Z", false},
      {"2030-01-01T23:60:00Z", false},
      {"2016-12-31T23:59:60Z", true},
      {"2016-12-31T23:59:60.5Z", true},
      {"1972-06-30T23:59:60Z", true},
      {"2015-06-30T23:59:60Z", true},
      {"2017-12-31T23:59:60Z", false},  // no leap second that year
      {"2016-06-30T23:59:60Z", false},
      {"2016-12-31T12:00:60Z", false},
      {"2016-12-31T23:58:60Z", false},
      {"2016-12-31T23:59:61Z", false},
      {"20300101T000000Z", false},
      {"\xd9\xa2\xd9\xa0"
       "30-01-01T00:00:00Z",
       false},  // non-ASCII digits
  };
  for (const Case& c : cases) EXPECT_EQ(ValidRFC3339UTC(c.text), c.valid) << c.text;
}

TEST(DeploymentEvidenceAdmission, CleanEvidencePasses) {
  auto [record, exitCode] = Build(clean());
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(record.State, report::RecordState::passed);
  EXPECT_EQ(compact(record.Summary),
            R"({"blockedReasonCount":0,"endpointCount":1,"evidenceId":"evidence.one","factCount":1,)"
            R"("failureCount":0,"requiredFactIdCount":1,"requiredFactKindCount":0})");
  ASSERT_EQ(record.RuleResults.size(), 3u);
  EXPECT_EQ(record.RuleResults[0].Message, "deployment evidence admission state is passed");
  EXPECT_EQ(record.RuleResults[1].Message, "deployment evidence safety checks passed");
  EXPECT_EQ(record.RuleResults[2].Message, "deployment evidence shape is complete");
  EXPECT_EQ(record.NonClaims.size(), 7u);
}

TEST(DeploymentEvidenceAdmission, EndpointMessages) {
  const std::string e = "evidence.facts[0].urls[0]";
  struct Case {
    json::Value endpoint;
    std::vector<std::string> failures;
    std::vector<std::string> blocked;
  };
  json::Value stableWithNullExpiry = stableEndpoint("https://api.example");
  stableWithNullExpiry.AsObject()["expiresAt"] = json::Value();
  json::Value temporaryWithoutExpiry = temporaryEndpoint("https://x.preview.example", "");
  temporaryWithoutExpiry.AsObject().erase("expiresAt");
  json::Value spacedKind = stableEndpoint("https://api.example");
  spacedKind.AsObject()["endpointKind"] = " stable ";
  json::Value capitalKind = stableEndpoint("https://api.preview.example");
  capitalKind.AsObject()["endpointKind"] = "Stable";
  json::Value localApproval = temporaryEndpoint("https://x.preview.example", "2030-01-01T00:00:00Z");
  localApproval.AsObject()["temporaryEndpointApprovalRef"] = "http://LOCALHOST/approval";
  const Case cases[] = {
      {stableEndpoint("HTTPS://api.example"), {}, {}},
      {stableEndpoint("http://api.example"), {e + ".url must use https"}, {}},
      {stableEndpoint("https://@api.example"), {e + ".url must not contain URL credentials"}, {}},
      {stableEndpoint("https://api.example:port"), {e + ".url must be a valid URL"}, {}},
      {stableEndpoint("https:///x"), {e + ".url must be a valid URL"}, {}},
      {stableEndpoint("https://a_b.example"), {e + ".url must have a valid DNS or IP host"}, {}},
      {stableEndpoint("https://."), {e + ".url must have a valid DNS or IP host"}, {}},
      {stableEndpoint("https://a..b"), {e + ".url must have a valid DNS or IP host"}, {}},
      {stableEndpoint("https://api.example./"), {}, {}},
      {stableEndpoint("https://" + std::string(64, 'a') + ".example"),
       {e + ".url must have a valid DNS or IP host"},
       {}},
      {stableEndpoint("https://[fe80::1%25eth0]/"), {e + ".url must have a valid DNS or IP host"}, {}},
      {stableEndpoint("https://[0:0:0:0:0:0:0:1]:8443/"), {e + ".url must not be local or loopback"}, {}},
      {stableEndpoint("https://[::ffff:127.0.0.1]/"), {e + ".url must not be local or loopback"}, {}},
      {stableEndpoint("https://LocalHost.example"), {e + ".url must not be local or loopback"}, {}},
      {stableEndpoint("https://svc.internal"), {e + ".url must not be local or loopback"}, {}},
      {stableEndpoint("https://internal.example"), {e + ".url must not be local or loopback"}, {}},
      {stableEndpoint("https://internals.example"), {}, {}},  // "internal." must end a label
      {stableEndpoint("https://127.1/"), {}, {}},             // shorthand IPv4 is a DNS name
      {stableEndpoint("https://2130706433/"), {}, {}},
      {stableEndpoint("https://preview.example"),
       {e + ".url stable endpoint must not use a temporary endpoint host"},
       {}},
      {stableEndpoint("https://a.PREVIEW.example"),
       {e + ".url stable endpoint must not use a temporary endpoint host"},
       {}},
      {stableEndpoint("https://apreview.example"), {}, {}},
      {stableWithNullExpiry, {e + ".expiresAt must be omitted for stable endpoints"}, {}},
      {temporaryEndpoint("https://x.preview.example", "2016-12-31T23:59:60Z"), {}, {}},
      {temporaryEndpoint("https://x.preview.example", "2017-12-31T23:59:60Z"),
       {e + ".expiresAt must be an RFC3339 UTC timestamp"},
       {}},
      {temporaryWithoutExpiry, {}, {e + ".expiresAt must be non-empty text"}},
      {spacedKind, {}, {}},
      {capitalKind, {}, {e + ".endpointKind must be one of: stable, temporary"}},
      {localApproval,
       {e + ".temporaryEndpointApprovalRef must not use local, loopback, or temporary development "
            "evidence"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(compact(c.endpoint));
    auto [record, exitCode] = Build(inputOf(evidenceOf({fact({c.endpoint})})));
    EXPECT_EQ(listOf(record, 1), c.failures);
    EXPECT_EQ(listOf(record, 0), c.blocked);
    EXPECT_EQ(exitCode, c.failures.empty() && c.blocked.empty() ? 0 : 1);
  }
}

// The policy's local indicators are lower-cased and host-normalized once, before
// any value is tested: an indicator written in capitals or with an ideographic
// full stop still catches every ref and host it names, and only those.
TEST(DeploymentEvidenceAdmission, PreparedLocalIndicatorsCatchEveryValue) {
  const std::string f = "evidence.facts[0]";
  json::Value policy = policyOf();
  policy.AsObject()["localRefIndicators"] = json::List{"LOCALHOST", "corp\xe3\x80\x82"};
  struct Case {
    json::List refs;
    json::List urls;
    std::vector<std::string> failures;
  };
  const Case cases[] = {
      {{"logs/LocalHost/run"},
       {stableEndpoint("https://api.example")},
       {f + ".refs[0] must not use local, loopback, or temporary development evidence"}},
      {{"releases/v1"},
       {stableEndpoint("https://api.example"), stableEndpoint("https://svc.CORP")},
       {f + ".urls[1].url must not be local or loopback"}},
      {{"releases/v1", "zz/localhost"},
       {stableEndpoint("https://localhost.example")},
       {f + ".refs[1] must not use local, loopback, or temporary development evidence",
        f + ".urls[0].url must not be local or loopback"}},
      {{"releases/corporate"}, {stableEndpoint("https://corporate.example")}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(compact(c.refs) + " " + compact(c.urls));
    json::Value one = fact(c.urls);
    one.AsObject()["refs"] = c.refs;
    auto [record, exitCode] = Build(inputOf(evidenceOf({one}), policy));
    EXPECT_EQ(listOf(record, 1), c.failures);
    EXPECT_EQ(exitCode, c.failures.empty() ? 0 : 1);
  }
}

TEST(DeploymentEvidenceAdmission, FactMessages) {
  const std::string f = "evidence.facts[0]";
  struct Case {
    const char* name;
    json::Value input;
    std::vector<std::string> failures;
    std::vector<std::string> blocked;
  };
  json::Value twoFacts = clean();
  twoFacts.AsObject()["evidence"].AsObject()["facts"].AsList().push_back(fact({stableEndpoint("https://api.example")}));
  json::Value nonObjectFirst = clean();
  json::List& facts = nonObjectFirst.AsObject()["evidence"].AsObject()["facts"].AsList();
  facts.insert(facts.begin(), json::Value("x"));
  facts[1].AsObject()["refs"] = json::List{"http://localhost/x"};
  json::Value noEvidence = inputOf(json::Value());
  const Case cases[] = {
      {"local ref named by its sorted position",
       withFact([](json::Object& o) {
         o["refs"] = json::List{"zz/localhost/log", "aa/release"};
       }),
       {f + ".refs[1] must not use local, loopback, or temporary development evidence"},
       {}},
      {"unpinned and upper-case image",
       withFact([](json::Object& o) {
         o["imageRefs"] = json::List{"app:latest", "app@sha256:" + std::string(64, 'A')};
       }),
       {f + ".imageRefs[0] must be pinned by digest with @sha256:<64 hex>",
        f + ".imageRefs[1] must be pinned by digest with @sha256:<64 hex>"},
       {}},
      {"upper-case commit",
       withFact([](json::Object& o) { o["sourceCommits"] = json::List{std::string(40, 'B')}; }),
       {f + ".sourceCommits[0] must be a 40-character lowercase git commit SHA"},
       {}},
      {"only metadata, null",
       withFact([](json::Object& o) {
         for (const char* key : {"refs", "imageRefs", "sourceCommits", "urls"}) o.erase(key);
         o["metadata"] = json::Value();
       }),
       {},
       {f + " must include at least one refs, urls, imageRefs, or sourceCommits entry",
        f + ".metadata must be an object when present"}},
      {"empty urls and unknown key",
       withFact([](json::Object& o) {
         o["urls"] = json::List{};
         o["owner"] = "me";
       }),
       {f + " has unsupported field(s): owner"},
       {f + ".urls must be a non-empty array when present"}},
      {"bad kind and missing fact id",
       withFact([](json::Object& o) {
         o.erase("factId");
         o["kind"] = "2024-01-01";
       }),
       {},
       {"evidence.facts must include factId: deploy.api", f + ".factId must be non-empty text",
        f + ".kind must be stable rule identifier text"}},
      {"repeated fact id", twoFacts, {"evidence facts factId must be unique; duplicate value(s): deploy.api"}, {}},
      {"non-object first fact",
       nonObjectFirst,
       {"evidence.facts[1].refs[0] must not use local, loopback, or temporary development evidence"},
       {"evidence.facts[0] must be an object"}},
      {"no evidence", noEvidence, {}, {"deployment evidence is required"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [record, exitCode] = Build(c.input);
    EXPECT_EQ(listOf(record, 1), c.failures);
    EXPECT_EQ(listOf(record, 0), c.blocked);
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(report::StateText(record.State), c.failures.empty() ? "blocked" : "failed");
  }
}

TEST(DeploymentEvidenceAdmission, CoreFieldsAndForbiddenValues) {
  json::Value in = clean();
  json::Object& evidence = in.AsObject()["evidence"].AsObject();
  evidence["schema"] = "deploy.v2";
  evidence.erase("nonClaims");
  evidence["facts"].AsList()[0].AsObject()["metadata"] =
      json::Object{{"do-not-cite", "fine"}, {"note", "Do-Not-Cite this"}, {"list", json::List{1, "x do-not-cite"}}};
  auto [record, exitCode] = Build(in);
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(listOf(record, 1),
            (std::vector<std::string>{
                "evidence.facts[0].metadata.list[1] must not contain caller-forbidden value indicator(s): DO-NOT-CITE",
                "evidence.facts[0].metadata.note must not contain caller-forbidden value indicator(s): DO-NOT-CITE",
                "evidence.schema must be deploy.v1"}));
  EXPECT_EQ(listOf(record, 0), (std::vector<std::string>{"evidence.nonClaims must be a non-empty string array",
                                                         "evidence.nonClaims must include: Not a rollout approval."}));
  EXPECT_EQ(record.RuleResults[2].Status, "failed");
  EXPECT_EQ(record.RuleResults[1].Message,
            listOf(record, 1)[0] + "; " + listOf(record, 1)[1] + "; " + listOf(record, 1)[2]);
}

// A secret-like value placed in any field must not reach the report, and an
// error about it must not carry it either.
TEST(DeploymentEvidenceAdmission, SecretValuesNeverReachTheOutput) {
  const std::string secret = "password=Sup3rSecretValue99";
  const std::string credentialURL = "https://deploy:Sup3rSecretValue99@api.example";
  struct Case {
    const char* name;
    std::function<void(json::Object& evidence, json::Object& fact, json::Object& endpoint)> edit;
  };
  const Case cases[] = {
      {"schema", [&](json::Object& e, json::Object&, json::Object&) { e["schema"] = secret; }},
      {"proofScope", [&](json::Object& e, json::Object&, json::Object&) { e["proofScope"] = secret; }},
      {"deploymentClaim", [&](json::Object& e, json::Object&, json::Object&) { e["deploymentClaim"] = secret; }},
      {"evidenceId", [&](json::Object& e, json::Object&, json::Object&) { e["evidenceId"] = secret; }},
      {"nonClaims", [&](json::Object& e, json::Object&, json::Object&) { e["nonClaims"] = json::List{secret}; }},
      {"evidence key", [&](json::Object& e, json::Object&, json::Object&) { e[secret] = "x"; }},
      {"factId", [&](json::Object&, json::Object& f, json::Object&) { f["factId"] = secret; }},
      {"kind", [&](json::Object&, json::Object& f, json::Object&) { f["kind"] = secret; }},
      {"refs", [&](json::Object&, json::Object& f, json::Object&) { f["refs"] = json::List{secret}; }},
      {"imageRefs", [&](json::Object&, json::Object& f, json::Object&) { f["imageRefs"] = json::List{secret}; }},
      {"sourceCommits",
       [&](json::Object&, json::Object& f, json::Object&) { f["sourceCommits"] = json::List{secret}; }},
      {"fact key", [&](json::Object&, json::Object& f, json::Object&) { f[secret] = "x"; }},
      {"metadata value",
       [&](json::Object&, json::Object& f, json::Object&) {
         f["metadata"] = json::Object{{"k", secret}};
       }},
      {"metadata key",
       [&](json::Object&, json::Object& f, json::Object&) {
         f["metadata"] = json::Object{{secret, "do-not-cite"}};
       }},
      {"url", [&](json::Object&, json::Object&, json::Object& u) { u["url"] = credentialURL; }},
      {"url secret",
       [&](json::Object&, json::Object&, json::Object& u) { u["url"] = "https://api.example/?" + secret; }},
      {"endpointId", [&](json::Object&, json::Object&, json::Object& u) { u["endpointId"] = secret; }},
      {"endpointKind", [&](json::Object&, json::Object&, json::Object& u) { u["endpointKind"] = secret; }},
      {"approval",
       [&](json::Object&, json::Object&, json::Object& u) {
         u["endpointKind"] = "temporary";
         u["temporaryEndpointApprovalRef"] = secret;
         u["replacementPlanRef"] = credentialURL;
         u["expiresAt"] = secret;
       }},
      {"endpoint key", [&](json::Object&, json::Object&, json::Object& u) { u[secret] = "x"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value in = clean();
    json::Object& evidence = in.AsObject()["evidence"].AsObject();
    json::Object& f = evidence["facts"].AsList()[0].AsObject();
    c.edit(evidence, f, f["urls"].AsList()[0].AsObject());
    auto [record, exitCode] = Build(in);
    const std::string out = compact(record.JSONValue());
    EXPECT_EQ(out.find("Sup3rSecretValue99"), std::string::npos) << out;
    EXPECT_EQ(record.State, report::RecordState::failed);
    EXPECT_EQ(exitCode, 1);
  }
  json::Value raw = clean();
  raw.AsObject()["rawOperatorEvidence"] =
      json::List{json::Object{{"evidenceRef", "ops/log"}, {"payload", json::Object{{"token", secret}}}}};
  auto [record, exitCode] = Build(raw);
  EXPECT_EQ(listOf(record, 1),
            (std::vector<std::string>{"rawOperatorEvidence[0].payload.token must not contain secret-shaped material"}));
  raw.AsObject()["rawOperatorEvidence"].AsList()[0].AsObject()["evidenceRef"] = secret;
  EXPECT_EQ(errorOf(raw), "deployment evidence rawOperatorEvidence[0].evidenceRef must not contain secret-like values");
}

TEST(DeploymentEvidenceAdmission, ForbiddenValueUnderSecretKeyIsLabelledByPosition) {
  json::Value in = withFact([](json::Object& o) {
    o["metadata"] = json::Object{{"a", "x"}, {"password=Sup3rSecretValue99", "DO-NOT-CITE"}};
  });
  auto [record, exitCode] = Build(in);
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(listOf(record, 1),
            (std::vector<std::string>{
                "evidence.facts[0].metadata.{key:1} must not contain secret-shaped key material",
                "evidence.facts[0].metadata.{key:1}.value must not contain caller-forbidden value indicator(s): "
                "DO-NOT-CITE"}));
}

TEST(DeploymentEvidenceAdmission, UnknownKeysUsePlaceholders) {
  json::Value in = clean();
  in.AsObject()["evidence"].AsObject()["password=Sup3rSecretValue99"] = 1;
  in.AsObject()["evidence"].AsObject()[std::string(121, 'k')] = 1;
  in.AsObject()["evidence"].AsObject()["extra"] = 1;
  auto [record, exitCode] = Build(in);
  const std::vector<std::string> failures = listOf(record, 1);
  EXPECT_NE(std::find(failures.begin(), failures.end(),
                      "evidence has unsupported field(s): extra, <redacted-unsupported-field-001>, "
                      "<redacted-unsupported-field-002>"),
            failures.end())
      << compact(record.Diagnostics[1].Value);
}

TEST(DeploymentEvidenceAdmission, AdmissionRefusals) {
  auto doc = [](std::string_view key, json::Value v) {
    json::Value in = clean();
    if (v.IsNull() && key != "evidence") {
      in.AsObject().erase(key);
    } else {
      in.AsObject()[key] = std::move(v);
    }
    return in;
  };
  auto pol = [](std::string_view key, json::Value v) {
    json::Value p = policyOf();
    p.AsObject()[key] = std::move(v);
    return inputOf(evidenceOf({fact({stableEndpoint("https://api.example")})}), p);
  };
  json::Value missingEvidence = clean();
  missingEvidence.AsObject().erase("evidence");
  json::Value bothEmpty = policyOf();
  bothEmpty.AsObject()["requiredFactIds"] = json::List{};
  struct Case {
    json::Value input;
    const char* message;
  };
  const Case cases[] = {
      {json::Value("x"), "deployment evidence admission input must be an object"},
      {doc("other", 1), "deployment evidence admission input has unsupported field(s): other"},
      {doc("schemaVersion", "1"), "deployment evidence admission schemaVersion must be 1"},
      {doc("schemaVersion", json::Value::Number("1e0")), "deployment evidence admission schemaVersion must be 1"},
      {doc("admissionId", "a b"), "deployment evidence admissionId must be stable rule identifier text"},
      {missingEvidence, "deployment evidence admission evidence must be an object"},
      {doc("evidence", json::List{}), "deployment evidence admission evidence must be an object"},
      {doc("rawOperatorEvidence", json::Object{}),
       "deployment evidence rawOperatorEvidence must be an array when present"},
      {doc("rawOperatorEvidence", json::List{json::Object{{"evidenceRef", "r"}}}),
       "deployment evidence rawOperatorEvidence[0].payload is required"},
      {doc("rawOperatorEvidence", json::List{"x"}), "deployment evidence rawOperatorEvidence[0] must be an object"},
      {doc("policy", json::Value()), "deployment evidence admission policy must be an object"},
      {inputOf(json::Value(), bothEmpty),
       "deployment evidence policy must declare requiredFactIds or requiredFactKinds"},
      {pol("requiredFactKinds", json::List{"a b"}),
       "deployment evidence requiredFactKinds must be stable rule identifier text"},
      {pol("expectedProofScope", " "), "deployment evidence expectedProofScope must be non-empty text"},
      {pol("requiredNonClaims", json::List{}), "deployment evidence requiredNonClaims must be non-empty"},
      {pol("localRefIndicators", json::List{"\xc2\xad"}),  // a soft hyphen maps to nothing
       "deployment evidence localRefIndicators must not normalize to empty"},
      {pol("temporaryEndpointHostSuffixes", json::List{"a_b.example"}),
       "deployment evidence temporaryEndpointHostSuffixes must contain valid DNS hosts"},
      {pol("temporaryEndpointHostSuffixes", json::List{".Preview.example", "preview.example"}),
       "deployment evidence temporaryEndpointHostSuffixes must be unique after DNS normalization"},
      {pol("requireDigestPinnedImageRefs", "true"), "deployment evidence requireDigestPinnedImageRefs must be boolean"},
      {doc("nonClaims", json::List{}), "deployment evidence admission nonClaims must be non-empty"},
      {doc("evidence", json::Object{{"facts", json::List{json::Object{{"", 1}}}}}),
       "evidence.facts[0].{key:0} object key must be non-empty text"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.input), c.message);
  // Repeated policy entries are dropped silently; an IP suffix is kept canonical.
  auto [record, exitCode] =
      Build(pol("temporaryEndpointHostSuffixes", json::List{"2001:DB8::1", "preview.example", " preview.example"}));
  EXPECT_EQ(exitCode, 0);
}

}  // namespace
}  // namespace corvane::deploymentevidenceadmission
