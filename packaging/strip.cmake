# Run by CPack on the staged files before it packs them: strips the programs as Debian's own
# packaging does. Plain `strip` keeps the .comment and .note sections, which nothing reads at run
# time (the compiler's version, the build's notes); the build ID and ABI notes stay.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS staged)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND "${CPACK_VANTREL_STRIP}" --remove-section=.comment --remove-section=.note
                            "${file}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "could not strip ${file}")
    endif()
  endif()
endforeach()
