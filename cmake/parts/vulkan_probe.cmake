# The Vulkan probe: its own executable beside the program, which runs it at start to list the
# Vulkan build's devices in a fresh process (src/platform/whisper_build_choice.h).
add_executable(marrowtindle-vulkan-probe ${CMAKE_SOURCE_DIR}/workers/vulkan_probe/main.cpp)
target_link_libraries(marrowtindle-vulkan-probe PRIVATE mt_platform)
set_target_properties(marrowtindle-vulkan-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# The flash-attention check decodes the speed check's speech clip.
mt_embed_binary(marrowtindle-vulkan-probe speed_test_clip ${MT_SPEED_CLIP})
