# One test binary per folder under tests/ that holds test_*.cpp files:
# tests/services/database -> test_services_database.
find_package(GTest REQUIRED)

file(GLOB_RECURSE MT_TEST_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/test_*.cpp)
set(MT_TEST_DIRS "")
foreach(f IN LISTS MT_TEST_FILES)
  get_filename_component(d ${f} DIRECTORY)
  list(APPEND MT_TEST_DIRS ${d})
endforeach()
list(REMOVE_DUPLICATES MT_TEST_DIRS)
# tests/support holds helpers (test_files.cpp among them), not tests.
list(REMOVE_ITEM MT_TEST_DIRS ${CMAKE_SOURCE_DIR}/tests/support)

# Helpers shared by several test binaries live in tests/support.
file(GLOB MT_TEST_SUPPORT CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
add_library(mt_test_support STATIC ${MT_TEST_SUPPORT} ${CMAKE_SOURCE_DIR}/tests/support/empty.cpp)
mt_batch_sources(mt_test_support)
target_include_directories(mt_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(mt_test_support PUBLIC mt_build_paths)
target_link_libraries(mt_test_support PUBLIC mt_program mt_http_client GTest::gtest GTest::gmock)
# Tests also call the libraries behind the floors (a SQLite file made by hand, a picture for the
# text recognizer, an X window), which shared floors keep to themselves.
foreach(floor IN LISTS MT_FLOORS)
  get_target_property(floor_libraries mt_${floor} LINK_LIBRARIES)
  target_link_libraries(mt_test_support PUBLIC ${floor_libraries})
endforeach()
# Linked whole into every test binary (a static library would drop it): no test starts with the
# published model hosts in its release table.
add_library(mt_test_offline OBJECT ${CMAKE_SOURCE_DIR}/tests/support/startup/offline_release_table.cpp)
target_link_libraries(mt_test_offline PRIVATE mt_test_support)

# Preloaded into the program by a test: a thread started before `main` (see the source).
add_library(mt_early_thread_fixture SHARED ${CMAKE_SOURCE_DIR}/tests/fixtures/early_thread/early_thread.cpp)
target_compile_options(mt_early_thread_fixture PRIVATE -fno-sanitize=all)
target_link_options(mt_early_thread_fixture PRIVATE -fno-sanitize=all -pthread)

# Tests of state that lives once per process (the first review of a run, the engine's status
# record) run in a process of their own; the rest of each binary runs in one.
set(MT_TESTS_IN_OWN_PROCESS
  "test_services_engines:GpuSafetyCheck.ReviewsOncePerProcessAndReadsTheState"
  "test_services_engines:EngineStatusRecord.WritersChangeOnlyTheirFields")

# Tests whose work is the figure they check or a prebuilt library's, rather than the memory our
# code touches, run only in optimised trees: the correction stages over thousands of dictated
# sentences, the dictionary's rows read both ways over the whole healthcare list and the term index
# built both ways over it (the reader and the index run sanitized over the legal list), and the Vulkan build's loads and decodes on the software
# device, whose pipelines Mesa compiles inside the process (minutes under the sanitizers'
# allocator). Their logic runs
# sanitized in the unit tests (BackendChoice loads through stand-ins). A sanitized tree leaves
# them out; any other runs a binary's cases as one entry, <binary>.optimised, labelled
# "optimised" (scripts/test runs those in its release tree; mt_optimised_tests builds them).
# The forty model loads whose heap size is checked spend their time in the library's own
# allocations, which the sanitizers' allocator maps and clears afresh each time. The limits of
# the readers that count what they read (four million JSON values, fifty thousand rows of nine
# megabytes of word list, a pack's sets and terms) are checked on inputs just past them, which
# take the sanitized tree a minute of one core to build and read; the same readers run sanitized
# on small inputs.
set(MT_TESTS_OPTIMISED
  "test_services:StrictJson.TheNumberOfValuesIsBounded"
  "test_services_vocab_import:VocabFileTest.WhatFollowsTheFirstMegabytesIsReadAsWhenTheFileWasWhole"
  "test_services_packs:PackReader.LimitsAtTheirEdges"
  "test_services_terms:ClinicalDictationQuality.*"
  "test_services_terms:ListedRowReader.GivesTheFullReadsRowsOverTheRealEditionWithTheUsersChanges"
  "test_services_terms:IndexOverWholeLists.KnowsWhatTheIndexOverEveryRowKnowsOverTheHealthcareList"
  "test_services_engines:WhisperEngineLibrary.RepeatedLoadsKeepMemoryFlat"
  "test_services_engines:WhisperVulkanBuild.LoadsAndDecodesOnTheCard"
  "test_services_engines:WhisperVulkanBuild.TheFinalDecodeOnTheCardReadsAsOnTheProcessor"
  "test_services_engines:WhisperVulkanBuild.ACardThatFailsLeavesTheNextStartOnTheProcessor")
add_custom_target(mt_optimised_tests)
# Optimised cases that run as an entry of their own beside the rest of their binary's. The final
# decode's flash-attention probe compiles the software card's shaders and decodes in a process of
# its own, one core at a time: after the card's first load in the same entry it ran on alone at
# the phase's end, beside an idle core (with an empty Mesa cache on two cores: 670 s for the
# phase in one entry, 627 s apart).
set(MT_TESTS_OPTIMISED_ALONE
  "test_services_engines:WhisperVulkanBuild.TheFinalDecodeOnTheCardReadsAsOnTheProcessor")
# The optimised entries that scripts/test starts with the phase, beside the page tests (label
# "optimised_first"), one after another in this order; the others follow the page tests. The
# final decode is the longest of all, and with an empty Mesa shader cache its probe compiles the
# software card's shaders, plain and with flash attention (on two cores: 177 s, 285 s of
# processor time, against 66 s and 118 s on a full cache). The engines' other loads on the card
# then read that cache: started beside it, the card's first load compiled the plain shaders
# again (74 s, 86 s of processor time, against 9 s and 14 s).
set(MT_OPTIMISED_FIRST
  "test_services_engines.optimised.WhisperVulkanBuild.TheFinalDecodeOnTheCardReadsAsOnTheProcessor"
  "test_services_engines.optimised")

# Where a fresh tree has no record of earlier runs, ctest starts the longest binaries first by
# these costs (seconds on two cores), so that none of them starts last and runs on alone.
set(MT_TEST_COSTS "test_app:220" "test_services_engines:200" "test_commands:150"
  "test_services_vocab_import:100" "test_platform_linux:80" "test_services_history:80"
  "test_services_backup:70" "test_services:45")

# A hung test fails at its binary's limit, long before CI's: about twice the binary's run on two
# cores of a machine loaded near 25 on 8 (ctest -j2), and never under five minutes.
set(MT_TEST_TIMEOUT 300)
set(MT_TEST_TIMEOUTS "test_app:1200" "test_services_engines:1200" "test_commands:720"
  "test_services_history:600" "test_platform_linux:600" "test_services_backup:600")

# The time limit of `binary`'s tests: its MT_TEST_TIMEOUTS entry, else MT_TEST_TIMEOUT.
function(_mt_timeout_for binary out)
  _mt_entries_for(MT_TEST_TIMEOUTS ${binary} timeout)
  if(NOT timeout)
    set(timeout ${MT_TEST_TIMEOUT})
  endif()
  set(${out} ${timeout} PARENT_SCOPE)
endfunction()

# The values that the "<binary>:<value>" entries of the list named `list` give `binary`.
function(_mt_entries_for list binary out)
  set(values "")
  foreach(entry IN LISTS ${list})
    if(entry MATCHES "^${binary}:(.+)$")
      list(APPEND values ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out} ${values} PARENT_SCOPE)
endfunction()

foreach(d IN LISTS MT_TEST_DIRS)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${d})
  string(REPLACE "/" "_" name "test_${rel}")
  file(GLOB srcs CONFIGURE_DEPENDS ${d}/*.cpp)
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE mt_test_support mt_test_offline mt_library_environment GTest::gtest_main)
  mt_batch_sources(${name})
  add_dependencies(${name} marrowtindle)
  if(name STREQUAL "test_app")
    add_dependencies(${name} mt_early_thread_fixture)  # its path: build_paths.h
  endif()
  # A binary runs as one test: a sanitized process takes seconds to start (its libraries and
  # instrumented globals), which a process per test case would pay more than a thousand times.
  _mt_entries_for(MT_TESTS_IN_OWN_PROCESS ${name} apart)
  foreach(own IN LISTS apart)
    add_test(NAME ${name}.${own} COMMAND ${name} --gtest_filter=${own}
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${name}.${own} PROPERTIES TIMEOUT 300)
  endforeach()
  _mt_entries_for(MT_TESTS_OPTIMISED ${name} optimised)
  if(optimised)
    list(APPEND apart ${optimised})
    if(NOT MT_SANITIZE)
      # At its binary's limit: with an empty Mesa shader cache the first decode on the software
      # card compiles every shader of the library's Vulkan device, some 190 s of one core.
      _mt_timeout_for(${name} optimised_timeout)
      _mt_entries_for(MT_TESTS_OPTIMISED_ALONE ${name} alone)
      foreach(case IN LISTS alone)
        list(REMOVE_ITEM optimised ${case})
        add_test(NAME ${name}.optimised.${case} COMMAND ${name} --gtest_filter=${case}
                 WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
        set_tests_properties(${name}.optimised.${case} PROPERTIES TIMEOUT ${optimised_timeout}
                             LABELS optimised)
      endforeach()
      list(JOIN optimised ":" included)
      add_test(NAME ${name}.optimised COMMAND ${name} --gtest_filter=${included}
               WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
      set_tests_properties(${name}.optimised PROPERTIES TIMEOUT ${optimised_timeout} LABELS optimised)
      add_dependencies(mt_optimised_tests ${name})
    endif()
  endif()
  set(filter "")
  if(apart)
    list(JOIN apart ":" excluded)
    set(filter "--gtest_filter=-${excluded}")
  endif()
  if(name STREQUAL "test_platform_linux")
    # The real desktop's tests share one virtual X server with a window manager.
    target_include_directories(${name} PRIVATE ${LINUX_DESKTOP_INCLUDE_DIRS})
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/scripts/desktop-session $<TARGET_FILE:${name}>
             --gtest_brief=1 WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  elseif(name STREQUAL "test_platform_linux_wayland")
    # The Wayland desktop's tests run once on each headless compositor, with the X11 tests'
    # accessible GTK application to bring in front, GIO to reach mutter's services and the
    # desktop tests' stand-in for the remote-desktop portal.
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/platform/linux/notes_app.cpp
                                   ${CMAKE_SOURCE_DIR}/tests/platform/linux/bus_service.cpp
                                   ${CMAKE_SOURCE_DIR}/tests/platform/linux/remote_desktop_portal.cpp)
    target_include_directories(${name} PRIVATE ${CMAKE_BINARY_DIR}/generated/wayland
                               ${WAYLAND_CLIENT_INCLUDE_DIRS} ${LINUX_DESKTOP_INCLUDE_DIRS})
    # The take on the compositor hears its clip through the desktop tests' sound server, in
    # the program's folders as the X11 take has them; under XWayland the user's keys go through
    # the X11 tests' own XTest client.
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/platform/linux/sound_server.cpp
                                   ${CMAKE_SOURCE_DIR}/tests/platform/linux/child_process.cpp
                                   ${CMAKE_SOURCE_DIR}/tests/platform/linux/program_take.cpp
                                   ${CMAKE_SOURCE_DIR}/tests/platform/linux/desktop_session.cpp)
    add_dependencies(${name} mt_engine_fixtures)
    foreach(compositor sway mutter kwin)
      add_test(NAME ${name}.${compositor}
               COMMAND ${CMAKE_SOURCE_DIR}/scripts/desktop-session --wayland=${compositor}
                       $<TARGET_FILE:${name}> --gtest_brief=1
               WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
      set_tests_properties(${name}.${compositor} PROPERTIES TIMEOUT ${MT_TEST_TIMEOUT})
    endforeach()
    # Sway again with XWayland beside it, for the tests of X11 applications in front.
    add_test(NAME ${name}.sway_xwayland
             COMMAND env MT_WAYLAND_XWAYLAND=1 ${CMAKE_SOURCE_DIR}/scripts/desktop-session
                     --wayland=sway $<TARGET_FILE:${name}> --gtest_brief=1
                     --gtest_filter=XWayland*
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${name}.sway_xwayland PROPERTIES TIMEOUT ${MT_TEST_TIMEOUT})
    continue()
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1 ${filter} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  endif()
  _mt_timeout_for(${name} timeout)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout})
  _mt_entries_for(MT_TEST_COSTS ${name} cost)
  if(cost)
    set_tests_properties(${name} PROPERTIES COST ${cost})
  endif()
endforeach()
if(NOT MT_SANITIZE AND MT_TESTS_OPTIMISED)
  set(previous "")
  foreach(entry IN LISTS MT_OPTIMISED_FIRST)
    set_tests_properties(${entry} PROPERTIES LABELS "optimised;optimised_first")
    if(previous)
      set_tests_properties(${entry} PROPERTIES DEPENDS ${previous})
    endif()
    set(previous ${entry})
  endforeach()
endif()
