# The third-party libraries of the Windows DLLs: static libraries that
# scripts/windows-deps cross-builds from Debian's source packages into
# .deps/win-<arch>, so that every DLL imports system DLLs only.
set(WINDOWS_DEPS_DIR ${CMAKE_SOURCE_DIR}/.deps/win-${CMAKE_SYSTEM_PROCESSOR}
    CACHE PATH "Static third-party libraries for this Windows architecture")
if(NOT EXISTS ${WINDOWS_DEPS_DIR}/lib/libarchive.a OR
   NOT EXISTS ${WINDOWS_DEPS_DIR}/openssl/lib/libssl.a OR
   NOT EXISTS ${WINDOWS_DEPS_DIR}/winpthreads/lib/libpthread.a)
  message(FATAL_ERROR "No libarchive, OpenSSL or winpthreads for ${CMAKE_SYSTEM_PROCESSOR} in ${WINDOWS_DEPS_DIR}: "
                      "run scripts/bootstrap, then scripts/windows-deps ${CMAKE_SYSTEM_PROCESSOR}")
endif()

# libarchive with zlib (libz-mingw-w64-dev's static libz.a) and CNG for AES.
find_library(WINDOWS_STATIC_ZLIB NAMES libz.a REQUIRED)
add_library(LibArchive::LibArchive STATIC IMPORTED)
set_target_properties(LibArchive::LibArchive PROPERTIES
  IMPORTED_LOCATION ${WINDOWS_DEPS_DIR}/lib/libarchive.a
  INTERFACE_INCLUDE_DIRECTORIES ${WINDOWS_DEPS_DIR}/include
  INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC
  INTERFACE_LINK_LIBRARIES "${WINDOWS_STATIC_ZLIB};bcrypt")

# OpenSSL, for the SOAP clients' https endpoints, under the names of CMake's
# FindOpenSSL, as on Linux. What libcrypto calls of the system: sockets
# (ws2_32), its random seed and the event log (advapi32: CryptGenRandom, as
# a MinGW build does not take BCryptGenRandom), and whether the process has
# a visible desktop to show a fatal error on (user32).
add_library(OpenSSL::Crypto STATIC IMPORTED)
set_target_properties(OpenSSL::Crypto PROPERTIES
  IMPORTED_LOCATION ${WINDOWS_DEPS_DIR}/openssl/lib/libcrypto.a
  INTERFACE_INCLUDE_DIRECTORIES ${WINDOWS_DEPS_DIR}/openssl/include
  INTERFACE_LINK_LIBRARIES "ws2_32;advapi32;user32")
add_library(OpenSSL::SSL STATIC IMPORTED)
set_target_properties(OpenSSL::SSL PROPERTIES
  IMPORTED_LOCATION ${WINDOWS_DEPS_DIR}/openssl/lib/libssl.a
  INTERFACE_INCLUDE_DIRECTORIES ${WINDOWS_DEPS_DIR}/openssl/include
  INTERFACE_LINK_LIBRARIES OpenSSL::Crypto)

# winpthreads with _pthread_release_on_unload(), in place of the compilers'
# own: the -lpthread of every link finds it first. Each DLL calls it as the
# last step of its unloading (base/runtime_unload_windows.cc).
add_link_options(-L${WINDOWS_DEPS_DIR}/winpthreads/lib)
