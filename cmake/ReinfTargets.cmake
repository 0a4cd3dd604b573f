# Helpers shared by every CMakeLists of the project.

# Warnings for our own targets (never for third-party code).
function(reinf_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  if(REINF_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# reinf_library(NAME [SHARED] SOURCES ... LIBS ...): a layer of the product.
function(reinf_library name)
  cmake_parse_arguments(A "SHARED" "" "SOURCES;LIBS;PUBLIC_INCLUDE" ${ARGN})
  if(A_SHARED)
    add_library(${name} SHARED ${A_SOURCES})
  else()
    add_library(${name} STATIC ${A_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  reinf_warnings(${name})
endfunction()

# reinf_test(NAME SOURCES ... LIBS ... [LABELS ...]): one GoogleTest executable run by CTest.
# Tests get an offscreen Qt platform; the test main finds the folders of the test data.
function(reinf_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} reinf_test_support GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  reinf_warnings(${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      TIMEOUT ${A_TIMEOUT}
      LABELS "${A_LABELS}"
      # One variable only: gtest_discover_tests splits a ;-list of properties. The test main
      # sets the folders (tests/data, share/reinf, the build tree) itself.
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# reinf_bench(NAME SOURCES ... LIBS ...): a benchmark program under bench/.
function(reinf_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench ${PROJECT_SOURCE_DIR}/tests)
  reinf_warnings(${name})
endfunction()
