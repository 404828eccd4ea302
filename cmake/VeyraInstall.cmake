# Install rules of the kit: the shared libraries in lib/, their public
# headers flat in include/veyra/, the operator's program in bin/, the CMake
# package Veyra (targets Veyra::<library>) and the pkg-config files veyra.pc
# and veyra-tessellib.pc.
#
# The installed tree can be moved as a whole: binaries find their libraries
# through $ORIGIN-relative run paths, the CMake package finds itself from its
# own folder, and the pkg-config files from ${pcfiledir}. Nothing installed
# names the source or build folder (see the file-prefix map in the top
# CMakeLists.txt for the debug information).

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

foreach(dir BINDIR LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    message(FATAL_ERROR "CMAKE_INSTALL_${dir} must be relative to the prefix: the installed tree is relocatable")
  endif()
endforeach()

set(VY_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/veyra)
set(VY_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Veyra)
set(VY_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# vy_install_library(<target> [HEADERS <header>...])
# Installs a shared library of the kit with the kit's version, adds it to the
# package's export set and installs the headers its callers include. A target
# built from another library's sources passes no headers.
function(vy_install_library target)
  cmake_parse_arguments(ARG "" "" "HEADERS" ${ARGN})
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    # The kit's libraries sit side by side.
    INSTALL_RPATH "$ORIGIN")
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${VY_INSTALL_INCLUDEDIR}>)
  install(TARGETS ${target} EXPORT VeyraTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(ARG_HEADERS)
    install(FILES ${ARG_HEADERS} DESTINATION ${VY_INSTALL_INCLUDEDIR})
  endif()
endfunction()

# vy_install_program(<target>)
# Installs a program of the kit in bin/, finding the kit's libraries in lib/.
function(vy_install_program target)
  file(RELATIVE_PATH to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_lib}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# vy_install_pc(<file> <name> <description> <libs> <cflags>)
# One pkg-config file made from veyra.pc.in (with the caller's VY_PC_PREFIX)
# and installed.
function(vy_install_pc file VY_PC_NAME VY_PC_DESCRIPTION VY_PC_LIBS VY_PC_CFLAGS)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/veyra.pc.in ${PROJECT_BINARY_DIR}/cmake/${file} @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/cmake/${file} DESTINATION ${VY_INSTALL_PKGCONFIGDIR})
endfunction()

# vy_install_package()
# The CMake package and the pkg-config files, once every library is known.
function(vy_install_package)
  install(EXPORT VeyraTargets
    NAMESPACE Veyra::
    FILE VeyraTargets.cmake
    DESTINATION ${VY_INSTALL_CMAKEDIR})
  configure_package_config_file(
    ${PROJECT_SOURCE_DIR}/cmake/VeyraConfig.cmake.in
    ${PROJECT_BINARY_DIR}/cmake/VeyraConfig.cmake
    INSTALL_DESTINATION ${VY_INSTALL_CMAKEDIR}
    NO_SET_AND_CHECK_MACRO)
  write_basic_package_version_file(
    ${PROJECT_BINARY_DIR}/cmake/VeyraConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
  install(FILES
    ${PROJECT_BINARY_DIR}/cmake/VeyraConfig.cmake
    ${PROJECT_BINARY_DIR}/cmake/VeyraConfigVersion.cmake
    DESTINATION ${VY_INSTALL_CMAKEDIR})

  # pkg-config files: the prefix is found from the file's own folder.
  file(RELATIVE_PATH VY_PC_PREFIX /${VY_INSTALL_PKGCONFIGDIR} /)
  string(REGEX REPLACE "/$" "" VY_PC_PREFIX "${VY_PC_PREFIX}")
  # Every caller compiles the toolkit's inline geometry as the library does.
  set(toolkit_cflags "-ffp-contract=off")

  vy_install_pc(veyra.pc "Veyra"
    "Veyra machine-vision kit: analysis engine, toolkit and image operations"
    "-lPixmorphKit -lTesselKit -lVeyra -lPicbase -lVyPlatform"
    "${toolkit_cflags}")
  # The second toolkit build: its headers differ by one definition, which
  # every caller must compile with.
  vy_install_pc(veyra-tessellib.pc "Veyra (TesselLib)"
    "Veyra machine-vision kit: analysis engine and the toolkit's second build TesselLib"
    "-lTesselLib -lVeyra -lPicbase -lVyPlatform"
    "-DTESSEL_SECOND_BUILD ${toolkit_cflags}")
endfunction()
