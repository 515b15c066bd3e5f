# One static library per source directory under src/, globbed so that a new
# source file needs no edit here.
function(korvex_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  if(NOT sources)
    set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(korvex_${name} STATIC ${sources})
  target_include_directories(korvex_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  foreach(dep ${ARGN})
    target_link_libraries(korvex_${name} PUBLIC korvex_${dep})
  endforeach()
endfunction()

# One GoogleTest binary per directory under tests/cpp/, linked with the
# library of the same name, or with the library given after the name.
function(korvex_test_binary name)
  set(library korvex_${name})
  if(ARGC GREATER 1)
    set(library korvex_${ARGV1})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/cpp/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(korvex_${name}_tests ${sources})
  target_link_libraries(korvex_${name}_tests PRIVATE ${library} GTest::gtest GTest::gtest_main)
  # Helpers shared by the test binaries: #include "support/….h".
  target_include_directories(korvex_${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  # Test records are written as designated initializers that name only the fields a case sets.
  target_compile_options(korvex_${name}_tests PRIVATE -Wno-missing-field-initializers)
  target_compile_definitions(korvex_${name}_tests PRIVATE
    KORVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KORVEX_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
  # Hermetic runs: UTC, and none of the variables that switch colour on or off.
  gtest_discover_tests(korvex_${name}_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "TZ=UTC"
    ENVIRONMENT_MODIFICATION "NO_COLOR=unset:;FORCE_COLOR=unset:;CI=unset:;KORVEX_PRICING_FILE=unset:")
endfunction()
