# SPDX-License-Identifier: GPL-3.0-or-later
# Installation and the Debian package.
#
# `cmake --install` lays out: lib/ombrel/ with the program, the native library it loads
# from its own folder and the notice files (assets/licenses); bin/ombrel, a link to the
# program; the desktop entry, the hicolor icons, the AppStream metainfo and the manual
# page under share/.
# An installed copy cannot write to its folder, so it keeps its data in the user's
# application data folder.

set(OMBREL_APP_ID org.ombrel.Ombrel)
set(OMBREL_PRIVATE_DIR lib/ombrel)
set(OMBREL_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(OMBREL_RELEASE_DATE 2026-09-23)

install(TARGETS ombrel RUNTIME DESTINATION ${OMBREL_PRIVATE_DIR})
install(TARGETS kelbrin LIBRARY DESTINATION ${OMBREL_PRIVATE_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/licenses/ DESTINATION ${OMBREL_PRIVATE_DIR}/assets/licenses)
install(FILES ${OMBREL_COMMON_LICENSE_FILES} DESTINATION ${OMBREL_PRIVATE_DIR}/assets/licenses)

# The command: a relative link, so the tree can be unpacked anywhere.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install)
file(CREATE_LINK ../${OMBREL_PRIVATE_DIR}/ombrel ${CMAKE_BINARY_DIR}/install/ombrel SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/install/ombrel DESTINATION bin)

# The icons, drawn by the program's own icon code at every usual size.
set(OMBREL_ICON_DIR ${CMAKE_BINARY_DIR}/install/icons/hicolor)
set(OMBREL_ICON_FILES)
foreach(size ${OMBREL_ICON_SIZES})
  list(APPEND OMBREL_ICON_FILES ${OMBREL_ICON_DIR}/${size}x${size}/apps/${OMBREL_APP_ID}.png)
endforeach()
add_custom_command(OUTPUT ${OMBREL_ICON_FILES}
  COMMAND ombrel-icons ${OMBREL_ICON_DIR} ${OMBREL_APP_ID} ${OMBREL_ICON_SIZES}
  DEPENDS ombrel-icons
  COMMENT "Drawing the hicolor icons")
add_custom_target(ombrel_icons ALL DEPENDS ${OMBREL_ICON_FILES})
install(DIRECTORY ${OMBREL_ICON_DIR} DESTINATION share/icons)

install(FILES ${PROJECT_SOURCE_DIR}/assets/package/${OMBREL_APP_ID}.desktop DESTINATION share/applications)
configure_file(${PROJECT_SOURCE_DIR}/assets/package/${OMBREL_APP_ID}.metainfo.xml
               ${CMAKE_BINARY_DIR}/install/${OMBREL_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/${OMBREL_APP_ID}.metainfo.xml DESTINATION share/metainfo)

# Debian's documentation files: the copyright and a compressed changelog.
set(OMBREL_MAINTAINER "Ombrel developers <developers@ombrel.org>")
set(OMBREL_CHANGELOG_DATE "Wed, 23 Sep 2026 00:00:00 +0000")
configure_file(${PROJECT_SOURCE_DIR}/assets/package/changelog.in ${CMAKE_BINARY_DIR}/install/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/install/changelog.gz
  COMMAND gzip -9nfk ${CMAKE_BINARY_DIR}/install/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/install/changelog)
add_custom_target(ombrel_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/install/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/assets/package/copyright ${CMAKE_BINARY_DIR}/install/changelog.gz
        DESTINATION share/doc/ombrel)

# The manual page, compressed as Debian keeps them.
configure_file(${PROJECT_SOURCE_DIR}/assets/package/ombrel.1.in ${CMAKE_BINARY_DIR}/install/ombrel.1 @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/install/ombrel.1.gz
  COMMAND gzip -9nfk ${CMAKE_BINARY_DIR}/install/ombrel.1
  DEPENDS ${CMAKE_BINARY_DIR}/install/ombrel.1)
add_custom_target(ombrel_manual ALL DEPENDS ${CMAKE_BINARY_DIR}/install/ombrel.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/install/ombrel.1.gz DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ombrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${OMBREL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "calculator with typeset formulas")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A calculator whose display shows what is typed as a typeset formula, with
 fractions, powers, roots and brackets, and the result as it is typed.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so no library dependency names it: the toolkit's display plugins.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
