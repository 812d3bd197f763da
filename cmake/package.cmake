# The Debian binary package: `cpack -G DEB` in a build configured with
# CMAKE_INSTALL_PREFIX=/usr (scripts/package does both). It holds what
# `cmake --install` puts down, with the manual pages and the changelog
# compressed and the copyright file where Debian keeps them.
set(CPACK_PACKAGE_NAME keldran)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "KELDRAN developers <keldran@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "message-area door for the Harbex 1.02 bulletin-board host")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The host starts the door for the one caller on line at a node. It takes
over the caller's line (a serial tty, a pty or a socket, optionally with
telnet and UTF-8), mirrors every byte to the sysop's screen, lists the
message areas the caller may read with their total and unread counts, and
lets the caller reset last-read pointers in bulk, under the host's
two-byte locks, while other nodes work on the same files.
.
The package also holds keldran-mkhost, which writes a sample host to try
the door on, and keldran-restore, which puts back last-read values from
the door's log.")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-stage.cmake)
set(CPACK_KELDRAN_CHANGELOG ${CMAKE_SOURCE_DIR}/doc/changelog)
set(CPACK_KELDRAN_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_KELDRAN_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_GENERATOR DEB)
include(CPack)
