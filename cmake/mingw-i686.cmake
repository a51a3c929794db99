# 32-bit Windows DLLs with MinGW-w64: the target the host was written for.
# Programs of the build (tests) run through Debian's wine32 under qemu-i386
# on this machine, whose kernel runs no 32-bit code (cmake/wine32-run).
set(MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine32-run)
# A process start costs about 0.4 s of CPU there, so each test program runs
# once with all its cases, not once per case as elsewhere.
set(PROJECT_TESTS_PER_PROGRAM ON)
