# Turns the adapter's TypeScript template into a generated C++ source holding
# its exact bytes.
#
# Run as: cmake -DTEMPLATE=<adapter.ts> -DOUT=<generated.cpp> -P embed_template.cmake

file(READ "${TEMPLATE}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x..',){16})" "\\1\n    " bytes "${bytes}")

set(content "// Generated from tessal-json-report-cli-adapter.ts by embed_template.cmake; edit that file.
#include <string_view>

namespace corvane::jsonreportcliadaptersource {
namespace {
constexpr char kTemplate[] = {
    ${bytes}'\\0'};
}  // namespace

std::string_view adapterTemplate() { return std::string_view(kTemplate, ${size}); }

}  // namespace corvane::jsonreportcliadaptersource
")
# Rewrite only on change, so an unchanged template does not rebuild the package.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUT}" "${content}")
endif()
