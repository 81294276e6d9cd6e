# What `cmake --install` and the Debian package add to the programs (installed by their folders):
# manual pages, the licence, and a note on serial-port access. Debian keeps manual pages
# compressed, with no time stamp in the gzip header so that a rebuild gives the same bytes.
set(VANTREL_MAN_PAGES vantrel.1 vantrel-cli.1 vantrel-board-sim.1)
set(compressed)
foreach(page ${VANTREL_MAN_PAGES})
  set(source ${PROJECT_SOURCE_DIR}/docs/man/${page})
  set(output ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                     COMMAND gzip -9 -n -c ${source} > ${output}
                     DEPENDS ${source} VERBATIM)
  list(APPEND compressed ${output})
endforeach()
add_custom_target(vantrel_man_pages ALL DEPENDS ${compressed})
install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/README.Debian DESTINATION ${CMAKE_INSTALL_DOCDIR})
