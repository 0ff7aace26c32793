# Project-wide compile settings and the helpers every folder uses.

add_library(vexa_options INTERFACE)
target_include_directories(vexa_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(vexa_options INTERFACE -Wall -Wextra)

if(VEXA_SANITIZE)
  target_compile_options(vexa_options INTERFACE -fsanitize=${VEXA_SANITIZE} -fno-omit-frame-pointer -g)
  target_link_options(vexa_options INTERFACE -fsanitize=${VEXA_SANITIZE})
  if(VEXA_SANITIZE MATCHES "undefined")
    target_compile_options(vexa_options INTERFACE -fno-sanitize-recover=undefined)
  endif()
endif()

# vexa_library(<name> SOURCES ... [DEPS ...]): the static library of one folder.
function(vexa_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC vexa_options ${ARG_DEPS})
endfunction()

# vexa_test(<name> SOURCES ... [DEPS ...] [LABELS ...]): one GoogleTest executable, registered
# with CTest. Label "threads" puts a test in the ThreadSanitizer run (scripts/test-tsan.sh).
function(vexa_test name)
  if(NOT VEXA_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vexa_options ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(props TIMEOUT 120)
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# vexa_resource_library(<name> SOURCES <file.c> ...): a resource library: a shared object of data only (no
# code, no start files, no C library), such as a string table image exported under its name. Built without
# the project's options, so no sanitizer adds code or a runtime dependency to it.
function(vexa_resource_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES C_VISIBILITY_PRESET hidden LINKER_LANGUAGE C)
  target_link_options(${name} PRIVATE -nostdlib -nostartfiles -Wl,-z,noexecstack)
endfunction()
