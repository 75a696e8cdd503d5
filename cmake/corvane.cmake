# corvane_package(<name> SOURCES <files...> [DEPS <packages...>] [LIBS <targets...>] [TEST_SOURCES <files...>] [TEST_LIBS <targets...>])
#
# Declares the static library corvane_<name> from the package's sources, linked to
# the libraries of the packages it builds on (DEPS, by package name) and to outside
# libraries (LIBS). When <name>_test.cpp exists beside the sources (or TEST_SOURCES
# are given), its tests join the unit-test binary of the package's layer and run
# as the CTest test <name> (see corvane_package_tests below).
function(corvane_package name)
  cmake_parse_arguments(P "" "" "SOURCES;DEPS;LIBS;TEST_SOURCES;TEST_LIBS" ${ARGN})
  set(target corvane_${name})
  if(P_SOURCES)
    add_library(${target} STATIC ${P_SOURCES})
    # A package's sources compile as one translation unit (CORVANE_UNITY): the
    # shared headers are parsed, and their inline code optimised, once per
    # package instead of once per file, which halves the build's compile time.
    # Sources generated into the build tree (embedded assets) stay apart.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ${CORVANE_UNITY} UNITY_BUILD_BATCH_SIZE 0)
    foreach(src ${P_SOURCES})
      if(src MATCHES "^${CMAKE_BINARY_DIR}/")
        set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR})
  foreach(dep ${P_DEPS})
    target_link_libraries(${target} ${scope} corvane_${dep})
  endforeach()
  if(P_LIBS)
    target_link_libraries(${target} ${scope} ${P_LIBS})
  endif()
  if(NOT P_TEST_SOURCES AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}_test.cpp)
    set(P_TEST_SOURCES ${name}_test.cpp)
  endif()
  if(P_TEST_SOURCES)
    corvane_package_tests(${name} ${target} SOURCES ${P_TEST_SOURCES} LIBS ${P_TEST_LIBS})
  endif()
endfunction()

# The unit tests of a layer (kernel, command, the rest) are linked into one binary,
# <layer>_unit_tests, made by tests/unit/CMakeLists.txt once every package has
# declared itself: each package's test sources compile into the object library
# <name>_test_objects, and the CTest test <name> (label unit) runs the layer's
# binary on the tests declared in the package's directory only. One statically
# linked binary per layer in place of one per package keeps the build tree and
# the link time small. The target <name>_test builds the layer's binary.
function(corvane_package_tests name target)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(rel MATCHES "^internal/kernel/")
    set(layer kernel)
  elseif(rel MATCHES "^internal/command/")
    set(layer command)
  else()
    set(layer app)
  endif()
  set(dirs)
  foreach(src ${T_SOURCES})
    get_filename_component(src ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(dir ${src} DIRECTORY)
    file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${dir})
    list(APPEND dirs ${dir})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  list(JOIN dirs "," dirs)
  add_library(${name}_test_objects OBJECT ${T_SOURCES})
  target_link_libraries(${name}_test_objects PUBLIC ${target} ${T_LIBS} GTest::gmock GTest::gtest)
  corvane_unit_test_flags(${name}_test_objects)
  target_precompile_headers(${name}_test_objects REUSE_FROM corvane_unit_pch)
  set_property(GLOBAL APPEND PROPERTY CORVANE_UNIT_TESTS_${layer} ${name}_test_objects)
  set_property(GLOBAL APPEND PROPERTY CORVANE_UNIT_PACKAGES_${layer} ${name})
  add_test(NAME ${name} COMMAND $<TARGET_FILE:${layer}_unit_tests> --unit_dirs=${dirs} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES LABELS unit ENVIRONMENT "CORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# What every unit-test object is compiled with: the repository root for the tests
# that read files beside their package and, in the optimised build types, no
# optimisation and line tables only. The tests' own code needs neither -O2 nor
# full debug info (the sanitizer tree, a Debug build, checks it), and it is about
# half of the build's compile time; -O0 -g1 costs about a fifth less than
# -Og -g1. The code under test keeps the build type's flags.
function(corvane_unit_test_flags target)
  target_compile_definitions(${target} PRIVATE CORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # -pthread everywhere (RE2's flags bring it to most tests) so that every test
  # object matches the precompiled header's macros.
  target_compile_options(${target} PRIVATE -pthread $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O0 -g1>)
endfunction()

# The precompiled header that every unit-test object reuses: GoogleTest, GoogleMock
# and the standard headers the tests include, parsed once per build tree instead
# of once per test file (their parsing is most of a small test file's cost).
add_library(corvane_unit_pch OBJECT ${PROJECT_SOURCE_DIR}/tests/unit/pch.cpp)
target_link_libraries(corvane_unit_pch PUBLIC GTest::gmock GTest::gtest)
corvane_unit_test_flags(corvane_unit_pch)
target_precompile_headers(corvane_unit_pch PRIVATE
  <gmock/gmock.h> <gtest/gtest.h>
  <algorithm> <cstdlib> <filesystem> <fstream> <functional> <map> <optional> <set> <sstream> <string>
  <string_view> <vector>)
