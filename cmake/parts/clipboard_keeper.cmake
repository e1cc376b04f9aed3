# The clipboard keeper: its own small executable beside the program, which starts it as it quits.
# It links Xlib, the Wayland client and the data-control protocol alone, with its own copies of
# the sources it needs.
add_executable(marrowtindle-clipboard-keeper ${CMAKE_SOURCE_DIR}/workers/clipboard_keeper/main.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/linux/x11/selection_keeper.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/linux/x11/kept_selection.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/linux/wayland/data_control_keeper.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/linux/wayland/offer_pipes.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/linux/wayland/wayland_connection.cpp)
target_include_directories(marrowtindle-clipboard-keeper PRIVATE ${CMAKE_SOURCE_DIR}/src)
pkg_check_modules(CLIPBOARD_KEEPER REQUIRED x11 wayland-client)
target_link_libraries(marrowtindle-clipboard-keeper PRIVATE mt_wayland_protocols
                      ${CLIPBOARD_KEEPER_LINK_LIBRARIES})
set_target_properties(marrowtindle-clipboard-keeper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
                      UNITY_BUILD OFF)

function(mt_clipboard_keeper_dependencies)
  add_dependencies(marrowtindle marrowtindle-clipboard-keeper)
  foreach(tests test_platform_linux test_platform_linux_wayland)
    if(TARGET ${tests})
      add_dependencies(${tests} marrowtindle-clipboard-keeper)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL mt_clipboard_keeper_dependencies)
