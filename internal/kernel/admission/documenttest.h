// Test helpers for tests that start from a stored JSON document and change one
// member at a time to show each refusal:
//
//   static const json::Value input = admission::ReadTestDocument("internal/command/x/testdata/input.json");
//   json::Value doc = input;
//   admission::SetAt("owner.id", R"("other")")(doc.AsObject());
#pragma once

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/json/json.h"

namespace corvane::admission {

// Reads and decodes the file at `path`, relative to the source tree named by the
// test build's CORVANE_SOURCE_DIR.
inline json::Value ReadTestDocument(const std::string& path) {
  std::ifstream f(std::string(CORVANE_SOURCE_DIR) + "/" + path);
  std::stringstream text;
  text << f.rdbuf();
  return DecodeJSONBytes(text.str(), 1 << 24);
}

using DocumentEdit = std::function<void(json::Object&)>;

namespace testdetail {
// The object holding the last name of a dotted path of objects, and that name.
inline json::Object& parentAt(json::Object& o, const std::string& path, std::string& last) {
  json::Object* at = &o;
  last = path;
  for (size_t dot; (dot = last.find('.')) != std::string::npos; last = last.substr(dot + 1)) {
    at = &(*at)[last.substr(0, dot)].AsObject();
  }
  return *at;
}
}  // namespace testdetail

// Sets the member at a dotted path of objects to the decoded raw text.
inline DocumentEdit SetAt(std::string path, std::string raw) {
  return [path, raw](json::Object& o) {
    std::string last;
    testdetail::parentAt(o, path, last)[last] = DecodeJSONBytes(raw, 1 << 24);
  };
}

// Removes the member at a dotted path of objects.
inline DocumentEdit EraseAt(std::string path) {
  return [path](json::Object& o) {
    std::string last;
    testdetail::parentAt(o, path, last).erase(last);
  };
}

}  // namespace corvane::admission
