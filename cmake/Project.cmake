# Helpers shared by every folder's CMakeLists.txt.

set(PROJECT_LIB_DIR ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})  # on Windows: the programs' folder
set(PROJECT_BIN_DIR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
# The stand-in services are test peers built natively only; a cross build's
# tests run the native build's programs (under wine, as programs of the host).
if(CMAKE_CROSSCOMPILING)
  set(NATIVE_BIN_DIR "" CACHE PATH
      "Programs of a native build (stand-in services, hostcli) for the Windows tests")
  set(PROJECT_NATIVE_BIN_DIR ${NATIVE_BIN_DIR})
else()
  set(PROJECT_NATIVE_BIN_DIR ${PROJECT_BIN_DIR})
endif()

# add_project_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>]
#                  [PROPERTIES <name value>...])
# Not made when the toolchain file lists it in PROJECT_SKIPPED_PROGRAMS.
# A GoogleTest executable registered with CTest; PROPERTIES go to each of its
# cases (RESOURCE_LOCK, say). Tests learn where the built
# libraries and programs are through LIB_DIR and BIN_DIR, where the programs
# built for this machine (the stand-in services, hostcli) are through
# NATIVE_BIN_DIR, and where the source tree is through SOURCE_DIR.
function(add_project_test name)
  if(NOT PROJECT_RUNS_PROGRAMS OR name IN_LIST PROJECT_SKIPPED_PROGRAMS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main ${T_LIBS})
  target_compile_definitions(${name} PRIVATE
    LIB_DIR="${PROJECT_LIB_DIR}" BIN_DIR="${PROJECT_BIN_DIR}"
    NATIVE_BIN_DIR="${PROJECT_NATIVE_BIN_DIR}" SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # A program that runs all its cases at once (below) gets their time.
  if(PROJECT_TESTS_PER_PROGRAM)
    set(properties TIMEOUT 900)
  else()
    set(properties TIMEOUT 300)
  endif()
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  list(APPEND properties ${T_PROPERTIES})
  if(PROJECT_TESTS_PER_PROGRAM)
    # One CTest test runs all cases of the program in one process (see the
    # toolchain file that sets this).
    # PROJECT_SKIPPED_CASES_<name>: cases the toolchain file leaves out.
    set(filter "")
    if(PROJECT_SKIPPED_CASES_${name})
      list(JOIN PROJECT_SKIPPED_CASES_${name} ":" skipped)
      set(filter "--gtest_filter=-${skipped}")
    endif()
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1 ${filter}
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES ${properties})
    return()
  endif()
  # Listing the cases runs the program: give it time under a sanitizer, on a
  # busy machine or under wine.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${properties})
endfunction()

# add_area_tests(<prefix> LIBS <targets...> [DEPENDS <targets...>] [SERIAL <names...>])
# Every tests/<name>_test.cc of the calling folder is one test program,
# <prefix>_<name>; a tests/<name>_windows_test.cc only in Windows builds.
# DEPENDS are built before it (what the tests load or run). The programs
# named in SERIAL (<name>, without the prefix) run with no other test beside
# them: what they change is seen by every program of the system.
function(add_area_tests prefix)
  if(NOT PROJECT_RUNS_PROGRAMS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "LIBS;DEPENDS;SERIAL" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cc)
  foreach(source ${sources})
    get_filename_component(test_name ${source} NAME_WE)
    if(test_name MATCHES "_windows_test$" AND NOT WIN32)
      continue()
    endif()
    set(properties "")
    if(test_name IN_LIST A_SERIAL)
      set(properties PROPERTIES RUN_SERIAL TRUE)
    endif()
    add_project_test(${prefix}_${test_name} SOURCES ${source} LIBS ${A_LIBS} ${properties})
    if(NOT TARGET ${prefix}_${test_name})  # left out (PROJECT_SKIPPED_PROGRAMS)
      continue()
    endif()
    foreach(dependency ${A_DEPENDS})
      if(TARGET ${dependency})  # the services exist in native builds only
        add_dependencies(${prefix}_${test_name} ${dependency})
      endif()
    endforeach()
  endforeach()
endfunction()

# add_area_fuzzers(<prefix> LIBS <targets...>)
# Every tests/<name>_fuzzer.cc of the calling folder is one libFuzzer target,
# <prefix>_<name>.
function(add_area_fuzzers prefix)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_fuzzer.cc)
  foreach(source ${sources})
    get_filename_component(fuzz_name ${source} NAME_WE)
    add_fuzzer(${prefix}_${fuzz_name} SOURCES ${source} LIBS ${A_LIBS})
  endforeach()
endfunction()

# add_fuzzer(<name> SOURCES <files...> [LIBS <targets...>])
# A libFuzzer target, built only with BUILD_FUZZERS (clang). scripts/test runs
# every program in <build>/fuzz for a short while.
function(add_fuzzer name)
  if(NOT BUILD_FUZZERS)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

# library_exports(<target> [ALLOW_PATTERN <regex>])
# The library exports exactly the functions named in exports.list beside its
# CMakeLists.txt (one name a line, # comments): the list becomes the linker's
# version script on Linux and the module definition (.def) on Windows, and a
# CTest case checks the built library against it. On Linux ALLOW_PATTERN
# admits further dynamic symbols that match it.
function(library_exports target)
  cmake_parse_arguments(E "" "ALLOW_PATTERN" "" ${ARGN})
  set(list_file ${CMAKE_CURRENT_SOURCE_DIR}/exports.list)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  file(STRINGS ${list_file} names REGEX "^[A-Za-z_]")
  list(TRANSFORM names STRIP)
  if(WIN32)
    # Every library with an export list is a DLL a host loads and unloads:
    # it gives its statically linked runtime's state back at unloading.
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/base/runtime_unload_windows.cc)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      target_link_options(${target} PRIVATE -Wl,--entry=_RuntimeReleasingEntry@12)
    else()
      target_link_options(${target} PRIVATE -Wl,--entry=RuntimeReleasingEntry)
    endif()
    # Undecorated names: the functions are __cdecl, so none carries @N.
    get_target_property(output_name ${target} OUTPUT_NAME)
    if(NOT output_name)
      set(output_name ${target})
    endif()
    list(JOIN names "\n  " lines)
    set(definition ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
    file(CONFIGURE OUTPUT ${definition}
         CONTENT "LIBRARY ${output_name}.dll\nEXPORTS\n  ${lines}\n" @ONLY)
    target_sources(${target} PRIVATE ${definition})
  else()
    # Template code that the standard headers mark visible stays inside.
    list(JOIN names ";\n    " lines)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    file(CONFIGURE OUTPUT ${script}
         CONTENT "{\n  global:\n    ${lines};\n  local: *;\n};\n" @ONLY)
    target_link_options(${target} PRIVATE -Wl,--version-script=${script})
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${script})
  endif()
  add_test(NAME ${target}.exports
    COMMAND ${CMAKE_COMMAND} -E env OBJDUMP=${CMAKE_OBJDUMP} NM=${CMAKE_NM}
            "OBJECTS=$<JOIN:$<TARGET_OBJECTS:${target}>, >"
            ${CMAKE_SOURCE_DIR}/cmake/check_exports.sh
            $<TARGET_FILE:${target}> "${E_ALLOW_PATTERN}" ${names})
endfunction()

# link_runtime_inside(<target>)
# Links the C++ runtime into a shared library of the Linux build, private to
# it, as the Windows DLLs link it: a host that is not itself C++ then maps no
# libstdc++ and libm (about 1.4 MB of resident pages) to use the library, and
# what the library does not use of the runtime is left out. Sanitizer builds
# keep the shared runtime, whose allocation and thread functions they watch.
function(link_runtime_inside target)
  if(WIN32 OR SANITIZE OR CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    return()
  endif()
  target_link_options(${target} PRIVATE -static-libstdc++ -Wl,--exclude-libs,libstdc++.a
                      -Wl,--gc-sections)
  # That copy of the runtime gives back its memory when the library is unloaded.
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/base/runtime_unload_posix.cc)
endfunction()
