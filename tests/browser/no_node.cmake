# Stands in for the browser test when node is missing: a failure under CI=true,
# a skip (exit code 77) elsewhere.
if("$ENV{CI}" STREQUAL "true")
  message(FATAL_ERROR "browser test: node is not installed (run scripts/setup-browser)")
endif()
message(STATUS "browser test: skipped: node is not installed; run scripts/setup-browser to enable it")
cmake_language(EXIT 77)
