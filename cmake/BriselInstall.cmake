# Install helpers shared by the subsystems.

# brisel_install_rpath(<target> <install dir of the target> <install dir of its libraries>)
#
# Gives an installed program or plug-in a run path relative to itself
# ($ORIGIN/...), so the tree works wherever it is installed and no absolute
# path of a build or a prefix ends up in the binary.
function(brisel_install_rpath target from to)
  foreach(dir from to)
    if(NOT IS_ABSOLUTE "${${dir}}")
      set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
    endif()
  endforeach()
  file(RELATIVE_PATH relative "${from}" "${to}")
  string(REGEX REPLACE "/$" "" relative "${relative}")
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${relative}")
endfunction()

# brisel_install_configured(<template> <destination> [RENAME <name>] [VARIABLES <name> <value>...])
#
# Installs <template> (its name without ".in", or <name>) into <destination>
# (relative to the prefix, or absolute), with every @variable@ replaced when
# the install runs, so that the paths are those of the prefix actually
# installed into. Known variables: @prefix@, @bindir@, @libdir@,
# @libexecdir@, @includedir@, @datadir@, @mandir@, @sysconfdir@,
# @systemdunitdir@, @VERSION@, and the VARIABLES given.
function(brisel_install_configured template destination)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "RENAME" "VARIABLES")
  if(NOT IS_ABSOLUTE "${template}")
    set(template "${CMAKE_CURRENT_SOURCE_DIR}/${template}")
  endif()
  get_filename_component(name "${template}" NAME)
  string(REGEX REPLACE "\\.in$" "" name "${name}")
  if(ARG_RENAME)
    set(name "${ARG_RENAME}")
  endif()
  set(code "set(BRISEL_TEMPLATE [==[${template}]==])\nset(BRISEL_DESTINATION [==[${destination}]==])\n")
  string(APPEND code "set(BRISEL_NAME [==[${name}]==])\nset(VERSION [==[${PROJECT_VERSION}]==])\n")
  foreach(dir BINDIR LIBDIR LIBEXECDIR INCLUDEDIR DATADIR MANDIR SYSCONFDIR)
    string(APPEND code "set(BRISEL_INSTALL_${dir} [==[${CMAKE_INSTALL_${dir}}]==])\n")
  endforeach()
  string(APPEND code "set(BRISEL_INSTALL_SYSTEMDUNITDIR [==[${BRISEL_SYSTEMD_UNIT_DIR}]==])\n")
  while(ARG_VARIABLES)
    list(POP_FRONT ARG_VARIABLES variable value)
    string(APPEND code "set(${variable} [==[${value}]==])\n")
  endwhile()
  string(APPEND code "include([==[${PROJECT_SOURCE_DIR}/cmake/ConfigureAtInstall.cmake]==])\n")
  install(CODE "${code}")
endfunction()
