# cmake --install: the shared library with its public headers, the stand-in libraries it
# links (where there are stand-ins; their headers stay behind), a CMake package
# (find_package(WexloVEK) -> WexloVEK::wexlovek) and a pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS wexlovek ${VEK_STANDINS} EXPORT WexloVEKTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/wexlovek)
if(VEK_STANDINS)
  # The stand-ins lie beside the product, which finds them there wherever the prefix goes.
  set_target_properties(wexlovek PROPERTIES INSTALL_RPATH "$ORIGIN")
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
