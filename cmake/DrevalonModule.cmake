# Helpers shared by every module's CMakeLists.
#
#   drevalon_module(platform DEPS ICU::uc ...)
# builds the static library drevalon_<name> from src/<name>/*.cpp (and internal/*.cpp),
# and, when tests are on, the test executable drevalon_<name>_tests from tests/<name>/*.cpp.

function(drevalon_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports -Wrestrict on std::string concatenation at -O3 (a known false positive in
    # libstdc++'s inlined code); keep it a warning so optimised builds of correct code still pass.
    target_compile_options(${target} PRIVATE -Wno-error=restrict)
  endif()
endfunction()

function(drevalon_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # A module whose sources have not landed yet is an interface placeholder.
    add_library(drevalon_${name} INTERFACE)
    target_include_directories(drevalon_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(drevalon_${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(drevalon_${name} STATIC ${sources})
  target_include_directories(drevalon_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(drevalon_${name} PUBLIC ${ARG_DEPS})
  drevalon_warnings(drevalon_${name})
  add_dependencies(drevalon_${name} drevalon_resources)

  set(test_dir ${CMAKE_SOURCE_DIR}/tests/${name})
  if(DREVALON_BUILD_TESTS AND EXISTS ${test_dir})
    file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${test_dir}/*.cpp)
    if(test_sources)
      add_executable(drevalon_${name}_tests ${test_sources})
      target_include_directories(drevalon_${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
      target_link_libraries(drevalon_${name}_tests PRIVATE drevalon_${name} ${ARG_TEST_DEPS}
                            GTest::gtest GTest::gmock GTest::gtest_main)
      drevalon_warnings(drevalon_${name}_tests)
      # Parameterised cases are named by their name generators; NO_PRETTY_VALUES keeps gtest's
      # byte dump of the parameter out of the test names.
      gtest_discover_tests(drevalon_${name}_tests
        NO_PRETTY_VALUES
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "DREVALON_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    endif()
  endif()
endfunction()
