# cmake --install: the shared library with its public headers, a CMake package
# (find_package(WexloVEK) -> WexloVEK::wexlovek) and a pkg-config file (wexlovek). Where the
# platform is stood in for (not on a Mac), also what an application needs to build and run
# here: the stand-in libraries the product links, their headers in include/wexlovek-platform
# (apart from the product's own, so that a C++ application sees none of them), the relay
# (tools/kiv-relay installs itself), and WexloVEK::objc with wexlovek-objc.pc: the
# Objective-C++ toolchain's flags and the frameworks' stand-in, for programs using the kit.
include(CMakePackageConfigHelpers)

install(TARGETS wexlovek ${VEK_STANDINS} EXPORT WexloVEKTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/wexlovek)
if(VEK_STANDINS)
  # The stand-ins lie beside the product, which finds them there wherever the prefix goes.
  set_target_properties(wexlovek PROPERTIES INSTALL_RPATH "$ORIGIN")

  set(VEK_PLATFORM_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/wexlovek-platform)
  # pthread.h stays behind: on an application's include path it would stand in front of the
  # system's own header for every file, and nothing installed includes it.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/macos/include/ ${PROJECT_SOURCE_DIR}/platform/kivkit/include/
                    ${PROJECT_SOURCE_DIR}/cmake/objc_shim/
          DESTINATION ${VEK_PLATFORM_INCLUDEDIR} PATTERN pthread.h EXCLUDE)

  add_library(vek_objc_application INTERFACE)
  target_link_libraries(vek_objc_application INTERFACE vek_objc macos_standin)
  set_target_properties(vek_objc_application PROPERTIES EXPORT_NAME objc)
  # CMake sets no run path for a program it links as Objective-C++ on Linux (it knows no flag
  # for that language), so the target brings the one to the package's libraries itself.
  target_link_options(vek_objc_application INTERFACE
                      $<INSTALL_INTERFACE:-Wl,-rpath,$<INSTALL_PREFIX>/${CMAKE_INSTALL_LIBDIR}>)
  set_target_properties(vek_objc PROPERTIES EXPORT_NAME objc_toolchain)
  install(TARGETS vek_objc_application vek_objc EXPORT WexloVEKTargets)
endif()
install(EXPORT WexloVEKTargets NAMESPACE WexloVEK:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/WexloVEK)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/WexloVEKConfig.cmake.in
  ${PROJECT_BINARY_DIR}/WexloVEKConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/WexloVEK)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/WexloVEKConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/WexloVEKConfig.cmake ${PROJECT_BINARY_DIR}/WexloVEKConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/WexloVEK)

# Relocatable: the prefix is found from where the .pc file lies.
file(RELATIVE_PATH VEK_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" VEK_PC_TO_PREFIX "${VEK_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/wexlovek.pc.in ${PROJECT_BINARY_DIR}/wexlovek.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/wexlovek.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(VEK_STANDINS)
  set(VEK_PC_OBJC_CFLAGS ${VEK_OBJC_COMPILE_OPTIONS})
  foreach(define IN LISTS VEK_OBJC_DEFINES)
    list(APPEND VEK_PC_OBJC_CFLAGS -D${define})
  endforeach()
  foreach(dir IN LISTS VEK_OBJC_INCLUDES)
    list(APPEND VEK_PC_OBJC_CFLAGS -isystem ${dir})
  endforeach()
  set(VEK_PC_OBJC_LIBS ${VEK_OBJC_LINK_FIRST} -lmacos-standin ${VEK_OBJC_LIBRARIES})
  list(TRANSFORM VEK_PC_OBJC_LIBS REPLACE "^BlocksRuntime$" "-lBlocksRuntime")
  list(JOIN VEK_PC_OBJC_CFLAGS " " VEK_PC_OBJC_CFLAGS)
  list(JOIN VEK_PC_OBJC_LIBS " " VEK_PC_OBJC_LIBS)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/wexlovek-objc.pc.in ${PROJECT_BINARY_DIR}/wexlovek-objc.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/wexlovek-objc.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
