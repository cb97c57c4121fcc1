# The .deb: quorvel_<version>_amd64.deb, its dependencies taken from the binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QUORVEL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "programmer for PSoC1 chips through a serial programmer unit")
set(CPACK_PACKAGE_DESCRIPTION
"Quorvel programs, reads back, verifies, erases, secures and checksums
the flash of CY8C22213, CY8C24223, CY8C26233 and CY8C27243 chips through
a programmer unit on a serial port, and loads and saves their Intel HEX
images.

It comes as four programs: the desktop program (quorvel); a production
station (quorvel-station) that programs chips on up to 64 programmer
units at once, with serial numbers and production records in SQLite or a
shared PostgreSQL database; a command-line twin for scripts, gang and
production programming (quorvel-cli); and a simulated programmer unit on
a pseudo-terminal (quorvel-sim). With bash completion and a udev rule
that gives FTDI adapters a 1 ms latency timer.

Serial ports belong to the group dialout: add the users who program
chips to it (adduser USER dialout) and have them log in again.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The windows' fixed control sizes are laid out for this condensed face. SQLite, libpq,
# libcrypto and libacl are loaded when first used, not at every start, so the binaries do not
# name them for dpkg-shlibdeps: SQLite from 3.37 (sqlite3_changes64), OpenSSL 3.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-dejavu-extra, libpq5, libsqlite3-0 (>= 3.37.2), libssl3 (>= 3.0.0), libacl1 (>= 2.2.23)")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
include(CPack)
