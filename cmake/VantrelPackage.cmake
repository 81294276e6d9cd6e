# `cpack` (or scripts/package) builds vantrel_<version>-<revision>_<arch>.deb from the install
# rules. Depends is computed by dpkg-shlibdeps from the programs' shared libraries (Qt 6 serial
# port, widgets, QCustomPlot, ...), so it follows whatever the build linked. The package preset
# adds Debian's hardening flags to the build; packaging/strip.cmake strips the programs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VANTREL_DEBIAN_REVISION})
set(CPACK_PACKAGE_CONTACT "${VANTREL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/strip.cmake)
set(CPACK_VANTREL_STRIP ${CMAKE_STRIP})
# The long description, one paragraph a line: CPack wraps nothing, so each line is a line of the
# control file (at most 80 columns), and an empty line becomes the " ." that separates paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Vantrel drives a small measuring board (two DACs, four 12-bit ADCs) on a
serial port and measures diodes, NPN transistors and N-channel MOSFETs:
volt-ampere, output and transfer characteristics, beta and h11, and custom
sweeps. Curves are drawn as they are measured, overlaid, scaled, zoomed and
exported to CSV or as images.

The package holds the window (vantrel), the command-line tool (vantrel-cli)
and a simulated measuring board (vantrel-board-sim).")
include(CPack)
