# One test binary per folder under tests/ that holds test_*.cpp files:
# tests/services/database -> test_services_database.
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB_RECURSE MT_TEST_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/test_*.cpp)
set(MT_TEST_DIRS "")
foreach(f IN LISTS MT_TEST_FILES)
  get_filename_component(d ${f} DIRECTORY)
  list(APPEND MT_TEST_DIRS ${d})
endforeach()
list(REMOVE_DUPLICATES MT_TEST_DIRS)

# Helpers shared by several test binaries live in tests/support.
file(GLOB MT_TEST_SUPPORT CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
add_library(mt_test_support STATIC ${MT_TEST_SUPPORT} ${CMAKE_SOURCE_DIR}/tests/support/empty.cpp)
target_include_directories(mt_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(mt_test_support PUBLIC mt_core mt_http_client GTest::gtest GTest::gmock)
target_compile_definitions(mt_test_support PRIVATE MT_PROGRAM_PATH="$<TARGET_FILE:marrowtindle>")

foreach(d IN LISTS MT_TEST_DIRS)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${d})
  string(REPLACE "/" "_" name "test_${rel}")
  file(GLOB srcs CONFIGURE_DEPENDS ${d}/*.cpp)
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE mt_test_support GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    MT_SOURCE_DIR="${CMAKE_SOURCE_DIR}" MT_BINARY_DIR="${CMAKE_BINARY_DIR}"
    MT_PROGRAM_PATH="$<TARGET_FILE:marrowtindle>")
  add_dependencies(${name} marrowtindle)
  if(name STREQUAL "test_platform_linux")
    # The real desktop's tests share one virtual X server with a window manager.
    target_include_directories(${name} PRIVATE ${LINUX_DESKTOP_INCLUDE_DIRS})
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/scripts/desktop-session $<TARGET_FILE:${name}>
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  else()
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300)
  endif()
endforeach()
