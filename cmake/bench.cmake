find_package(benchmark REQUIRED)
# Every benchmark, so that one target shows that all of them still build (scripts/test builds it).
add_custom_target(mt_benchmarks)
file(GLOB MT_BENCH_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/bench_*.cpp)
foreach(f IN LISTS MT_BENCH_FILES)
  get_filename_component(name ${f} NAME_WE)
  add_executable(${name} ${f})
  add_dependencies(mt_benchmarks ${name})
  target_link_libraries(${name} PRIVATE mt_program mt_http_client mt_build_paths mt_library_environment
                                        benchmark::benchmark benchmark::benchmark_main)
  # Benchmarks reuse the tests' small stand-ins (tests/) and the build's fixtures, and some call
  # the libraries behind the floors (a picture made with leptonica), which shared floors keep to
  # themselves.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  foreach(floor IN LISTS MT_FLOORS)
    get_target_property(floor_libraries mt_${floor} LINK_LIBRARIES)
    target_link_libraries(${name} PRIVATE ${floor_libraries})
  endforeach()
endforeach()

# The page benchmarks' (bench/pages) seeding of a program database.
add_executable(page_bench_seed_history ${CMAKE_SOURCE_DIR}/bench/pages/seed_history.cpp)
target_link_libraries(page_bench_seed_history PRIVATE mt_services)
set_target_properties(page_bench_seed_history PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(mt_benchmarks page_bench_seed_history)

# The hot-key take's latency on the real desktop beside the simulated one (bench/desktop). It
# reuses the desktop tests' helpers and the tests' support library, so it is built only with
# the tests switched on; run it under scripts/desktop-session.
if(TARGET mt_test_support)
  set(MT_DESKTOP_TEST_HELPERS child_process desktop_session desktop_take notes_app sound_server)
  list(TRANSFORM MT_DESKTOP_TEST_HELPERS PREPEND ${CMAKE_SOURCE_DIR}/tests/platform/linux/)
  list(TRANSFORM MT_DESKTOP_TEST_HELPERS APPEND .cpp)
  add_executable(bench_desktop_take ${CMAKE_SOURCE_DIR}/bench/desktop/bench_desktop_take.cpp
                                    ${MT_DESKTOP_TEST_HELPERS})
  target_link_libraries(bench_desktop_take PRIVATE mt_test_support benchmark::benchmark
                                                   benchmark::benchmark_main)
  target_include_directories(bench_desktop_take PRIVATE ${CMAKE_SOURCE_DIR}/tests
                                                        ${LINUX_DESKTOP_INCLUDE_DIRS})
  add_dependencies(bench_desktop_take mt_engine_fixtures)
  add_dependencies(mt_benchmarks bench_desktop_take)

  # The hot key's command-line action to the take's start, in a running copy on the desktop.
  add_executable(bench_toggle_command ${CMAKE_SOURCE_DIR}/bench/desktop/bench_toggle_command.cpp
                                      ${CMAKE_SOURCE_DIR}/tests/platform/linux/sound_server.cpp
                                      ${CMAKE_SOURCE_DIR}/tests/platform/linux/child_process.cpp)
  target_link_libraries(bench_toggle_command PRIVATE mt_test_support benchmark::benchmark
                                                     benchmark::benchmark_main)
  target_include_directories(bench_toggle_command PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  add_dependencies(bench_toggle_command marrowtindle)
  add_dependencies(mt_benchmarks bench_toggle_command)

  # The program's own memory at engine start: it runs the program as a child, as the tests do.
  add_executable(bench_program_memory ${CMAKE_SOURCE_DIR}/bench/program/bench_program_memory.cpp)
  target_link_libraries(bench_program_memory PRIVATE mt_test_support benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(bench_program_memory PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  add_dependencies(bench_program_memory mt_engine_fixtures marrowtindle)
  add_dependencies(mt_benchmarks bench_program_memory)

  # What the idle main window costs on the real desktop: it starts the program itself.
  add_executable(bench_idle_window ${CMAKE_SOURCE_DIR}/bench/desktop/bench_idle_window.cpp
                                   ${CMAKE_SOURCE_DIR}/bench/desktop/process_tree.cpp)
  target_link_libraries(bench_idle_window PRIVATE mt_test_support benchmark::benchmark
                                                  benchmark::benchmark_main)
  add_dependencies(bench_idle_window marrowtindle)
  add_dependencies(mt_benchmarks bench_idle_window)

  # The Library's full read of 100,000 records in the program's own window engine: the program
  # runs headless over a seeded database, its main page in a main window of the program's own
  # window code; run it under scripts/desktop-session from a release build.
  add_executable(bench_webkit_full_read ${CMAKE_SOURCE_DIR}/bench/desktop/bench_webkit_full_read.cpp
                                        ${CMAKE_SOURCE_DIR}/bench/desktop/process_tree.cpp
                                        ${CMAKE_SOURCE_DIR}/tests/platform/linux/child_process.cpp
                                        ${CMAKE_SOURCE_DIR}/tests/platform/linux/desktop_session.cpp)
  target_link_libraries(bench_webkit_full_read PRIVATE mt_test_support ${LINUX_DESKTOP_LINK_LIBRARIES}
                                                       benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(bench_webkit_full_read PRIVATE ${CMAKE_SOURCE_DIR}/bench
                                                            ${LINUX_DESKTOP_INCLUDE_DIRS})
  add_dependencies(bench_webkit_full_read marrowtindle page_bench_seed_history)
  add_dependencies(mt_benchmarks bench_webkit_full_read)

  # Typing and the clipboard into a native Wayland application, and into an X11 one under
  # XWayland (bench/desktop); run it under scripts/desktop-session --wayland=sway or
  # --wayland=mutter (there through the tests' stand-in portal).
  add_executable(bench_wayland_delivery ${CMAKE_SOURCE_DIR}/bench/desktop/bench_wayland_delivery.cpp
                                        ${CMAKE_SOURCE_DIR}/tests/platform/linux_wayland/wayland_rig.cpp
                                        ${CMAKE_SOURCE_DIR}/tests/platform/linux_wayland/mutter_keyboard.cpp
                                        ${CMAKE_SOURCE_DIR}/tests/platform/linux/notes_app.cpp
                                        ${CMAKE_SOURCE_DIR}/tests/platform/linux/bus_service.cpp
                                        ${CMAKE_SOURCE_DIR}/tests/platform/linux/remote_desktop_portal.cpp)
  target_link_libraries(bench_wayland_delivery PRIVATE mt_test_support benchmark::benchmark
                                                       benchmark::benchmark_main)
  target_include_directories(bench_wayland_delivery PRIVATE ${CMAKE_SOURCE_DIR}/tests
                                                            ${LINUX_DESKTOP_INCLUDE_DIRS})
  add_dependencies(mt_benchmarks bench_wayland_delivery)
endif()

# A sanitized tree builds the benchmarks only to show that they still build (their figures come
# from a release tree): their own objects are compiled without the instrumentation and the debug
# information, which cost more than half of their compile time, and still link against the
# sanitized floors.
if(MT_SANITIZE)
  get_property(MT_BENCH_TARGETS TARGET mt_benchmarks PROPERTY MANUALLY_ADDED_DEPENDENCIES)
  foreach(target IN LISTS MT_BENCH_TARGETS)
    target_compile_options(${target} PRIVATE -fno-sanitize=all -g0)
  endforeach()
endif()
