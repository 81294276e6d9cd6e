# `cpack` (or scripts/package) builds vantrel_<version>_<arch>.deb from the install rules.
# Depends is computed by dpkg-shlibdeps from the programs' shared libraries (Qt 6 serial port,
# widgets, QCustomPlot, ...), so it follows whatever the build linked.
set(VANTREL_PACKAGE_MAINTAINER "Vantrel developers <vantrel@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VANTREL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Vantrel drives a small measuring board (two DACs, four 12-bit ADCs) on a
 serial port and measures diodes, NPN transistors and N-channel MOSFETs:
 volt-ampere, output and transfer characteristics, beta and h11, and custom
 sweeps. Curves are drawn as they are measured, overlaid, scaled, zoomed and
 exported to CSV or as images.
 .
 The package holds the window (vantrel), the command-line tool (vantrel-cli)
 and a simulated measuring board (vantrel-board-sim).")
include(CPack)
