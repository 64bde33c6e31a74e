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

# One GoogleTest program per *Test.cpp in a test folder, linked with the given libraries.
function(quvo_tests dir)
  file(GLOB tests CONFIGURE_DEPENDS "${dir}/*Test.cpp")
  foreach(src IN LISTS tests)
    get_filename_component(stem "${src}" NAME_WE)
    get_filename_component(folder "${dir}" NAME)
    set(target "${folder}_${stem}")
    add_executable(${target} "${src}")
    target_link_libraries(${target} PRIVATE quvo_test_support ${ARGN})
    # The page-script tests sample what the engine paints frame by frame and time hover
    # delays; they run alone, so other test programs' load cannot starve their frames.
    # The pointer-watch tests count every crossing and motion this program's windows get:
    # other programs' windows coming and going over them would be counted too.
    set(serial FALSE)
    if(stem MATCHES "^(PageScripts|PointerWatch)")
      set(serial TRUE)
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300 RUN_SERIAL ${serial})
  endforeach()
endfunction()
