# Install rules of the harness package, all in one place:
#   <prefix>/bin/harness-run                   the supervising runner (harness::run)
#   <prefix>/include/harness/...               the headers a suite includes
#   <prefix>/lib/libharness_<layer>.a, libharness_main.a
#   <prefix>/lib/cmake/harness/                harnessConfig.cmake, harnessConfigVersion.cmake,
#                                              harnessTargets*.cmake, harnessDiscoverTests.cmake,
#                                              harnessSupervisedTest.cmake, harnessAddTests.cmake,
#                                              harnessQuote.cmake
#   <prefix>/lib/pkgconfig/harness.pc
#   <prefix>/share/doc/harness/LICENSE
# Consumers: find_package(harness) gives harness::harness, harness::main and
# harness_discover_tests().

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The libraries installed and exported (as harness::<EXPORT_NAME>). Every
# library that harness::harness links publicly or privately must be listed.
set(HARNESS_INSTALL_TARGETS harness harness_main)
foreach(layer platform core execution terminal report frontend)
  list(APPEND HARNESS_INSTALL_TARGETS harness_${layer})
endforeach()

# The folder whose headers are installed as <prefix>/include/harness: the
# public headers only; the layers' own headers stay in the source tree.
set(HARNESS_PUBLIC_HEADER_DIR ${PROJECT_SOURCE_DIR}/harness/include/harness)

set(HARNESS_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/harness)

install(TARGETS ${HARNESS_INSTALL_TARGETS}
        EXPORT harnessTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# harness-run, exported as harness::run.
install(TARGETS harness_run
        EXPORT harnessTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(DIRECTORY ${HARNESS_PUBLIC_HEADER_DIR}/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/harness
        FILES_MATCHING PATTERN "*.hpp")

install(EXPORT harnessTargets
        NAMESPACE harness::
        DESTINATION ${HARNESS_INSTALL_CMAKEDIR}
        FILE harnessTargets.cmake)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/harnessConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/harnessConfig.cmake
                              INSTALL_DESTINATION ${HARNESS_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/harnessConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION}
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/harnessConfig.cmake
              ${PROJECT_BINARY_DIR}/harnessConfigVersion.cmake
              ${CMAKE_CURRENT_LIST_DIR}/harnessDiscoverTests.cmake
              ${CMAKE_CURRENT_LIST_DIR}/harnessSupervisedTest.cmake
              ${CMAKE_CURRENT_LIST_DIR}/harnessAddTests.cmake
              ${CMAKE_CURRENT_LIST_DIR}/harnessQuote.cmake
        DESTINATION ${HARNESS_INSTALL_CMAKEDIR})

set(HARNESS_PC_DL "")
if(CMAKE_DL_LIBS)
  set(HARNESS_PC_DL "-l${CMAKE_DL_LIBS}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/harness.pc.in ${PROJECT_BINARY_DIR}/harness.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/harness.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
