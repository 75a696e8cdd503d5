# Turns the page's style sheet and script into a generated C++ source.
#
# Run as: cmake -DSTYLE=<page.css> -DSCRIPT=<page.js> -DOUT=<generated.cpp> -P embed_assets.cmake
# Each asset becomes one line: lines are trimmed, blank lines dropped and the rest
# joined with one space. The page writes both inside <style> and <script>, so an
# asset that could close its element early stops the build.

function(one_line path out_var)
  file(READ "${path}" text)
  string(REGEX REPLACE "[ \t\r]*\n[ \t\r]*" "\n" text "${text}")
  string(REGEX REPLACE "\n+" " " text "${text}")
  string(STRIP "${text}" text)
  string(TOLOWER "${text}" lowered)
  if(lowered MATCHES "</")
    message(FATAL_ERROR "${path} must not contain \"</\"")
  endif()
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

function(byte_array text out_var)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," hex "${hex}")
  string(REGEX REPLACE "(('\\\\x..',){16})" "\\1\n    " hex "${hex}")
  set(${out_var} "${hex}" PARENT_SCOPE)
endfunction()

one_line("${STYLE}" style)
one_line("${SCRIPT}" script)
byte_array("${style}" style_bytes)
byte_array("${script}" script_bytes)
string(LENGTH "${style}" style_size)
string(LENGTH "${script}" script_size)

set(content "// Generated from page.css and page.js by embed_assets.cmake; edit those files.
#include \"internal/kernel/browserdoc/text.h\"

namespace corvane::browserdoc::internal {
namespace {
constexpr char kStyle[] = {
    ${style_bytes}'\\0'};
constexpr char kScript[] = {
    ${script_bytes}'\\0'};
}  // namespace

std::string_view pageStyle() { return std::string_view(kStyle, ${style_size}); }
std::string_view pageScript() { return std::string_view(kScript, ${script_size}); }

}  // namespace corvane::browserdoc::internal
")
# Rewrite only on change, so an unchanged asset does not rebuild the package.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUT}" "${content}")
endif()
