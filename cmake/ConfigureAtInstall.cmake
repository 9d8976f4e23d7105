# Runs inside the install script (see brisel_install_configured): writes one
# configured file under the prefix of this install, with DESTDIR honoured and
# the file recorded in the install manifest.

set(prefix "${CMAKE_INSTALL_PREFIX}")
foreach(dir BINDIR LIBDIR LIBEXECDIR INCLUDEDIR DATADIR MANDIR SYSCONFDIR SYSTEMDUNITDIR)
  string(TOLOWER "${dir}" variable)
  if(IS_ABSOLUTE "${BRISEL_INSTALL_${dir}}")
    set(${variable} "${BRISEL_INSTALL_${dir}}")
  else()
    set(${variable} "${prefix}/${BRISEL_INSTALL_${dir}}")
  endif()
endforeach()

if(IS_ABSOLUTE "${BRISEL_DESTINATION}")
  set(brisel_target "${BRISEL_DESTINATION}/${BRISEL_NAME}")
else()
  set(brisel_target "${prefix}/${BRISEL_DESTINATION}/${BRISEL_NAME}")
endif()
message(STATUS "Installing: $ENV{DESTDIR}${brisel_target}")
configure_file("${BRISEL_TEMPLATE}" "$ENV{DESTDIR}${brisel_target}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${brisel_target}")
