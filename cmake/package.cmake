# The Debian package of what the install rules put in place: `cpack -G DEB` in a build folder.
# Its dependencies are read from the program's own libraries (dpkg-shlibdeps), so they follow
# the build; an installed copy lives in /usr and is updated through the package manager.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovalo)
set(CPACK_PACKAGE_VERSION ${TOVALO_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tovalo developers")
set(CPACK_PACKAGE_CONTACT "${TOVALO_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${TOVALO_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "notch bar at the top of the screen")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOVALO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Below the summary line; CPack indents the lines and marks the empty one as a paragraph break.
set(CPACK_PACKAGE_DESCRIPTION "Tovalo keeps a small black bar, the notch, at the top of the screen. It opens
into cards and a panel for what is playing now, mirrored desktop
notifications, calendar events with reminders, Claude Code permission
requests, a ChatGPT chat with screen captures, a timer and a stopwatch.

A tray icon, two global shortcuts, start at login, an optional reserved strip
of screen and a Settings window come with it.")

include(CPack)
