# SPDX-License-Identifier: MIT
# The Debian package: `cpack -G DEB` in the build directory. The libraries
# come from dpkg-shlibdeps; the rest are what Qt loads at run time or what
# the forms' metrics were laid out with.
set(CPACK_PACKAGE_NAME dialvane)
set(CPACK_PACKAGE_VENDOR "Dialvane")
# A reserved name (.invalid): the project has no mail domain of its own.
set(CPACK_PACKAGE_CONTACT "Dialvane developers <dialvane@dialvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Log the calls of a telephone support desk")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# strip keeps the compilers' notes in the .comment section, which Debian's
# packages do without (dh_strip removes it); so does ours whenever the
# programs are stripped, as CPack does.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program dialvane dialvane-calls)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
        RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR \"cannot remove the .comment section of \${program}\")
      endif()
    endforeach()
  endif()")

# Revision 1 of the project's version. A native package's changelog.gz would
# have to be a Debian changelog; this way changelog.gz is the project's own
# CHANGELOG.md (data/CMakeLists.txt) and changelog.Debian.gz the short Debian
# one that lintian parses.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(DIALVANE_DEB_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
configure_file(${PROJECT_SOURCE_DIR}/data/changelog.Debian.in ${CMAKE_BINARY_DIR}/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.Debian.gz
  COMMAND ${DIALVANE_GZIP} -9n -c ${CMAKE_BINARY_DIR}/changelog.Debian > ${CMAKE_BINARY_DIR}/changelog.Debian.gz
  DEPENDS ${CMAKE_BINARY_DIR}/changelog.Debian)
add_custom_target(dialvane_debian_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# qt6-qpa-plugins: the xcb platform; qt6-wayland: the Wayland platform, a
# dependency and not a recommendation, so that a Wayland desktop gets the same
# program however the package was installed (Debian 13's Qt only recommends
# it); fonts-liberation2: Arial's metrics, which keep the captions in their
# labels. Qt's SVG support is not needed: the window icon is a PNG built into
# the program. libpq5: dialvane-calls loads it at run time for a PostgreSQL
# database, so the library scan cannot see it. The linked libraries
# (libsqlite3-0, libxxhash0 for sync's record hash) come from that scan.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, qt6-qpa-plugins, qt6-wayland, libpq5")
# CPack puts the summary on the Description line and indents these lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Dialvane is a small single-user desktop program for a telephone support
desk. Whoever takes a call types the caller's company and name, the problem,
the response and the action taken into one form and presses Submit. Each call
is stored as one fixed-length record in PrevCallers.dat in the working
directory; a second window pages through the stored calls.
.
dialvane-calls lists, searches and exports the stored calls (CSV for
spreadsheets, or JSON) from the command line.")

include(CPack)
