# The clipboard keeper: its own small executable beside the program, which starts it as it quits.
# It links Xlib alone, with its own copies of the two sources it needs.
add_executable(marrowtindle-clipboard-keeper ${CMAKE_SOURCE_DIR}/workers/clipboard_keeper/main.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/linux/x11/selection_keeper.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/linux/x11/kept_selection.cpp)
target_include_directories(marrowtindle-clipboard-keeper PRIVATE ${CMAKE_SOURCE_DIR}/src)
pkg_check_modules(CLIPBOARD_KEEPER REQUIRED x11)
target_link_libraries(marrowtindle-clipboard-keeper PRIVATE ${CLIPBOARD_KEEPER_LINK_LIBRARIES})
set_target_properties(marrowtindle-clipboard-keeper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
                      UNITY_BUILD OFF)

function(mt_clipboard_keeper_dependencies)
  add_dependencies(marrowtindle marrowtindle-clipboard-keeper)
  if(TARGET test_platform_linux)
    add_dependencies(test_platform_linux marrowtindle-clipboard-keeper)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL mt_clipboard_keeper_dependencies)
