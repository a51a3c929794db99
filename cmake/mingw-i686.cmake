# 32-bit Windows DLLs with MinGW-w64: the target the host was written for.
# This machine cannot run 32-bit Windows code; the build checks these DLLs
# statically (exports, imports, calling convention).
set(MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
