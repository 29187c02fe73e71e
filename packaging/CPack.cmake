# The Debian package (`make package`, or `cpack` in a build directory): both programs and every
# installed file, with the libraries they link to as dependencies.
set(HALTERBY_PACKAGE_MAINTAINER "Halterby maintainers <maintainers@halterby.org>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halterby)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keep the mouse pointer inside a window, a region or a monitor")
# Debian shows the description as written: lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "Halterby locks the mouse pointer inside one window, whichever window is\n\
active, a region you drag out, or a whole monitor, and lets it go while the\n\
target does not have focus, while the screen is locked, while a modifier key\n\
is held, or at once on a panic hotkey. Per-application profiles switch the\n\
lock on by themselves when a game or program comes to the front.\n\
.\n\
It works in an X11 session, under GNOME Shell 43 to 49 on Wayland with its\n\
Shell extension, under KDE Plasma 6 on Wayland with its KWin plugin\n\
(package halterby-kwin), and under sway. The halterbyctl command controls\n\
the running program over D-Bus, from scripts and key bindings.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# The change log is the package's history, written by hand; its newest entry must be this
# package, or the installed log and the package tell different versions.
file(READ ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian HALTERBY_CHANGELOG_HEAD LIMIT 200)
string(REGEX MATCH "^[^\n]*" HALTERBY_CHANGELOG_HEAD "${HALTERBY_CHANGELOG_HEAD}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian)
set(HALTERBY_PACKAGE_VERSION "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
if(NOT HALTERBY_CHANGELOG_HEAD MATCHES "^halterby \\(${HALTERBY_PACKAGE_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog.Debian begins \"${HALTERBY_CHANGELOG_HEAD}\", but the package is "
                      "halterby ${HALTERBY_PACKAGE_VERSION}: add an entry for it at the top")
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HALTERBY_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program loads libcanberra when it first plays a sound, so dpkg-shlibdeps, which reads only
# what the programs link to, does not see it: named here by the package that holds it.
pkg_get_variable(HALTERBY_CANBERRA_LIBDIR libcanberra libdir)
execute_process(COMMAND dpkg-query --search "${HALTERBY_CANBERRA_LIBDIR}/libcanberra.so.0"
                OUTPUT_VARIABLE HALTERBY_CANBERRA_OWNER ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX MATCH "^[^:, ]+" HALTERBY_CANBERRA_PACKAGE "${HALTERBY_CANBERRA_OWNER}")
if(HALTERBY_CANBERRA_PACKAGE STREQUAL "")
  message(WARNING "no Debian package holds libcanberra.so.0 here; the package names libcanberra0")
  set(HALTERBY_CANBERRA_PACKAGE libcanberra0)
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${HALTERBY_CANBERRA_PACKAGE} (>= 0.2)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# Where the KWin plugin is built it goes into a package of its own, halterby-kwin: KWin loads a
# plugin only into the very release it was built against, so that package names the exact
# kwin-wayland version found here, and the program's package stays installable beside any KWin.
if(TARGET halterby_kwin)
  execute_process(COMMAND dpkg-query --showformat=\${Version} --show kwin-wayland
                  OUTPUT_VARIABLE HALTERBY_KWIN_DEB_VERSION ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(HALTERBY_KWIN_DEB_VERSION STREQUAL "")
    message(WARNING "kwin-wayland is not installed as a Debian package; halterby-kwin names KWin ${KWin_VERSION}")
    set(HALTERBY_KWIN_DEPENDS "kwin-wayland (>= 4:${KWin_VERSION}), kwin-wayland (<< 4:${KWin_VERSION}.0~)")
  else()
    set(HALTERBY_KWIN_DEPENDS "kwin-wayland (= ${HALTERBY_KWIN_DEB_VERSION})")
  endif()
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL Unspecified kwin)
  set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME halterby)
  set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_DEBIAN_KWIN_PACKAGE_NAME halterby-kwin)
  set(CPACK_DEBIAN_KWIN_PACKAGE_DEPENDS
      "halterby (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}), ${HALTERBY_KWIN_DEPENDS}")
  set(CPACK_DEBIAN_KWIN_PACKAGE_ENHANCES kwin-wayland)
  set(CPACK_DEBIAN_KWIN_DESCRIPTION
      "This is Halterby's KWin plugin, for KDE Plasma 6 on Wayland, where only\n\
KWin may hold the pointer of other programs: the plugin holds it for\n\
Halterby, hears its hotkeys and tells it of windows and monitors. It is\n\
built for one KWin release and loads only into that one.")
endif()

include(CPack)
