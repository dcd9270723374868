# Shared target settings: warnings are errors in our own code; sanitizers when asked for.
set(LUMATEX_WARNINGS -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND LUMATEX_WARNINGS -Wno-unused-command-line-argument)
else()
  list(APPEND LUMATEX_WARNINGS -Wshadow=local)
endif()
# g++ 12 (Debian 12 ships 12.2) reports overlapping copies inside libstdc++'s own std::string code once that code is
# inlined at -O3: a false -Wrestrict, GCC bug 105329, which would stop the release build on an error in the standard
# library. Only that one diagnostic goes, and only for g++ 12; every other warning stays an error.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND LUMATEX_WARNINGS -Wno-restrict)
  # At -O3 the same compiler also reports std::vector's own insert and resize as reading or writing past the buffer
  # it has just grown (-Warray-bounds, -Wstringop-overread, -Wstringop-overflow: GCC bugs 107852 and 106199), and the
  # inactive members of a std::variant being moved as maybe uninitialised (GCC bug 105562). The development build at
  # -O2 keeps these warnings as errors, and the sanitizer builds check the accesses themselves.
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    list(APPEND LUMATEX_WARNINGS -Wno-array-bounds -Wno-stringop-overread -Wno-stringop-overflow
         -Wno-maybe-uninitialized)
  endif()
endif()

# With fuzz targets in the build, every library carries coverage instrumentation, so libFuzzer sees the code it
# drives and not only the target file.
if(LUMATEX_BUILD_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(LUMATEX_SANITIZE STREQUAL "address,undefined")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(LUMATEX_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(LUMATEX_SANITIZE)
  message(FATAL_ERROR "LUMATEX_SANITIZE is \"address,undefined\", \"thread\" or empty, not \"${LUMATEX_SANITIZE}\"")
endif()

# Test, benchmark and build-tool programs link without debug information: each links most of the tree, so a build
# tree kept one copy of every library's debug information per program (26 GB). Their symbols stay, so stacks and
# profiles still name functions; the libraries and the installed programs keep their debug information. Configure
# with LUMATEX_LINK_DEBUG_INFO=ON to step through one of them in a debugger.
option(LUMATEX_LINK_DEBUG_INFO "Keep debug information in the test, benchmark and build-tool programs" OFF)
function(lumatex_link_without_debug_info target)
  if(NOT LUMATEX_LINK_DEBUG_INFO AND NOT LUMATEX_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--strip-debug)
  endif()
endfunction()

# Static libraries are thin archives: they name their objects instead of holding a second copy of them (the build
# tree's libraries are only ever linked in place).
set(CMAKE_C_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_C_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")

# lumatex_library(NAME [EXCLUDE subfolder...] ...) builds one static library from the .cpp files of the current
# folder and its subfolders, but tests/ and the subfolders named in EXCLUDE (which build something of their own).
function(lumatex_library name)
  cmake_parse_arguments(ARG "" "" "LIBS;PRIVATE_LIBS;EXCLUDE" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*/*.cpp)
  foreach(_folder tests ${ARG_EXCLUDE})
    list(FILTER _sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${_folder}/")
  endforeach()
  if(NOT _sources)
    # A folder whose sources have not been written yet still gives a library others can link.
    set(_empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${_empty} "")
    set(_sources ${_empty})
  endif()
  add_library(${name} STATIC ${_sources})
  target_compile_options(${name} PRIVATE ${LUMATEX_WARNINGS})
  # Headers are included by folder: #include "Platform/Foundation/NumberText.h".
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# lumatex_tests(NAME LIBS ... LABELS ...) builds one GoogleTest program from tests/*.cpp of the current folder.
function(lumatex_tests name)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT _sources)
    return()
  endif()
  add_executable(${name} ${_sources})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_options(${name} PRIVATE ${LUMATEX_WARNINGS})
  target_compile_definitions(${name} PRIVATE
    LUMATEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" LUMATEX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # Any test may check a PNG it got with the independent readers of Platform/Imaging/tests/IndependentPNGReaders.h.
  target_compile_definitions(${name} PRIVATE LUMATEX_PNGCHECK="${LUMATEX_PNGCHECK}")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} PNG::PNG GTest::gtest GTest::gmock GTest::gtest_main)
  lumatex_link_without_debug_info(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# lumatex_bench(NAME SOURCES ... LIBS ...): a Google Benchmark program, built but never run as a test.
function(lumatex_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_compile_options(${name} PRIVATE ${LUMATEX_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  lumatex_link_without_debug_info(${name})
endfunction()

# lumatex_fuzzer(NAME SOURCES ... LIBS ...): a libFuzzer target (clang only), built but not run as a test.
function(lumatex_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_compile_options(${name} PRIVATE ${LUMATEX_WARNINGS} -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()

# lumatex_ui_tests(PREFIX LIBS ... [DISPLAY file.cpp ...] [DBUS file.cpp ...] [SCALE2 file.cpp ...]) builds one Qt
# Test program per tests/*.cpp of the current folder, run by CTest under the label "ui" (the sanitizer stages, which
# take only "core" and "platform", leave them out). Plain widget tests run on the offscreen platform; those named
# under DISPLAY run on an X server: each on one of its own (scripts/with-xvfb) when Xvfb is installed, so window
# tests running side by side never take each other's focus, else on the one in DISPLAY (they skip, with code 77,
# when there is none unless LUMATEX_REQUIRE_DISPLAY is set); those under DBUS run in a session bus of their own
# (dbus-run-session). Those under SCALE2 run once more as PREFIX.NAMEAtScale2 at twice the scale, their screenshots
# in screenshots/scale2.
find_program(LUMATEX_XVFB Xvfb)
function(lumatex_ui_tests prefix)
  cmake_parse_arguments(ARG "" "" "LIBS;DISPLAY;DBUS;SCALE2;ROWS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  foreach(_source ${_sources})
    get_filename_component(_base ${_source} NAME_WE)
    get_filename_component(_file ${_source} NAME)
    set(_target ${prefix}_${_base})
    add_executable(${_target} ${_source})
    set_target_properties(${_target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests AUTOMOC ON)
    target_compile_options(${_target} PRIVATE ${LUMATEX_WARNINGS})
    target_compile_definitions(${_target} PRIVATE
      LUMATEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" LUMATEX_BINARY_DIR="${CMAKE_BINARY_DIR}")
    target_include_directories(${_target} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${_target} PRIVATE ${ARG_LIBS} Qt6::Test)
    lumatex_link_without_debug_info(${_target})
    set(_command $<TARGET_FILE:${_target}>)
    set(_environment "LUMATEX_SCREENSHOTS=${CMAKE_BINARY_DIR}/screenshots")
    if(_file IN_LIST ARG_DISPLAY)
      list(APPEND _environment "QT_QPA_PLATFORM=xcb" "LUMATEX_TEST_DISPLAY=1")
    else()
      list(APPEND _environment "QT_QPA_PLATFORM=offscreen")
    endif()
    if(_file IN_LIST ARG_DBUS)
      find_program(LUMATEX_DBUS_RUN_SESSION dbus-run-session REQUIRED)
      set(_command ${LUMATEX_DBUS_RUN_SESSION} -- ${_command})
    endif()
    if(_file IN_LIST ARG_DISPLAY AND LUMATEX_XVFB)
      set(_command ${CMAKE_SOURCE_DIR}/scripts/with-xvfb ${_command})
    endif()
    if(_file IN_LIST ARG_ROWS)
      # A long table runs as one test per row (the list <base>_ROWS holds "function:row" names), side by side and
      # each within the time one row takes.
      foreach(_row ${${_base}_ROWS})
        string(REGEX REPLACE "^[^:]*:" "" _name "${_row}")
        add_test(NAME ${prefix}.${_base}.${_name} COMMAND ${_command} ${_row})
        set_tests_properties(${prefix}.${_base}.${_name} PROPERTIES LABELS ui ENVIRONMENT "${_environment}"
          SKIP_RETURN_CODE 77 TIMEOUT 300)
      endforeach()
      continue()
    endif()
    add_test(NAME ${prefix}.${_base} COMMAND ${_command})
    set_tests_properties(${prefix}.${_base} PROPERTIES LABELS ui ENVIRONMENT "${_environment}" SKIP_RETURN_CODE 77
      TIMEOUT 300)
    if(_file IN_LIST ARG_SCALE2)
      set(_scaled ${_environment})
      list(TRANSFORM _scaled REPLACE "^LUMATEX_SCREENSHOTS=.*" "LUMATEX_SCREENSHOTS=${CMAKE_BINARY_DIR}/screenshots/scale2")
      list(APPEND _scaled "QT_SCALE_FACTOR=2")
      add_test(NAME ${prefix}.${_base}AtScale2 COMMAND ${_command})
      set_tests_properties(${prefix}.${_base}AtScale2 PROPERTIES LABELS ui ENVIRONMENT "${_scaled}"
        SKIP_RETURN_CODE 77 TIMEOUT 300)
    endif()
  endforeach()
endfunction()

# lumatex_program_tests(PREFIX NAME...): the named window tests of a folder run the whole program as main builds it
# (lumatex_program), on the example, with the resources and the first library it installs.
function(lumatex_program_tests prefix)
  foreach(_test ${ARGN})
    if(TARGET ${prefix}_${_test})
      target_link_libraries(${prefix}_${_test} PRIVATE lumatex_program)
      add_dependencies(${prefix}_${_test} lumatex_resources lumatex_example lumatex_library_folders)
    endif()
  endforeach()
endfunction()
