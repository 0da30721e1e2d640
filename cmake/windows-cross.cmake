# The cross compilers, flags and search paths for 64-bit Windows with
# Debian's mingw-w64 (posix threads), against the dependency prefix in
# TOVIK_WINDOWS_DEPS. scripts/windows-deps builds the libraries with this
# file alone and keys its cache on it: everything here can change what
# those libraries are. What only the launcher's own build needs goes in
# windows-toolchain.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(tovik_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${tovik_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${tovik_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${tovik_mingw}-windres)
# The compilers' "-posix" suffix hides the tool prefix from CMake's guess.
set(CMAKE_AR ${tovik_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${tovik_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

# Programs link the C and C++ runtimes and winpthread statically, so that
# they need only Windows' own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

if(NOT TOVIK_WINDOWS_DEPS)
  message(FATAL_ERROR "TOVIK_WINDOWS_DEPS names no dependency prefix")
endif()
# try_compile projects read the toolchain file again, without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOVIK_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH "${TOVIK_WINDOWS_DEPS}" /usr/${tovik_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Debian's zlib for mingw comes as a DLL too: take the archive.
set(ZLIB_USE_STATIC_LIBS ON)

# Only the prefix's .pc files (and zlib's), never the build machine's. The
# prefix holds static libraries only, so its .pc files already name every
# library a static link needs.
set(ENV{PKG_CONFIG_LIBDIR}
    "${TOVIK_WINDOWS_DEPS}/lib/pkgconfig:${TOVIK_WINDOWS_DEPS}/share/pkgconfig:/usr/${tovik_mingw}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
