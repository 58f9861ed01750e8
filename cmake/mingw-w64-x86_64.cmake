# Cross-building for 64-bit Windows on Debian with MinGW-w64 (g++-mingw-w64-x86-64-posix):
#   cmake --preset windows
# The posix thread model, because GCC 12's win32 model has no std::thread. Programs are linked
# statically (libstdc++, libgcc, winpthread), so an .exe needs only the DLLs of Windows itself.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MIRROWIN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MIRROWIN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MIRROWIN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MIRROWIN_MINGW_TRIPLE}-windres)

# Libraries and headers come from the cross compiler's own tree only: nothing of Linux's
# /usr/include or /usr/lib may end up in a Windows program.
set(CMAKE_FIND_ROOT_PATH /usr/${MIRROWIN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
