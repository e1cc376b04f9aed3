# The Wayland desktop: the client library and the protocol extensions the program speaks,
# generated from their XML definitions with wayland-scanner at build time. The wlroots
# protocols ship in Debian only inside the Rust bindings' source package; the definitions are
# read from there, whichever version is installed.
pkg_check_modules(WAYLAND_CLIENT REQUIRED wayland-client)
pkg_get_variable(MT_WAYLAND_SCANNER wayland-scanner wayland_scanner)
if(NOT MT_WAYLAND_SCANNER)
  find_program(MT_WAYLAND_SCANNER wayland-scanner REQUIRED)
endif()
file(GLOB MT_WLR_PROTOCOL_TREES /usr/share/cargo/registry/wayland-protocols-0.*)
list(SORT MT_WLR_PROTOCOL_TREES)
list(POP_BACK MT_WLR_PROTOCOL_TREES MT_WLR_PROTOCOL_TREE)
if(NOT MT_WLR_PROTOCOL_TREE)
  message(FATAL_ERROR "The wlroots protocol definitions are missing (librust-wayland-protocols-dev)")
endif()
# KWin's own protocols (plasma-wayland-protocols) name their folder in a CMake package.
find_package(PlasmaWaylandProtocols REQUIRED)
set(MT_WAYLAND_PROTOCOLS
  ${MT_WLR_PROTOCOL_TREE}/wlr-protocols/unstable/wlr-data-control-unstable-v1.xml
  ${MT_WLR_PROTOCOL_TREE}/wlr-protocols/unstable/wlr-foreign-toplevel-management-unstable-v1.xml
  ${MT_WLR_PROTOCOL_TREE}/misc/input-method-unstable-v2.xml
  ${PLASMA_WAYLAND_PROTOCOLS_DIR}/plasma-window-management.xml)
set(MT_WAYLAND_GENERATED ${CMAKE_BINARY_DIR}/generated/wayland)
set(MT_WAYLAND_PROTOCOL_SOURCES)
foreach(xml IN LISTS MT_WAYLAND_PROTOCOLS)
  get_filename_component(protocol ${xml} NAME_WE)
  set(header ${MT_WAYLAND_GENERATED}/${protocol}-client-protocol.h)
  set(code ${MT_WAYLAND_GENERATED}/${protocol}-protocol.c)
  add_custom_command(
    OUTPUT ${header} ${code}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MT_WAYLAND_GENERATED}
    COMMAND ${MT_WAYLAND_SCANNER} client-header ${xml} ${header}
    COMMAND ${MT_WAYLAND_SCANNER} private-code ${xml} ${code}
    DEPENDS ${xml}
    COMMENT "Generating the ${protocol} Wayland protocol")
  list(APPEND MT_WAYLAND_PROTOCOL_SOURCES ${code} ${header})
endforeach()
add_library(mt_wayland_protocols STATIC ${MT_WAYLAND_PROTOCOL_SOURCES})
set_target_properties(mt_wayland_protocols PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(mt_wayland_protocols PRIVATE ${WAYLAND_CLIENT_INCLUDE_DIRS})
target_link_libraries(mt_platform PRIVATE mt_wayland_protocols ${WAYLAND_CLIENT_LINK_LIBRARIES})
# The generated headers go to the Wayland sources only, which build after them.
file(GLOB MT_WAYLAND_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/linux/wayland/*.cpp)
set_source_files_properties(${MT_WAYLAND_SOURCES} PROPERTIES
  INCLUDE_DIRECTORIES "${MT_WAYLAND_GENERATED};${WAYLAND_CLIENT_INCLUDE_DIRS}")
add_dependencies(mt_platform mt_wayland_protocols)
