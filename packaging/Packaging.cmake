# Release packages for hosts: a .deb on Linux, a zip per architecture on
# Windows. `cpack` in a build folder makes the one that fits its platform
# (after a full build). What a host needs is installed here; the rules that
# put the libraries themselves in place stay in the top CMakeLists.txt.

# The libraries a host links, with their public headers. The SOAP clients
# join as soon as their targets exist on the platform.
set(HOSTLIBS_LIBRARIES)
set(HOSTLIBS_HEADERS unzip/unzip_interface.h)
foreach(entry RecordStore:record_store FetchKit:fetch_kit
              PlanAgent:plan_agent ProfileAgent:profile_agent)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 library)
  list(GET entry 1 folder)
  if(TARGET ${library})
    list(APPEND HOSTLIBS_LIBRARIES ${library})
    list(APPEND HOSTLIBS_HEADERS ${folder}/${folder}.h)
  endif()
endforeach()

# #include <record_store/record_store.h>: on Linux from include/hostlibs/,
# so that the folder names stay out of the system's include folder; the
# Windows zip is a folder of its own.
if(WIN32)
  set(HOSTLIBS_INCLUDEDIR include)
else()
  set(HOSTLIBS_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/hostlibs)
endif()
foreach(header ${HOSTLIBS_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/${header} DESTINATION ${HOSTLIBS_INCLUDEDIR}/${folder})
endforeach()

# The reference pages and their example hosts, side by side as in the source
# tree so that the pages' links hold: under the package's documentation
# folder on Linux, docs/ and examples/ at the top of the Windows zip.
if(WIN32)
  set(HOSTLIBS_DOCDIR .)
else()
  set(HOSTLIBS_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/hostlibs)
endif()
file(GLOB HOSTLIBS_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${HOSTLIBS_PAGES} DESTINATION ${HOSTLIBS_DOCDIR}/docs)
file(GLOB HOSTLIBS_EXAMPLES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/*_example.c)
install(FILES ${HOSTLIBS_EXAMPLES} DESTINATION ${HOSTLIBS_DOCDIR}/examples)

set(CPACK_PACKAGE_NAME hostlibs)
set(CPACK_PACKAGE_VENDOR "Host libraries")
set(CPACK_PACKAGE_CONTACT "Host libraries team <dev@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Subscription and account clients, record database files, fetch, cipher and unzip for host applications")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

if(NOT WIN32)
  include(CMakePackageConfigHelpers)
  set(HOSTLIBS_LIBDIR ${CMAKE_INSTALL_LIBDIR}/hostlibs)

  # find_package(HostLibs): one imported target per library, HostLibs::<name>.
  set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/HostLibs)
  list(TRANSFORM HOSTLIBS_LIBRARIES PREPEND HostLibs:: OUTPUT_VARIABLE HOSTLIBS_TARGET_LIST)
  list(JOIN HOSTLIBS_TARGET_LIST ", " HOSTLIBS_TARGET_LIST)
  configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/HostLibsConfig.cmake.in
    ${CMAKE_BINARY_DIR}/packaging/HostLibsConfig.cmake
    INSTALL_DESTINATION ${config_dir}
    PATH_VARS HOSTLIBS_LIBDIR HOSTLIBS_INCLUDEDIR)
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/HostLibsConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/HostLibsConfig.cmake
                ${CMAKE_BINARY_DIR}/packaging/HostLibsConfigVersion.cmake
          DESTINATION ${config_dir})

  # pkg-config: hostlibs-recordstore, hostlibs-fetchkit, ... The libraries'
  # folder is no system one, so the link line carries it as the run path.
  # The prefix is the one installed to (/usr for the package, whatever
  # `cmake --install --prefix` says otherwise), so the files are finished at
  # install time; CPACK_SET_DESTDIR below keeps that prefix the real one.
  set(pc_dir ${CMAKE_BINARY_DIR}/packaging)
  set(pc_names)
  set(HOSTLIBS_PC_PREFIX "@HOSTLIBS_PC_PREFIX@")
  foreach(library ${HOSTLIBS_LIBRARIES})
    string(TOLOWER ${library} HOSTLIBS_PC_LIBRARY_LOWER)
    set(HOSTLIBS_PC_LIBRARY ${library})
    configure_file(${CMAKE_CURRENT_LIST_DIR}/hostlibs.pc.in
                   ${pc_dir}/hostlibs-${HOSTLIBS_PC_LIBRARY_LOWER}.pc.in @ONLY)
    list(APPEND pc_names hostlibs-${HOSTLIBS_PC_LIBRARY_LOWER}.pc)
  endforeach()
  install(CODE "
    set(HOSTLIBS_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    foreach(pc ${pc_names})
      configure_file(\"${pc_dir}/\${pc}.in\" \"${pc_dir}/\${pc}\" @ONLY)
    endforeach()")
  list(TRANSFORM pc_names PREPEND ${pc_dir}/)
  install(FILES ${pc_names} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_INSTALL_PREFIX /usr)
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  # The Debian packages of the .so files the libraries link (libcurl,
  # libarchive, the gSOAP runtime), as dpkg-shlibdeps finds them; the
  # platform layer and the SOAP environment come in this package.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # Windows: the DLLs with blowfish.dat in bin/, the module definitions and
  # the import libraries for MinGW (.dll.a) and MSVC (.lib) in lib/.
  set(HOSTLIBS_DLLS ${HOSTLIBS_LIBRARIES} Norvunzip32)
  if(NOT CMAKE_DLLTOOL)
    message(FATAL_ERROR "The import libraries need the toolchain's dlltool")
  endif()
  # The .lib files are made as Microsoft's `lib /def` makes them: short
  # import objects, which its x86 linker takes with /SAFESEH (binutils'
  # dlltool writes long-form objects without the safe-exception marking).
  find_program(LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(llvm_machine i386:x86-64)
  else()
    set(llvm_machine i386)
  endif()
  set(import_dir ${CMAKE_BINARY_DIR}/packaging/import)
  set(import_libraries)
  foreach(dll ${HOSTLIBS_DLLS})
    get_target_property(dll_binary_dir ${dll} BINARY_DIR)
    set(definition ${dll_binary_dir}/${dll}.def)
    # The names in the .def are plain (__cdecl), so on i686 the import
    # symbols are _Name, as a 32-bit MSVC host asks for them, and the DLL's
    # own name is imported without the underscore.
    set(outputs ${import_dir}/${dll}.lib)
    set(commands COMMAND ${LLVM_DLLTOOL} -m ${llvm_machine} -d ${definition} -D ${dll}.dll
                         -l ${import_dir}/${dll}.lib)
    get_target_property(dll_type ${dll} TYPE)
    if(dll_type STREQUAL "MODULE_LIBRARY")
      # The unpacker is a module, loaded by name: the linker makes no
      # import library for it, so its MinGW one comes from the .def too.
      list(APPEND outputs ${import_dir}/lib${dll}.dll.a)
      list(APPEND commands COMMAND ${CMAKE_DLLTOOL} -d ${definition} -D ${dll}.dll
                                   -l ${import_dir}/lib${dll}.dll.a)
      install(FILES ${import_dir}/lib${dll}.dll.a DESTINATION lib)
    endif()
    add_custom_command(OUTPUT ${outputs}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${import_dir}
      ${commands}
      DEPENDS ${definition}
      COMMENT "Import libraries of ${dll}.dll")
    list(APPEND import_libraries ${outputs})
    install(FILES ${definition} ${import_dir}/${dll}.lib DESTINATION lib)
  endforeach()
  add_custom_target(hostlibs_import_libraries ALL DEPENDS ${import_libraries})
  install(TARGETS ${HOSTLIBS_LIBRARIES} RUNTIME DESTINATION bin ARCHIVE DESTINATION lib)
  install(TARGETS Norvunzip32 LIBRARY DESTINATION bin)
  install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/blowfish.dat DESTINATION bin)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/README-windows.txt DESTINATION . RENAME README.txt)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
endif()

include(CPack)
