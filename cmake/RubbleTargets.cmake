# rubble_library(name SOURCES ... DEPS ...): one library target per source folder.
function(rubble_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${RUBBLE_FLAGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# rubble_program_defaults(name): what every executable of the build links.
function(rubble_program_defaults name)
  if(TARGET rubble_sanitizer_defaults)
    target_link_libraries(${name} PRIVATE rubble_sanitizer_defaults)
  endif()
endfunction()

# rubble_test(name SOURCES ... DEPS ...): one GoogleTest executable per folder, registered with CTest.
function(rubble_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${RUBBLE_FLAGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  rubble_program_defaults(${name})
  target_compile_definitions(${name} PRIVATE RUBBLE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "RUBBLE_ASSETS_DIR=${PROJECT_SOURCE_DIR}/assets;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()

function(rubble_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${RUBBLE_FLAGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  rubble_program_defaults(${name})
  target_compile_definitions(${name} PRIVATE RUBBLE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()
