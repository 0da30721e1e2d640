# Cross-build for 64-bit Windows (windows-cross.cmake) against the libraries
# scripts/windows-deps last completed; tests run under Wine. Nothing here
# changes those libraries, so it stays out of their cache key.

# try_compile projects read the toolchain file again, without the cache,
# but with TOVIK_WINDOWS_DEPS passed on.
if(NOT TOVIK_WINDOWS_DEPS)
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(TOVIK_WINDOWS_DEPS "$ENV{XDG_CACHE_HOME}/tovik/windows-deps/current/prefix")
  else()
    set(TOVIK_WINDOWS_DEPS "$ENV{HOME}/.cache/tovik/windows-deps/current/prefix")
  endif()
endif()
if(NOT IS_DIRECTORY "${TOVIK_WINDOWS_DEPS}")
  message(FATAL_ERROR "no Windows libraries in ${TOVIK_WINDOWS_DEPS}: run scripts/setup --windows")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/windows-cross.cmake)

# Each build folder has its own Wine prefix, made on the first run.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all wine)
