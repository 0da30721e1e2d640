# tovik_library(<target> [DEPS <targets...>])
# A static library of every .cpp beside the CMakeLists.txt that calls it.
# Headers are included from the libs/ root ("base/error.hpp").
function(tovik_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${srcs} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/libs ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# tovik_test_sources(<variable> <folder>)
# Every <folder>/*_test.cpp, and the tests that only the target system can
# run: <folder>/posix/*_test.cpp on Linux, <folder>/win32/*_test.cpp on
# Windows.
function(tovik_test_sources variable folder)
  if(WIN32)
    set(system win32)
  else()
    set(system posix)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${folder}/*_test.cpp ${folder}/${system}/*_test.cpp)
  set(${variable} ${srcs} PARENT_SCOPE)
endfunction()

# tovik_tests(<target> [DEPS <targets...>])
# One GoogleTest program of every test source of tests/ (see
# tovik_test_sources), registered with CTest.
function(tovik_tests name)
  if(NOT TOVIK_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  # On Windows the testbed's peers run in a Linux build's testbed host
  # (TOVIK_TESTBED_HOST): without one, the programs that need peers are
  # left out; those that need a testbed piece Windows does not build are
  # left out always.
  if(WIN32)
    set(reason "")
    if(ARG_DEPS MATCHES "(^|;)tovik_testbed_demo(;|$)")
      set(reason "it links a testbed piece that is Linux-only")
    elseif(ARG_DEPS MATCHES "(^|;)tovik_testbed_(display|portal|realm|signing|website)(;|$)" AND NOT TOVIK_TESTBED_HOST)
      set(reason "it needs the testbed host: set TOVIK_TESTBED_HOST")
    endif()
    if(reason)
      message(STATUS "${name}: not built for Windows (${reason})")
      return()
    endif()
  endif()
  tovik_test_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Labelled by program, so that a run can pick whole programs (scripts/tsan).
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${name} ${TOVIK_WINE_FIXTURE})
endfunction()

# tovik_wine_tests()
# For tests run under Wine: the Wine prefix made once before the first test
# starts, rather than by several tests at once, and one Wine server kept up
# until the last one has ended, then ended. Every registered test names
# ${TOVIK_WINE_FIXTURE} among its properties (empty when not under Wine). A server left to end itself
# when idle ends now and then just as the next test connects to it, which
# then fails at once ("wine client error ... Connection reset by peer").
function(tovik_wine_tests)
  set(TOVIK_WINE_FIXTURE "" PARENT_SCOPE)
  if(NOT (WIN32 AND TOVIK_TESTS AND CMAKE_CROSSCOMPILING_EMULATOR))
    return()
  endif()
  set(TOVIK_WINE_FIXTURE FIXTURES_REQUIRED tovik_wine PARENT_SCOPE)
  # The emulator is "env <variables> wine": the same variables, other programs.
  set(wine_env ${CMAKE_CROSSCOMPILING_EMULATOR})
  list(POP_BACK wine_env)
  # The server, and the services wineboot starts, go on in the background:
  # they keep none of the test's output open, or CTest would wait for them.
  #
  # Wine's crash debugger is turned off ("false" starts nothing): left on, it
  # prints a backtrace and ends the crashed program, whose exit code is then
  # lost about half the time, and a crash passed as a test. Without it an
  # unhandled exception ends the program with the exception's code.
  set(ae_debug "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug")
  #
  # The display the emulator names comes up first, so that Wine's desktop,
  # which wineboot starts, opens on it; it ends with the server.
  set(xvfb_pid ${CMAKE_BINARY_DIR}/wine-display.pid)
  set(xvfb_socket /tmp/.X11-unix/X${TOVIK_WINE_DISPLAY})
  set(start_display "if ! [ -S ${xvfb_socket} ]; then Xvfb :${TOVIK_WINE_DISPLAY} -screen 0 2560x1600x24 -nolisten tcp </dev/null >/dev/null 2>&1 & echo $! >${xvfb_pid}; for i in $(seq 100); do [ -S ${xvfb_socket} ] && break; sleep 0.1; done; fi")
  add_test(NAME Wine.PrefixMade COMMAND ${wine_env} sh -c "${start_display}; wineserver -p </dev/null >/dev/null 2>&1 && wineboot -i </dev/null >/dev/null 2>&1 && wine reg add '${ae_debug}' /v Debugger /t REG_SZ /d false /f </dev/null >/dev/null 2>&1")
  add_test(NAME Wine.ServerEnded COMMAND ${wine_env} sh -c "wineserver -k; status=$?; if [ -f ${xvfb_pid} ]; then kill $(cat ${xvfb_pid}); rm -f ${xvfb_pid}; fi; exit $status")
  set_tests_properties(Wine.PrefixMade PROPERTIES FIXTURES_SETUP tovik_wine)
  # A server that has already gone (none left running) is as good as one
  # ended.
  set_tests_properties(Wine.ServerEnded PROPERTIES FIXTURES_CLEANUP tovik_wine SKIP_RETURN_CODE 1)
endfunction()

# tovik_fuzz([DEPS <targets...>] MAX_LEN <name> <bytes> [<name> <bytes>...])
# One libFuzzer program per fuzz/<name>_fuzz.cpp, named tovik_<name>_fuzz,
# seeded from fuzz/corpus/<name>/ (and fuzz/corpus/<name>.dict when present).
# MAX_LEN gives each target its longest input: past the largest cap of the
# reader it drives, so that the fuzzer reaches the code that refuses a text
# over its cap. Built only with TOVIK_FUZZ (clang).
function(tovik_fuzz)
  if(NOT TOVIK_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS;MAX_LEN" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(src IN LISTS srcs)
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" name ${stem})
    list(FIND ARG_MAX_LEN ${name} at)
    if(at EQUAL -1)
      message(FATAL_ERROR "fuzz target ${name} has no MAX_LEN")
    endif()
    math(EXPR at "${at} + 1")
    list(GET ARG_MAX_LEN ${at} max_len)
    set(target tovik_${name}_fuzz)
    add_executable(${target} ${src})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${target} PRIVATE ${ARG_DEPS})
    set_property(GLOBAL APPEND PROPERTY TOVIK_FUZZ_NAMES ${target})
    set_property(GLOBAL APPEND PROPERTY TOVIK_FUZZ_TARGETS
                 "${name} $<TARGET_FILE:${target}> ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name} ${max_len}")
  endforeach()
endfunction()
