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

# Each build folder has its own Wine prefix, made on the first run, and its
# own virtual display (started by the tests' Wine fixture, cmake/Tovik.cmake):
# Wine's desktop opens on the display its first program finds, and a window
# program opens none without it. The number comes from the folder, away from
# the ones other servers pick.
string(MD5 tovik_display_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${tovik_display_hash}" 0 4 tovik_display_hash)
math(EXPR TOVIK_WINE_DISPLAY "900 + 0x${tovik_display_hash} % 900")
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all
                                  DISPLAY=:${TOVIK_WINE_DISPLAY} wine)
