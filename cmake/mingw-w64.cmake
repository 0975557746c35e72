# Cross-compiling for Windows x86-64 with Debian's MinGW-w64 (posix threads, so std::thread and
# std::mutex work as on Linux). TAVRO_MINGW_PREFIX names the folder the libraries were built into.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_AR ${triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${triple}-ranlib CACHE FILEPATH "")

# Try-compiles and find_package see the toolchain's own folder and the library prefix, never the
# build machine's /usr/include or /usr/lib.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVRO_MINGW_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${TAVRO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
