/*
 * Loads JSON fixtures for tests and pulls the failure messages out of reports. A fixture is read
 * and decoded at its first use and then held, and callers receive copies, so a test can alter its
 * value without affecting another.
 */
#include "internal/command/gradualadoption/test_support.h"

#include <fstream>
#include <sstream>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::gradualadoption::testsupport {
namespace {

json::Value readTestdata(std::string_view name) {
  std::string path = CORVANE_SOURCE_DIR "/internal/command/gradualadoption/testdata/";
  path += name;
  std::ifstream f(path);
  std::stringstream text;
  text << f.rdbuf();
  return decode(text.str());
}

}  // namespace

json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 24); }

json::Value profile() {
  // If the read throws, the static stays uninitialised and the next call tries again.
  static const json::Value stored = readTestdata("profile.json");
  return stored;
}

json::Value guidanceInput() {
  static const json::Value stored = readTestdata("guidance.json");
  return stored;
}

std::vector<std::string> failureTexts(const json::Value& report) {
  std::vector<std::string> out;
  for (const json::Value& rule : report.AsObject().at("ruleResults").AsList()) {
    if (rule.AsObject().at("status").AsString() == "failed") out.push_back(rule.AsObject().at("message").AsString());
  }
  return out;
}

}  // namespace corvane::gradualadoption::testsupport
