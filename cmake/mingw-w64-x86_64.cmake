# Cross-building for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads variant, which gives
# std::thread and std::mutex). Libraries are looked for in the MinGW sysroot and in the prefix
# scripts/build-windows-deps fills; programs run on this machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(DOMUS_MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${DOMUS_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DOMUS_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${DOMUS_MINGW_HOST}-windres)
set(CMAKE_AR ${DOMUS_MINGW_HOST}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${DOMUS_MINGW_HOST}-ranlib CACHE FILEPATH "")

get_filename_component(_domus_source "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(DOMUS_WINDOWS_DEPS "${_domus_source}/build-windows/deps/prefix" CACHE PATH "Windows libraries built by scripts/build-windows-deps")
set(CMAKE_FIND_ROOT_PATH "${DOMUS_WINDOWS_DEPS}" /usr/${DOMUS_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${DOMUS_WINDOWS_DEPS}/lib/pkgconfig:/usr/${DOMUS_MINGW_HOST}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# Static libraries only: the test programs then run under wine without any DLL beside them.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
