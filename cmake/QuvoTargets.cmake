# Precompiled headers. Parsing the standard library, glib, nlohmann/json, gtkmm, WebKit and
# GoogleTest is much of the compile time of a file that does little else. Each set is
# compiled once, by the first target of its kind, and reused by the others (REUSE_FROM):
# every file is compiled with the same options, which GCC needs to accept a shared one.
set(QUVO_PCH_BASE <algorithm> <filesystem> <functional> <map> <memory> <optional> <set> <string> <string_view>
                  <vector> <glib.h> <nlohmann/json.hpp>)
set(QUVO_PCH_GUI ${QUVO_PCH_BASE} <gtkmm.h> <webkit2/webkit2.h>)
set(QUVO_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)

# One static library per folder of src/: every .cpp in the folder belongs to it,
# so adding a component is adding its file pair.
function(quvo_library name dir)
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# One GoogleTest program per *Test.cpp in a test folder, linked with the given libraries,
# reusing the precompiled headers of the target named after PCH. With OWN_DISPLAY, every
# test of the folder runs with an X server and a session bus of its own
# (tests/support/own-display), so tests running side by side cannot take each other's
# focus, pointer or bus names; DISPLAY_FOR names the programs (by file name, without
# ".cpp") of a folder without one that need it all the same. The programs named after
# DESKTOP run with a window manager on their display too: focus, frames and stacking as
# users have them.
function(quvo_tests dir)
  cmake_parse_arguments(PARSE_ARGV 1 arg "OWN_DISPLAY" "PCH" "DISPLAY_FOR;DESKTOP")
  file(GLOB tests CONFIGURE_DEPENDS "${dir}/*Test.cpp")
  foreach(src IN LISTS tests)
    get_filename_component(stem "${src}" NAME_WE)
    get_filename_component(folder "${dir}" NAME)
    set(target "${folder}_${stem}")
    add_executable(${target} "${src}")
    target_link_libraries(${target} PRIVATE quvo_test_support ${arg_UNPARSED_ARGUMENTS})
    target_precompile_headers(${target} REUSE_FROM ${arg_PCH})
    if(arg_OWN_DISPLAY OR stem IN_LIST arg_DISPLAY_FOR)
      set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/support/own-display")
    endif()
    # The page-script tests sample what the engine paints frame by frame and time hover
    # delays; they run alone, so other test programs' load cannot starve their frames.
    set(serial FALSE)
    if(stem MATCHES "^PageScripts")
      set(serial TRUE)
    endif()
    set(environment "")
    if(stem IN_LIST arg_DESKTOP)
      set(environment "QUVO_TEST_WINDOW_MANAGER=openbox")
    endif()
    # The limit is there to end a test that hangs, not to time one: the slowest (the page
    # tools' fuzz, under the sanitizers) takes over 3 minutes on two busy cores. The test
    # program aborts itself 30 s before it to show where it hung (tests/support/TestMain.cpp).
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 600 RUN_SERIAL ${serial} ENVIRONMENT "${environment}")
  endforeach()
endfunction()
