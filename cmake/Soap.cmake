# gSOAP: the soapcpp2 generator of the build machine, and the C++ runtime
# (stdsoap2 with DOM, IPv6 and TLS through OpenSSL): the system's shared
# library on Linux (Debian's libgsoapssl++); on Windows compiled here from
# Debian's source of the same version (fetched by scripts/bootstrap), as a
# static library that each client links, with the static OpenSSL of
# cmake/WindowsDeps.cmake.
find_program(SOAPCPP2 soapcpp2 REQUIRED)
set(GSOAP_IMPORT_DIR /usr/share/gsoap/import CACHE PATH "soapcpp2 import folder (stlvector.h)")
if(WIN32)
  execute_process(COMMAND ${SOAPCPP2} -V OUTPUT_VARIABLE soapcpp2_version)
  if(NOT soapcpp2_version MATCHES "^([0-9]+\\.[0-9]+\\.[0-9]+)")
    message(FATAL_ERROR "Cannot tell the version of ${SOAPCPP2}")
  endif()
  set(GSOAP_SOURCE_DIR ${CMAKE_SOURCE_DIR}/.deps/src/gsoap-${CMAKE_MATCH_1}/gsoap
      CACHE PATH "gSOAP runtime source of the generator's version")
  if(NOT EXISTS ${GSOAP_SOURCE_DIR}/stdsoap2.cpp)
    message(FATAL_ERROR "No gSOAP ${CMAKE_MATCH_1} source in ${GSOAP_SOURCE_DIR}: run scripts/bootstrap")
  endif()
  # One change to the runtime: Windows reports a refused connection only as
  # an exception on the socket, and the runtime waits for the connecting
  # socket to become writable only, so a service that is down would cost
  # the whole connect time-out instead of failing at once. The copy compiled
  # here waits for either.
  set(wait_writable "r = tcp_select(soap, sk, SOAP_TCP_SELECT_SND, soap->connect_timeout);")
  set(wait_either
      "r = tcp_select(soap, sk, SOAP_TCP_SELECT_SND | SOAP_TCP_SELECT_ERR, soap->connect_timeout);")
  file(READ ${GSOAP_SOURCE_DIR}/stdsoap2.cpp runtime_source)
  string(REPLACE "${wait_writable}" "${wait_either}" patched_source "${runtime_source}")
  if(patched_source STREQUAL runtime_source)
    message(FATAL_ERROR "The connect wait of ${GSOAP_SOURCE_DIR}/stdsoap2.cpp was not found")
  endif()
  # And one for TLS: on Windows the runtime's first context "seeds" OpenSSL
  # with srand(time(NULL)) and rand(), which restarts the host's own rand()
  # sequence (msvcrt keeps one per thread, shared with the host). OpenSSL
  # seeds itself from the system; the copy compiled here stirs rand() in only
  # when OpenSSL says it could not.
  set(seed_always "#else
    if (1)
#endif")
  set(seed_if_needed "#else
    if (!RAND_status())
#endif")
  string(REPLACE "${seed_always}" "${seed_if_needed}" seeded_source "${patched_source}")
  if(seeded_source STREQUAL patched_source)
    message(FATAL_ERROR "The OpenSSL seeding of ${GSOAP_SOURCE_DIR}/stdsoap2.cpp was not found")
  endif()
  set(patched_source "${seeded_source}")
  set(patched_runtime ${CMAKE_BINARY_DIR}/gsoap/stdsoap2.cpp)
  file(WRITE ${patched_runtime}.new "${patched_source}")
  configure_file(${patched_runtime}.new ${patched_runtime} COPYONLY)  # rewritten when changed
  add_library(gsoap_runtime STATIC ${patched_runtime} ${GSOAP_SOURCE_DIR}/dom.cpp)
  target_include_directories(gsoap_runtime SYSTEM PUBLIC ${GSOAP_SOURCE_DIR})
  # WITH_OPENSSL changes the runtime's context, so every user of the runtime
  # compiles with it (on Linux Debian's libgsoapssl++ says so the same way).
  target_compile_definitions(gsoap_runtime PUBLIC WITH_IPV6 WITH_DOM WITH_OPENSSL)
  target_compile_options(gsoap_runtime PRIVATE -w)  # the runtime's warnings are not ours
  target_link_libraries(gsoap_runtime PUBLIC OpenSSL::SSL ws2_32)
  add_library(PkgConfig::GSOAP ALIAS gsoap_runtime)
else()
  find_package(PkgConfig REQUIRED)
  # The runtime built with OpenSSL, for https:// endpoints.
  pkg_check_modules(GSOAP REQUIRED IMPORTED_TARGET gsoapssl++)
endif()

# soap_generate(<name> CONTRACT <header> SIDE CLIENT|SERVER|ENV SOURCES_VAR <var>
#               INCLUDE_VAR <var>)
# Runs soapcpp2 at build time into <build>/soap_<name>: SOAP 1.1, no sample,
# library or WSDL files. CLIENT and SERVER generate into C++ namespace <name>,
# so that two contracts live in one process; ENV generates the runtime's
# shared environment (header and fault serializers) from an empty header.
function(soap_generate name)
  cmake_parse_arguments(G "" "CONTRACT;SIDE;SOURCES_VAR;INCLUDE_VAR" "" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/soap_${name})
  if(G_SIDE STREQUAL "SERVER")
    set(flags -S -q${name})
    set(sources ${dir}/${name}C.cpp ${dir}/${name}Server.cpp)
  elseif(G_SIDE STREQUAL "CLIENT")
    set(flags -C -q${name})
    set(sources ${dir}/${name}C.cpp ${dir}/${name}Client.cpp)
  else()
    set(flags -C)
    set(sources ${dir}/${name}C.cpp)
  endif()
  get_filename_component(contract ${G_CONTRACT} ABSOLUTE)
  set(patch_command "")
  if(G_SIDE STREQUAL "CLIENT")  # the clients read replies by local name
    set(patch_command COMMAND ${CMAKE_COMMAND} -DFILE=${dir}/${name}C.cpp
                      -P ${CMAKE_SOURCE_DIR}/cmake/SoapSkipUnknown.cmake)
  endif()
  add_custom_command(
    OUTPUT ${sources} ${dir}/${name}H.h ${dir}/${name}Stub.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${SOAPCPP2} -1 ${flags} -L -x -w -p${name} -d ${dir} -I${GSOAP_IMPORT_DIR} ${contract}
            > ${dir}/soapcpp2.out
    ${patch_command}
    DEPENDS ${contract} ${CMAKE_SOURCE_DIR}/cmake/SoapSkipUnknown.cmake
    COMMENT "soapcpp2: ${name} from ${G_CONTRACT}"
    VERBATIM)
  # Generated code is the tool's; its warnings are not ours to fix.
  set_source_files_properties(${sources} PROPERTIES COMPILE_OPTIONS "-w")
  set(${G_SOURCES_VAR} ${sources} PARENT_SCOPE)
  set(${G_INCLUDE_VAR} ${dir} PARENT_SCOPE)
endfunction()
