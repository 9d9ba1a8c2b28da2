# GoogleTest for every build: Debian's library natively, built from Debian's
# sources for the Windows cross builds (run under wine through the emulator).
if(CMAKE_CROSSCOMPILING)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh)
else()
  find_package(GTest REQUIRED)
endif()

# orvanta_add_test(<name> SOURCES <files...> LIBS <targets...>): one test
# executable, run by ctest as one test (under wine in the cross builds), with
# the shared test helpers of tests/common (the test host, the recording host).
function(orvanta_add_test name)
  cmake_parse_arguments(arg "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  # Tests may drive the toolkit's platform layer (its headers included as
  # "gui/platform/...").
  target_link_libraries(${name} PRIVATE ${arg_LIBS} orvanta_test_host GTest::gtest_main
                                        $<TARGET_NAME_IF_EXISTS:orvanta_gui_platform>)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
endfunction()
