# Installing the package: the libraries with their public headers under one
# folder (include/tessary/...), the CMake package files and tessary.pc.
#
# tessary_install_library(TARGET HEADERS h1 h2 ...) installs one library of
# the package with its public headers (paths relative to the source root,
# kept as they are under include/tessary) into the export set; the package
# then offers it as Tessary::TARGET, and as a component when TARGET is
# tessary_NAME (find_package(Tessary COMPONENTS NAME)). Call it for each
# library, then tessary_install_package() once.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TESSARY_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/tessary")

function(tessary_install_library target)
  cmake_parse_arguments(ARG "" "" "HEADERS" ${ARGN})
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${TESSARY_INSTALL_INCLUDEDIR}>)
  install(TARGETS ${target} EXPORT TessaryTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  foreach(header IN LISTS ARG_HEADERS)
    get_filename_component(folder "${header}" DIRECTORY)
    install(FILES "${PROJECT_SOURCE_DIR}/${header}" DESTINATION "${TESSARY_INSTALL_INCLUDEDIR}/${folder}")
  endforeach()
endfunction()

function(tessary_install_package)
  set(cmakeDir "${CMAKE_INSTALL_LIBDIR}/cmake/Tessary")
  install(EXPORT TessaryTargets NAMESPACE Tessary:: DESTINATION "${cmakeDir}")
  configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/TessaryConfig.cmake.in"
                                "${PROJECT_BINARY_DIR}/TessaryConfig.cmake"
                                INSTALL_DESTINATION "${cmakeDir}")
  write_basic_package_version_file("${PROJECT_BINARY_DIR}/TessaryConfigVersion.cmake"
                                   COMPATIBILITY SameMinorVersion)
  install(FILES "${PROJECT_BINARY_DIR}/TessaryConfig.cmake" "${PROJECT_BINARY_DIR}/TessaryConfigVersion.cmake"
          DESTINATION "${cmakeDir}")

  # pkg-config: a static library needs its dependencies on every link line,
  # a shared one only when linking statically.
  set(TESSARY_PC_REQUIRES "zlib ${TESSARY_VORBISFILE_MODULES} ${TESSARY_SOXR_MODULES}")
  string(REPLACE ";" " " TESSARY_PC_REQUIRES "${TESSARY_PC_REQUIRES}")
  if(BUILD_SHARED_LIBS)
    set(TESSARY_PC_REQUIRES_SUFFIX ".private")
  else()
    set(TESSARY_PC_REQUIRES_SUFFIX "")
  endif()
  # The prefix is found from where the file lies, so the package may be
  # installed under any prefix (cmake --install --prefix) or moved.
  set(pcDir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  file(RELATIVE_PATH TESSARY_PC_TO_PREFIX "/prefix/${pcDir}" "/prefix")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/tessary.pc.in" "${PROJECT_BINARY_DIR}/tessary.pc" @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/tessary.pc" DESTINATION "${pcDir}")
  # The converters, a static library always: everything they use on the
  # link line.
  if(TARGET tessary_convert)
    set(TESSARY_CONVERT_PC_REQUIRES "tessary ${TESSARY_SNDFILE_MODULES} ${TESSARY_VORBISENC_MODULES} zlib")
    string(REPLACE ";" " " TESSARY_CONVERT_PC_REQUIRES "${TESSARY_CONVERT_PC_REQUIRES}")
    configure_file("${PROJECT_SOURCE_DIR}/cmake/tessary-convert.pc.in" "${PROJECT_BINARY_DIR}/tessary-convert.pc" @ONLY)
    install(FILES "${PROJECT_BINARY_DIR}/tessary-convert.pc" DESTINATION "${pcDir}")
  endif()
endfunction()
