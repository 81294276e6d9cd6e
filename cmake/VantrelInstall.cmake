# What `cmake --install` and the Debian package add to the programs (installed by their folders):
# manual pages, the desktop entry, icon and AppStream metainfo, and Debian's documentation files.
# The version and release date in the manual pages, the metainfo and the changelog all come from
# project() and VANTREL_RELEASE_DATE. Debian keeps manual pages and changelogs compressed, with no
# time stamp in the gzip header so that a rebuild gives the same bytes.
set(VANTREL_DEBIAN_REVISION 1)
set(VANTREL_DEBIAN_VERSION ${PROJECT_VERSION}-${VANTREL_DEBIAN_REVISION})
set(VANTREL_PACKAGE_MAINTAINER "Vantrel developers <vantrel@example.org>"
    CACHE STRING "Maintainer of the Debian package, as its control file and changelog name it")
set(generated ${PROJECT_BINARY_DIR}/generated)

# configure_file(<file>.in) into the build, then gzip -9n it; the .gz is installed.
function(vantrel_compressed_file in_file out_name out_var)
  configure_file(${in_file} ${generated}/${out_name} @ONLY)
  add_custom_command(OUTPUT ${generated}/${out_name}.gz
                     COMMAND gzip -9 -n -f -k ${generated}/${out_name}
                     DEPENDS ${generated}/${out_name} VERBATIM)
  set(${out_var} ${generated}/${out_name}.gz PARENT_SCOPE)
endfunction()

set(VANTREL_MAN_PAGES vantrel.1 vantrel-cli.1 vantrel-board-sim.1)
set(man_pages)
foreach(page ${VANTREL_MAN_PAGES})
  vantrel_compressed_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.in man/${page} compressed)
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  list(APPEND man_pages ${compressed})
endforeach()

# Debian's changelog gives the date as RFC 5322 wants it ("Wed, 16 Dec 2026 00:00:00 +0000").
execute_process(COMMAND date -u -R -d "${VANTREL_RELEASE_DATE} 00:00:00 UTC"
                OUTPUT_VARIABLE VANTREL_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE bad_date)
if(bad_date)
  message(FATAL_ERROR "VANTREL_RELEASE_DATE is not a date: ${VANTREL_RELEASE_DATE}")
endif()
# A new release: add its entry at the top of packaging/changelog.in with the @...@ header, and
# write the version and date of the entry below it out in full.
vantrel_compressed_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in doc/changelog.Debian changelog)
add_custom_target(vantrel_compressed_docs ALL DEPENDS ${man_pages} ${changelog})
install(FILES ${changelog} ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_SOURCE_DIR}/packaging/README.Debian
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# What lintian reports about the package that is not a fault, each with its reason.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME vantrel)

# The udev rule that sets the latency timer of the common USB-serial bridges to 1 ms (README: Slow
# sweeps). Under the prefix's lib/udev/rules.d, where udev reads the rules packages bring.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/60-vantrel-latency.rules DESTINATION lib/udev/rules.d)

# Desktop integration: the menu entry, its icon and the software-centre description.
if(TARGET vantrel)
  set(data ${PROJECT_SOURCE_DIR}/gui/data)
  configure_file(${data}/org.vantrel.vantrel.metainfo.xml.in ${generated}/org.vantrel.vantrel.metainfo.xml @ONLY)
  install(FILES ${data}/org.vantrel.vantrel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${data}/org.vantrel.vantrel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${generated}/org.vantrel.vantrel.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()
