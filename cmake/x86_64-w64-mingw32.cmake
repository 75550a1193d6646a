# Windows x86-64, cross-built with Debian's MinGW-w64 in its POSIX-threads
# flavour (g++-mingw-w64-x86-64-posix, for std::thread) (`make windows`);
# programs run here under Wine (Debian wine64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZELUN_CROSS_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZELUN_CROSS_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELUN_CROSS_PREFIX}-g++-posix)
set(CMAKE_ASM_COMPILER ${ZELUN_CROSS_PREFIX}-gcc-posix)
set(CMAKE_RC_COMPILER ${ZELUN_CROSS_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ZELUN_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(ZELUN_WINE NAMES wine wine64 PATHS /usr/lib/wine)
if(ZELUN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELUN_WINE})
endif()
