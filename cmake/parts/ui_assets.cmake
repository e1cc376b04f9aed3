# The pages: ui/ is built by node (type check, esbuild bundles, brotli) into one pack that the
# program embeds as mt::embedded::ui_pages(). The npm packages come from ui/package-lock.json
# through scripts/setup.
find_program(MT_NODE node REQUIRED)
set(MT_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(MT_UI_PACK ${CMAKE_BINARY_DIR}/ui/pages.pack)
file(GLOB_RECURSE MT_UI_INPUTS CONFIGURE_DEPENDS
  ${MT_UI_DIR}/src/* ${MT_UI_DIR}/pages/* ${MT_UI_DIR}/public/* ${MT_UI_DIR}/notices/*)
add_custom_command(
  OUTPUT ${MT_UI_PACK}
  COMMAND ${MT_NODE} ${MT_UI_DIR}/build.mjs --out ${CMAKE_BINARY_DIR}/ui/dist --pack ${MT_UI_PACK}
  DEPENDS ${MT_UI_INPUTS} ${MT_UI_DIR}/build.mjs ${MT_UI_DIR}/tsconfig.json
          ${MT_UI_DIR}/package-lock.json ${CMAKE_SOURCE_DIR}/resources/shortcuts/starter_shortcuts.json
  WORKING_DIRECTORY ${MT_UI_DIR}
  COMMENT "Building the pages"
  VERBATIM)
add_custom_target(mt_ui_pages DEPENDS ${MT_UI_PACK})
add_dependencies(mt_services mt_ui_pages)
mt_embed_binary(mt_services ui_pages ${MT_UI_PACK})

# A small server of the embedded pages for the page tests in tests/ui (scripts/test-pages).
if(MT_TESTS)
  add_executable(page_test_server ${CMAKE_SOURCE_DIR}/tests/ui/page_test_server.cpp)
  target_link_libraries(page_test_server PRIVATE mt_program mt_test_support)
  set_target_properties(page_test_server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  # The first-start page test serves the tiny Whisper model as the base model.
  add_dependencies(page_test_server mt_engine_fixtures)
endif()
