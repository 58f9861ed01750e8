# The Debian package, made by CPack from the install rules (scripts/package builds it).
# The settings below are what Debian's tools and lintian expect of a binary package.
set(MIRROWIN_PACKAGE_MAINTAINER "The Mirrowin developers <mirrowin@example.org>"
  CACHE STRING "The Maintainer field of the Debian package: name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirrowin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Mirrowin developers")
set(CPACK_PACKAGE_CONTACT ${MIRROWIN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "collect the post offices of Japan into one CSV file")
set(CPACK_PACKAGE_DESCRIPTION [=[
Mirrowin turns the Japanese postal operator's public branch search into one
CSV file of post offices. It fetches each chosen prefecture's search result
pages, every listed office's detail page and its nearest stations, one
request at a time with fixed pauses that protect the site, and writes one
row of 24 columns per office: name and reading, bank branch, postal code,
address, telephone and fax numbers, nearest stations, services, opening
hours, parking, remarks, latitude and longitude.

The file is written in code page 932 with CR LF line ends, so that Excel
in Japan opens it as it is, or in UTF-8.

This package holds the Qt window, mirrowin, and the command-line program
for servers and scripts, mirrowin-cli.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Stripped programs, as dh_strip leaves them; the build's debugging information stays in the
# build folder.
set(CPACK_MIRROWIN_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/MirrowinStripPackage.cmake)
# Directories 0755 whatever the umask of the user who builds.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MIRROWIN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the shared libraries the programs link (dpkg-shlibdeps), after Qt's own
# translations, which the window loads so that its boxes' buttons and its save dialog speak
# Japanese as the rest of it does.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's text is Japanese; opening the finished file goes through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "fonts-ipafont-gothic | fonts-japanese-gothic | fonts-noto-cjk, xdg-utils")
# Control files with the modes dpkg gives them (0644, scripts 0755).
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
