# The Debian package (make package): CPack's DEB generator. The project is
# built and installed by CMake already, so CPack reuses those install rules
# instead of a second description of the files in debian/rules; shlibdeps
# still declares the dependencies from the libraries actually linked.
set(ORB_PKG_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(ORB_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/orbtallixconfig)
# AppStream accepts only web addresses for screenshots: where docs/screenshots
# is published. Validated offline (appstreamcli validate --no-net).
set(ORB_SCREENSHOT_BASE_URL "https://orbtallix.example/screenshots" CACHE STRING
    "Web address of the published docs/screenshots folder")

set(ORB_METAINFO ${CMAKE_BINARY_DIR}/packaging/io.github.orbtallix.OrbTallixConfig.metainfo.xml)
configure_file(${ORB_PKG_DIR}/io.github.orbtallix.OrbTallixConfig.metainfo.xml.in ${ORB_METAINFO} @ONLY)
install(FILES ${ORB_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Manual pages (compressed, as Debian policy asks).
set(ORB_MAN_OUT ${CMAKE_BINARY_DIR}/packaging/man)
file(MAKE_DIRECTORY ${ORB_MAN_OUT})
add_custom_command(OUTPUT ${ORB_MAN_OUT}/orbtallixconfig.1.gz
  COMMAND gzip -9n -c ${ORB_PKG_DIR}/orbtallixconfig.1 > ${ORB_MAN_OUT}/orbtallixconfig.1.gz
  DEPENDS ${ORB_PKG_DIR}/orbtallixconfig.1 VERBATIM)
set(ORB_MAN_PAGES ${ORB_MAN_OUT}/orbtallixconfig.1.gz)
if(TARGET orbtallix)
  find_program(HELP2MAN help2man REQUIRED)
  add_custom_command(OUTPUT ${ORB_MAN_OUT}/orbtallix.1.gz
    COMMAND bash ${ORB_PKG_DIR}/orbtallix-man.sh $<TARGET_FILE:orbtallix> ${ORB_MAN_OUT}/orbtallix.1.gz
    DEPENDS orbtallix ${ORB_PKG_DIR}/orbtallix-man.sh VERBATIM)
  list(APPEND ORB_MAN_PAGES ${ORB_MAN_OUT}/orbtallix.1.gz)
  install(FILES ${ORB_PKG_DIR}/orbtallix.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME orbtallix)
endif()
# orbtallix-tty@NAME: a module's serial port kept as a terminal by systemd;
# orbtallix-serve: the operations over HTTP(S). Examples of their
# /etc/orbtallix files among the documents.
if(TARGET orbtallix)
  install(FILES ${ORB_PKG_DIR}/orbtallix-tty@.service ${ORB_PKG_DIR}/orbtallix-serve.service
          DESTINATION /lib/systemd/system)
  install(FILES ${ORB_PKG_DIR}/tty-example.conf ${ORB_PKG_DIR}/serve-example.conf DESTINATION ${ORB_DOC_DIR}/examples)
endif()
add_custom_target(manpages ALL DEPENDS ${ORB_MAN_PAGES})
install(FILES ${ORB_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9n -c ${ORB_PKG_DIR}/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${ORB_PKG_DIR}/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${ORB_PKG_DIR}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${ORB_DOC_DIR})

# cpack builds only what it installs (scripts/package.sh names the targets),
# not every test program.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orbtallixconfig)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "OrbTallixConfig developers <maintainers@orbtallix.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configure serial-to-Ethernet converter modules over UDP")
set(CPACK_PACKAGE_DESCRIPTION "Finds the serial-to-Ethernet converter modules on the local network
segment and reads, edits and writes their configuration (name, addresses,
DHCP, serial ports), resets them to factory settings, and saves and loads
configuration files. Holds the window (orbtallixconfig) and the command-line
tool (orbtallix) for scripts and remote shells.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
