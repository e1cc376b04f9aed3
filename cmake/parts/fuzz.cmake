# The fuzz drivers of scripts/fuzz (MT_FUZZ=ON, configured with clang, whose libFuzzer runs each
# driver's entry in a loop inside one process). One driver per reader of outside input,
# mt_fuzz_<entry>, named after its corpus folder under tests/fuzz/corpus. The floors below the
# application that the readers may need (base, services and the POSIX part of the platform) are
# compiled here with the fuzzer's coverage instrumentation into one static library, from which
# each driver's link takes only what its reader uses: no desktop, no engines, no web host.
option(MT_FUZZ "Build the fuzz drivers of scripts/fuzz (configure with clang)" OFF)
if(MT_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MT_FUZZ needs clang (libFuzzer); scripts/fuzz configures it")
  endif()
  file(GLOB_RECURSE MT_FUZZ_SOURCES CONFIGURE_DEPENDS src/base/*.cpp src/services/*.cpp
       src/platform/posix/*.cpp)
  add_library(mt_fuzz_floors STATIC ${CMAKE_SOURCE_DIR}/tests/support/fuzz_entries.cpp
              ${MT_FUZZ_SOURCES})
  # The data the services floor embeds (term lists and rules), added by later parts: taken once
  # every part has run.
  function(mt_fuzz_embedded_data)
    get_target_property(services_sources mt_services SOURCES)
    list(FILTER services_sources INCLUDE REGEX "\\.S$")
    target_sources(mt_fuzz_floors PRIVATE ${services_sources})
    add_dependencies(mt_fuzz_floors mt_term_lists)
  endfunction()
  cmake_language(DEFER CALL mt_fuzz_embedded_data)
  target_include_directories(mt_fuzz_floors PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests
                             ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(mt_fuzz_floors PUBLIC -fsanitize=fuzzer-no-link)
  target_link_libraries(mt_fuzz_floors PUBLIC mt_deps PkgConfig::SQLITE3 PkgConfig::FFTW)
  add_custom_target(mt_fuzz_drivers)
  file(GLOB MT_FUZZ_ENTRY_FOLDERS LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/*)
  foreach(folder IN LISTS MT_FUZZ_ENTRY_FOLDERS)
    get_filename_component(entry ${folder} NAME)
    add_executable(mt_fuzz_${entry} ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_driver.cpp)
    target_compile_definitions(mt_fuzz_${entry} PRIVATE MT_FUZZ_ENTRY="${entry}")
    target_link_libraries(mt_fuzz_${entry} PRIVATE mt_fuzz_floors)
    target_link_options(mt_fuzz_${entry} PRIVATE -fsanitize=fuzzer)
    add_dependencies(mt_fuzz_drivers mt_fuzz_${entry})
  endforeach()
endif()
