// Feeds arbitrary pointer text to JSON pointer parsing and selection over a small
// fixed document. Every refusal must be one of the pointer's own messages.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/jsonpointer/jsonpointer.h"

using namespace corvane;

// Parses the input as a pointer, applies it to a document built once and kept for later runs, and
// ignores the selected value. Only the text of a refusal is checked, and an unknown one is printed
// before the abort.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const json::Value document = [] {
    json::Object o;
    // The empty, tilde and slash keys exercise empty tokens and escapes: the pointer //1/~0 goes
    // through the empty key and index 1 to the value 1.
    o[""] = json::List{json::Value(0), json::Object{{"~", json::Value(1)}, {"/", json::Value(2)}}};
    o["a"] = json::Object{{"b", json::List{json::Value("x"), json::Value()}}};
    return json::Value(std::move(o));
  }();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const jsonpointer::Pointer pointer = jsonpointer::Parse(text);
    jsonpointer::SelectParsed(document, pointer);
  } catch (const errors::Error& e) {
    const std::string& m = e.message();
    // Messages that end in varying detail are matched by prefix; a newly worded refusal has to be
    // added here.
    if (m != "JSON pointer must be valid UTF-8" && m != "JSON pointer must be an RFC 6901 pointer" &&
        !m.starts_with("JSON pointer token contains invalid escape: ") &&
        !m.starts_with("JSON pointer array segment must be an index: ") && !m.starts_with("JSON pointer segment ")) {
      std::fprintf(stderr, "unexpected refusal: %s\n", m.c_str());
      std::abort();
    }
  }
  return 0;
}
