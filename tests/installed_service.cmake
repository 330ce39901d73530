# The installed tree, for a prefix chosen only when installing: the D-Bus
# service file names the application's bus name and starts the installed
# program, and the desktop file beside it is D-Bus activatable.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DBINDIR=... -DDATADIR=... -DAPP_ID=... -P installed_service.cmake
cmake_minimum_required(VERSION 3.22)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "installing failed: ${result}")
endif()

set(service "${PREFIX}/${DATADIR}/dbus-1/services/${APP_ID}.service")
file(STRINGS "${service}" lines)
if(NOT "Name=${APP_ID}" IN_LIST lines)
  message(FATAL_ERROR "${service} does not name ${APP_ID}: ${lines}")
endif()
if(NOT "Exec=${PREFIX}/${BINDIR}/vellicue-pro" IN_LIST lines)
  message(FATAL_ERROR "${service} does not start ${PREFIX}/${BINDIR}/vellicue-pro: ${lines}")
endif()
if(NOT EXISTS "${PREFIX}/${BINDIR}/vellicue-pro")
  message(FATAL_ERROR "the program is not installed where the service starts it")
endif()

file(STRINGS "${PREFIX}/${DATADIR}/applications/${APP_ID}.desktop" entry)
if(NOT "DBusActivatable=true" IN_LIST entry)
  message(FATAL_ERROR "the desktop file is not D-Bus activatable")
endif()
file(REMOVE_RECURSE "${PREFIX}")
