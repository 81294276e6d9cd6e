# Rebuilds from a fresh folder (a second worktree, a fresh CI clone on a warm machine) reuse the
# objects ccache already holds. The base folder and the unhashed working folder let two checkouts
# in different places share objects (debug info then names the first checkout's paths). The
# sloppiness lets it cache compiles that force-include a precompiled header: without it ccache
# refuses them, because the header's .gch is newer than the compiler run that made it and carries
# the build's own macros.
find_program(VANTREL_CCACHE ccache)
if(VANTREL_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${VANTREL_CCACHE})
  message(STATUS "Compiling through ccache: ${VANTREL_CCACHE}")
endif()
