# The Debian package: what the install rules install, under /usr, with the
# dependencies of the installed program.
#
#   cmake --build build --target package     # build/vellicue-pro_VERSION-BUILD_ARCH.deb
#
# The libraries the binaries link become dependencies through dpkg-shlibdeps;
# what the program loads without linking it (GStreamer and Qt plugins, fonts,
# speech models) is named in tools/debian-packages.txt, whose second column
# says "depends" or "recommends".

set(VELLICUE_PACKAGE_LIST ${CMAKE_SOURCE_DIR}/tools/debian-packages.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELLICUE_PACKAGE_LIST})
set(VELLICUE_PACKAGE_DEPENDS)
set(VELLICUE_PACKAGE_RECOMMENDS)
file(STRINGS ${VELLICUE_PACKAGE_LIST} lines)
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*(#|$)")
    continue()
  endif()
  if(NOT line MATCHES "^([^ \t]+)([ \t]+([^ \t]+))?[ \t]*$")
    message(FATAL_ERROR "${VELLICUE_PACKAGE_LIST}: not a package and a role: '${line}'")
  endif()
  set(package ${CMAKE_MATCH_1})
  set(role "${CMAKE_MATCH_3}")
  if(role STREQUAL "depends")
    list(APPEND VELLICUE_PACKAGE_DEPENDS ${package})
  elseif(role STREQUAL "recommends")
    list(APPEND VELLICUE_PACKAGE_RECOMMENDS ${package})
  elseif(NOT role STREQUAL "")
    message(FATAL_ERROR "${VELLICUE_PACKAGE_LIST}: ${package}: the role is depends or recommends, not '${role}'")
  endif()
endforeach()
list(JOIN VELLICUE_PACKAGE_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
list(JOIN VELLICUE_PACKAGE_RECOMMENDS ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vellicue-pro)
set(CPACK_PACKAGE_VENDOR ambrelQX)
set(CPACK_PACKAGE_CONTACT "ambrelQX <packages@vellicue.example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VELLICUE_BUILD_NUMBER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "teleprompter and camera recorder")
set(CPACK_PACKAGE_DESCRIPTION "\
A speaker in front of a camera reads a script that scrolls as one line across
a translucent strip floating above every other window, while the document
window holds the script as rich text and can roll it upwards. The VCR window
records camera and microphone into QuickTime movies.")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://vellicue.example.org/)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The build's debugging information stays in build/, out of the package.
set(CPACK_STRIP_FILES ON)
include(CPack)
