# Helpers shared by every module's CMakeLists.
#
#   drevalon_module(platform DEPS ICU::uc ...)
# builds the static library drevalon_<name> from src/<name>/*.cpp (and internal/*.cpp),
# and, when tests are on, the test executable drevalon_<name>_tests from tests/<name>/*.cpp.
# Sources under src/<name>/backend/ are left to drevalon_backend, and those under src/<name>/qt/
# to a library of the module's own that links Qt, kept out of the programs that show no window.

# Warnings are on everywhere; they stop the build only with DREVALON_WERROR, which CI turns on, so
# that a newer compiler's new warning never keeps a user from building.
function(drevalon_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(DREVALON_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # GCC 12 reports -Wrestrict on std::string concatenation at -O3 (a known false positive in
      # libstdc++'s inlined code); keep it a warning so optimised builds of correct code still pass.
      target_compile_options(${target} PRIVATE -Wno-error=restrict)
    endif()
  endif()
  if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A unity build includes each source into a generated file, so GCC takes a class defined in a
    # source and holding a type of that source's anonymous namespace for one defined in a header.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# Each test program is one ctest test that runs all its cases in one process: starting a sanitized
# process (and, for the interface, an application object) for every case cost several times what the
# cases themselves do. One case runs with `build-asan/bin/<program> --gtest_filter=Suite.Case`.
#
# In a sanitizer build the test code itself is checked by AddressSanitizer only: the undefined-behaviour
# checks belong to the code under test (which keeps them), and instrumenting every assertion macro of
# the test files for them made the test files take half again as long to compile.
function(drevalon_test_program target)
  cmake_parse_arguments(ARG "" "" "ENVIRONMENT" ${ARGN})
  if(DREVALON_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
  add_test(NAME ${target} COMMAND ${target} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  # A program's cases each bound their own runs where a hang is possible; this limit only ends a program
  # that a loaded machine has slowed past all reason (the swap-loop cases alone took over 1 000 s with
  # two cores shared by a full CPU load).
  set_tests_properties(${target} PROPERTIES TIMEOUT 2400)
  if(ARG_ENVIRONMENT)
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
endfunction()

function(drevalon_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/(backend|qt)/")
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
      drevalon_test_program(drevalon_${name}_tests ENVIRONMENT "DREVALON_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    endif()
  endif()
endfunction()

#   drevalon_backend(av_ffmpeg SOURCES backend/a.cpp ... DEPS PkgConfig::FFMPEG)
# builds the code that needs a heavy third-party library as drevalon_<name>.so, a library of ours
# that the module opens on first use (platform/backend_library.h), so that programs start without
# loading it. It is built next to the programs (bin/) and installed into lib/drevalon/. The same
# code is an object library, drevalon_<name>_objects, for the targets that link it in directly
# (fuzz targets, module tests). A backend links only its own sources and the third-party library:
# never one of our static modules, whose state (localisation, registries, logging) must exist once.
function(drevalon_backend name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(drevalon_${name}_objects OBJECT ${ARG_SOURCES})
  target_include_directories(drevalon_${name}_objects PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(drevalon_${name}_objects PUBLIC ${ARG_DEPS})
  # Only the entry is exported; everything else stays inside the library.
  set_target_properties(drevalon_${name}_objects PROPERTIES POSITION_INDEPENDENT_CODE ON
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  drevalon_warnings(drevalon_${name}_objects)

  add_library(drevalon_${name} MODULE)
  target_link_libraries(drevalon_${name} PRIVATE drevalon_${name}_objects)
  # Unresolved symbols fail the link, not the first comparison that opens the library. Sanitizer
  # and fuzzer runtimes are the program's to provide, so those builds leave them open.
  if(NOT DREVALON_SANITIZE AND NOT DREVALON_BUILD_FUZZ)
    target_link_options(drevalon_${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(drevalon_${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  install(TARGETS drevalon_${name} LIBRARY DESTINATION lib/drevalon)
endfunction()
