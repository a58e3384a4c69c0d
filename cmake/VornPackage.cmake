# The Debian package of the programs (scripts/package.sh): the window and the command-line program,
# what they read from /usr/share/tarvix, the desktop entry, manual pages and the hourly sync as a
# systemd user timer. Headers and the static library stay out of it (component "development").
set(VORN_PACKAGE_MAINTAINER "Tarvix maintainers <maintainers@tarvix.org>")
set(VORN_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/tarvix)
set(VORN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tarvix)
set(VORN_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

foreach(program tarvix tarvix-cli)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
        install(FILES ${PROJECT_BINARY_DIR}/packaging/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
                COMPONENT runtime)
    endif()
endforeach()
# The compiler's notes in .comment serve no one at run time.
if(CMAKE_OBJCOPY)
    foreach(program tarvix tarvix-cli)
        if(TARGET ${program})
            install(CODE "execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                          COMMAND_ERROR_IS_FATAL ANY)"
                    COMPONENT runtime)
        endif()
    endforeach()
endif()
install(FILES ${VORN_PACKAGING_DIR}/lintian/tarvix DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        COMPONENT runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/Schemas/ DESTINATION ${VORN_SHARE_DIR}/Schemas COMPONENT runtime
        FILES_MATCHING PATTERN "*.xsd")
install(FILES ${PROJECT_SOURCE_DIR}/dfe/resources/VornNFeServicos.ini DESTINATION ${VORN_SHARE_DIR}
        COMPONENT runtime)
install(FILES ${VORN_PACKAGING_DIR}/tarvix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT runtime)
install(FILES ${VORN_PACKAGING_DIR}/tarvix.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        COMPONENT runtime)
install(FILES ${VORN_PACKAGING_DIR}/systemd/tarvix-sync.service ${VORN_PACKAGING_DIR}/systemd/tarvix-sync.timer
        DESTINATION lib/systemd/user COMPONENT runtime)
install(FILES ${VORN_PACKAGING_DIR}/copyright ${VORN_PACKAGING_DIR}/sync.env.example
              ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${VORN_DOC_DIR} COMPONENT runtime)

# Debian wants manual pages and the changelog compressed, without a time stamp inside.
configure_file(${VORN_PACKAGING_DIR}/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
set(VORN_GZIPPED ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
                   COMMAND gzip -9n -c ${PROJECT_BINARY_DIR}/packaging/changelog > ${VORN_GZIPPED}
                   DEPENDS ${VORN_PACKAGING_DIR}/changelog.in)
foreach(page tarvix tarvix-cli)
    set(gz ${PROJECT_BINARY_DIR}/packaging/${page}.1.gz)
    add_custom_command(OUTPUT ${gz} COMMAND gzip -9n -c ${VORN_PACKAGING_DIR}/man/${page}.1 > ${gz}
                       DEPENDS ${VORN_PACKAGING_DIR}/man/${page}.1)
    list(APPEND VORN_GZIPPED ${gz})
endforeach()
add_custom_target(vorn_package_files ALL DEPENDS ${VORN_GZIPPED})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvix)
set(CPACK_PACKAGE_VENDOR "The Tarvix developers")
set(CPACK_PACKAGE_CONTACT ${VORN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};runtime;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The certificate store loads NSS's token module by path, which no linked library names; NSS's tools
# import a PKCS#12 file into the store. The DANFE's font is found through fontconfig, by name.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libnss3, fonts-dejavu-core")
# A secret service keeps the companies' certificate passwords for the timer (libsecret, found by
# the shared-library dependencies, talks to it).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libnss3-tools, gnome-keyring")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download the XML of NF-e invoices addressed to a company")
set(CPACK_PACKAGE_DESCRIPTION "Tarvix confirms, with the company's digital certificate, an NF-e (Brazilian
electronic invoice) of which the company is the recipient at the national
environment and downloads the invoice's XML by its 44-digit access key.

The package holds the window (tarvix), the command-line program (tarvix-cli),
the XML schemas and the web-service addresses, and a systemd user timer that
fetches the company's documents every hour once enabled.")
include(CPack)
