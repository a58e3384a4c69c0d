# Installs the library for other projects: headers under include/vorn (included as "nfe/VornNFe.h"),
# the static library, a CMake package (find_package(vorn) gives vorn::vorn) and a pkg-config file.
include(CMakePackageConfigHelpers)

set(VORN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vorn)

install(TARGETS vorn EXPORT vornTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
foreach(folder platform documents security dfe webservices nfe mailbox danfe)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vorn/${folder}
            COMPONENT development FILES_MATCHING PATTERN "*.h" PATTERN "resources" EXCLUDE)
endforeach()

# What a program that links the library reads when its own folder has none (FindShipped): the schemas
# and the address-book file, under <prefix>/share/vorn.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/Schemas/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vorn/Schemas
        COMPONENT development FILES_MATCHING PATTERN "*.xsd")
install(FILES ${PROJECT_SOURCE_DIR}/dfe/resources/VornNFeServicos.ini DESTINATION ${CMAKE_INSTALL_DATADIR}/vorn
        COMPONENT development)

install(EXPORT vornTargets NAMESPACE vorn:: DESTINATION ${VORN_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vornConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/vornConfig.cmake INSTALL_DESTINATION ${VORN_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vornConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vornConfig.cmake ${PROJECT_BINARY_DIR}/vornConfigVersion.cmake
        DESTINATION ${VORN_CMAKE_DIR} COMPONENT development)

# The prefix is found from the file's own place, so an install into any --prefix works.
file(RELATIVE_PATH VORN_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vorn.pc.in ${PROJECT_BINARY_DIR}/vorn.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vorn.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)
