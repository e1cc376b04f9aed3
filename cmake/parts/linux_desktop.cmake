# The Linux desktop: GTK 3 windows showing the pages in WebKitGTK (on Wayland the floating ones
# as layer surfaces through gtk-layer-shell), X11 for hot keys, typing (XTest) and other
# applications' windows. Their include folders go to the desktop's own sources and tests only,
# so every other object keeps its compile line.
pkg_check_modules(LINUX_DESKTOP REQUIRED gtk+-3.0 webkit2gtk-4.1 gtk-layer-shell-0 x11 xtst)
target_link_libraries(mt_platform PRIVATE ${LINUX_DESKTOP_LINK_LIBRARIES})
file(GLOB MT_LINUX_DESKTOP_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/platform/linux/gtk/*.cpp)
set_source_files_properties(${MT_LINUX_DESKTOP_SOURCES} PROPERTIES
  INCLUDE_DIRECTORIES "${LINUX_DESKTOP_INCLUDE_DIRS}"
  COMPILE_OPTIONS "${LINUX_DESKTOP_CFLAGS_OTHER}")
# The low-level input source reads XInput2 raw events.
pkg_check_modules(LINUX_INPUT REQUIRED xi)
target_link_libraries(mt_platform PRIVATE ${LINUX_INPUT_LINK_LIBRARIES})
# What a key types: the keyboard map comes through Xlib's XKB, the symbol's character from
# libxkbcommon.
pkg_check_modules(LINUX_KEYS REQUIRED xkbcommon)
target_link_libraries(mt_platform PRIVATE ${LINUX_KEYS_LINK_LIBRARIES})
# Other applications' fields, and on GNOME the application in front, are read over AT-SPI.
pkg_check_modules(LINUX_ACCESSIBILITY REQUIRED atspi-2)
target_link_libraries(mt_platform PRIVATE ${LINUX_ACCESSIBILITY_LINK_LIBRARIES})
file(GLOB MT_LINUX_ACCESSIBILITY_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/platform/linux/accessibility/*.cpp)
set_source_files_properties(${MT_LINUX_ACCESSIBILITY_SOURCES} PROPERTIES
  INCLUDE_DIRECTORIES "${LINUX_ACCESSIBILITY_INCLUDE_DIRS}")
# The desktop's services beside the windows: the tray (Ayatana AppIndicator), notifications
# (libnotify), the screen lock and the desktop's portals (GIO's D-Bus), with their include
# folders on their sources.
pkg_check_modules(LINUX_DESKTOP_SERVICES REQUIRED ayatana-appindicator3-0.1 libnotify)
target_link_libraries(mt_platform PRIVATE ${LINUX_DESKTOP_SERVICES_LINK_LIBRARIES})
file(GLOB MT_PORTAL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/linux/portals/*.cpp)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/platform/linux/dbus/appindicator_tray.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/linux/dbus/libnotify_notifications.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/linux/dbus/dbus_screen_lock.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/linux/dbus/dbus_private_connection.cpp
  ${MT_PORTAL_SOURCES}
  PROPERTIES
  INCLUDE_DIRECTORIES "${LINUX_DESKTOP_INCLUDE_DIRS};${LINUX_DESKTOP_SERVICES_INCLUDE_DIRS}"
  COMPILE_OPTIONS "${LINUX_DESKTOP_SERVICES_CFLAGS_OTHER}")
