# cmake --install: the shared library, the public headers, a CMake package
# (find_package(WexloVEK) -> WexloVEK::wexlovek) and a pkg-config file.
include(CMakePackageConfigHelpers)

set(VEK_PUBLIC_HEADERS ${CMAKE_SOURCE_DIR}/source/WexloVEKEngine.h)
if(EXISTS ${CMAKE_SOURCE_DIR}/source/os/osx/WexloVEKEngineKit.h)
  list(APPEND VEK_PUBLIC_HEADERS ${CMAKE_SOURCE_DIR}/source/os/osx/WexloVEKEngineKit.h)
endif()

install(TARGETS wexlovek EXPORT WexloVEKTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VEK_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/wexlovek)
install(EXPORT WexloVEKTargets NAMESPACE WexloVEK:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/WexloVEK)

configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/WexloVEKConfig.cmake.in
  ${CMAKE_BINARY_DIR}/WexloVEKConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/WexloVEK)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/WexloVEKConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/WexloVEKConfig.cmake ${CMAKE_BINARY_DIR}/WexloVEKConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/WexloVEK)

# Relocatable: the prefix is found from where the .pc file lies.
file(RELATIVE_PATH VEK_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" VEK_PC_TO_PREFIX "${VEK_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/wexlovek.pc.in ${CMAKE_BINARY_DIR}/wexlovek.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/wexlovek.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
