# The Debian package: `cpack -G DEB` in the build directory. The libraries
# come from dpkg-shlibdeps; the rest are what Qt loads at run time or what
# the forms' metrics were laid out with.
set(CPACK_PACKAGE_NAME dialvane)
set(CPACK_PACKAGE_VENDOR "Dialvane")
set(CPACK_PACKAGE_CONTACT "Dialvane developers <dialvane@dialvane.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Log the calls of a telephone support desk")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# qt6-qpa-plugins: the xcb platform; libqt6svg6: the SVG window icon;
# fonts-liberation2: Arial's metrics, which keep the captions in their labels.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, qt6-qpa-plugins, libqt6svg6")
# CPack puts the summary on the Description line and indents these lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Dialvane is a small single-user desktop program for a telephone support
desk. Whoever takes a call types the caller's company and name, the problem,
the response and the action taken into one form and presses Submit. Each call
is stored as one fixed-length record in PrevCallers.dat in the working
directory; a second window pages through the stored calls.")

include(CPack)
