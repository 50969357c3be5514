# Installs the component library for programs outside this tree:
#   include/arckit/<part>/        the headers of each library folder
#   lib/                          the libraries (the platform library shared, the others static)
#   lib/cmake/ArcKit/             the CMake package: find_package(ArcKit) gives ArcKit::Platform,
#                                 ArcKit::Core, ArcKit::Drivers and, with Qt, ArcKit::Controls
#   lib/pkgconfig/                arckit.pc and arckit-controls.pc
# The headers are reached as <arckit/<part>/X.h>, in the tree and installed: include/ is the one
# folder on the consumer's include path.
include(CMakePackageConfigHelpers)

set(ARCKIT_INSTALL_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/arckit)
set(ARCKIT_INSTALL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ArcKit)

# The library targets, each after the ones it needs: target, exported name, folder under library/,
# export set.
# Targets that a configuration does not build (the controls without the GUI) are skipped.
set(ARCKIT_INSTALLED_LIBRARIES
  arcabi          Abi         abi       ArcKitTargets
  arcplatform     Platform    platform  ArcKitTargets
  arccore         Core        core      ArcKitTargets
  arcdriver_units DriverUnits drivers   ArcKitTargets
  arcdrivers      Drivers     drivers   ArcKitTargets
  arccontrols     Controls    controls  ArcKitControlsTargets)

set(ARCKIT_INSTALLED_PARTS "")
set(ARCKIT_EXPORT_SETS "")
set(rows ${ARCKIT_INSTALLED_LIBRARIES})
while(rows)
  list(POP_FRONT rows target name part exportSet)
  if(NOT TARGET ${target})
    continue()
  endif()
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  # The same names in the tree, so that a consumer can also be built beside it.
  add_library(ArcKit::${name} ALIAS ${target})
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  # The headers need C++20; the tree sets it globally, a consumer gets it from the targets.
  target_compile_features(${target} INTERFACE cxx_std_20)
  install(TARGETS ${target} EXPORT ${exportSet}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(NOT part IN_LIST ARCKIT_INSTALLED_PARTS)
    list(APPEND ARCKIT_INSTALLED_PARTS ${part})
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/library/${part}/
      DESTINATION ${ARCKIT_INSTALL_INCLUDE_DIR}/${part} FILES_MATCHING PATTERN "*.h")
  endif()
  if(NOT exportSet IN_LIST ARCKIT_EXPORT_SETS)
    list(APPEND ARCKIT_EXPORT_SETS ${exportSet})
  endif()
endwhile()

# A sanitized library needs the sanitizer runtime in every program that links it.
if(ARCKIT_SANITIZE)
  set(ARCKIT_SANITIZE_LINK_FLAGS -fsanitize=address,undefined)
  target_link_options(arcplatform INTERFACE $<INSTALL_INTERFACE:${ARCKIT_SANITIZE_LINK_FLAGS}>)
else()
  set(ARCKIT_SANITIZE_LINK_FLAGS "")
endif()

foreach(exportSet IN LISTS ARCKIT_EXPORT_SETS)
  install(EXPORT ${exportSet} NAMESPACE ArcKit:: DESTINATION ${ARCKIT_INSTALL_CMAKE_DIR})
endforeach()

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ArcKitConfig.cmake.in
  ${CMAKE_BINARY_DIR}/cmake/ArcKitConfig.cmake INSTALL_DESTINATION ${ARCKIT_INSTALL_CMAKE_DIR}
  PATH_VARS ARCKIT_INSTALL_ARCHIVER_DIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/ArcKitConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/ArcKitConfig.cmake ${CMAKE_BINARY_DIR}/cmake/ArcKitConfigVersion.cmake
  DESTINATION ${ARCKIT_INSTALL_CMAKE_DIR})

# pkg-config: the drivers register themselves from static objects, so their archive is linked whole.
# The prefix is found from the .pc file's own place, so that an installed tree can be moved.
file(RELATIVE_PATH ARCKIT_PC_PREFIX_FROM_PC_DIR /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
string(REGEX REPLACE "/$" "" ARCKIT_PC_PREFIX_FROM_PC_DIR "${ARCKIT_PC_PREFIX_FROM_PC_DIR}")
set(ARCKIT_PC_CFLAGS "-I\${includedir}")
set(ARCKIT_PC_LIBS "")
set(rows ${ARCKIT_INSTALLED_LIBRARIES})
while(rows)
  list(POP_FRONT rows target name part exportSet)
  if(NOT TARGET ${target} OR part STREQUAL "controls")
    continue()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    continue()
  endif()
  get_target_property(outputName ${target} OUTPUT_NAME)
  if(NOT outputName)
    set(outputName ${target})
  endif()
  # Linked in the reverse of the table: a library before the ones it needs.
  if(target STREQUAL "arcdriver_units")
    list(PREPEND ARCKIT_PC_LIBS -Wl,--whole-archive -l${outputName} -Wl,--no-whole-archive)
  else()
    list(PREPEND ARCKIT_PC_LIBS -l${outputName})
  endif()
endwhile()
list(APPEND ARCKIT_PC_LIBS ${ARCKIT_SANITIZE_LINK_FLAGS} -l${CMAKE_DL_LIBS})
list(JOIN ARCKIT_PC_CFLAGS " " ARCKIT_PC_CFLAGS)
list(JOIN ARCKIT_PC_LIBS " " ARCKIT_PC_LIBS)
configure_file(${CMAKE_CURRENT_LIST_DIR}/arckit.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/arckit.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/arckit.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(TARGET arccontrols)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/arckit-controls.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/arckit-controls.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/arckit-controls.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

# The programs' icons in the hicolor theme and the archive types that the shared MIME database
# lacks, so that file managers offer the programs for the archives they open.
if(ARCKIT_BUILD_GUI)
  install(FILES ${PROJECT_SOURCE_DIR}/apps/icons/arcroam.svg ${PROJECT_SOURCE_DIR}/apps/icons/arcpeek.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${PROJECT_SOURCE_DIR}/apps/mime/arckit.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
  # A packaged install (DESTDIR) leaves the caches to the package's triggers.
  install(CODE "
    if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
      find_program(ARCKIT_UPDATE_MIME update-mime-database)
      find_program(ARCKIT_UPDATE_DESKTOP update-desktop-database)
      if(ARCKIT_UPDATE_MIME)
        execute_process(COMMAND \${ARCKIT_UPDATE_MIME} \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/mime\" OUTPUT_QUIET ERROR_QUIET)
      endif()
      if(ARCKIT_UPDATE_DESKTOP)
        execute_process(COMMAND \${ARCKIT_UPDATE_DESKTOP} \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\" OUTPUT_QUIET ERROR_QUIET)
      endif()
    endif()")
endif()
