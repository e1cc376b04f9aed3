# The fuzz driver of scripts/fuzz (MT_FUZZ=ON, configured with AFL++'s compiler): the readers
# of outside files are compiled here with the fuzzer's coverage instrumentation; everything else
# they use comes from the floor libraries of the sanitizer build (MT_FUZZ_CORE_DIR), so that a fuzz build
# compiles a few dozen files rather than the whole program.
option(MT_FUZZ "Build the fuzz driver of scripts/fuzz" OFF)
set(MT_FUZZ_CORE_DIR "${CMAKE_SOURCE_DIR}/build-test" CACHE PATH
    "A sanitizer build, whose mt_services, mt_platform and mt_base libraries give what the fuzzed readers use")
if(MT_FUZZ)
  set(MT_FUZZ_SOURCES
    src/base/strict_json.cpp
    src/services/audio/wav_reader.cpp
    src/services/vocab_import/zip_entry_reader.cpp
    src/services/vocab_import/xml_pull_reader.cpp
    src/services/vocab_import/delimited_text.cpp
    src/services/vocab_import/xlsx_reader.cpp
    src/services/vocab_import/dragon_word_xml.cpp
    src/services/vocab_import/dragon_word_list.cpp
    src/services/document_terms/document_text.cpp
    src/services/packs/pack_reader.cpp
    src/services/packs/pack_json.cpp
    src/services/backup/envelope_scanner.cpp
    src/services/backup/encrypted_backup.cpp
    src/services/backup/backup_payload_reader.cpp
    src/services/dragon_commands/dragon_commands_xml.cpp)
  list(TRANSFORM MT_FUZZ_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
  add_executable(mt_fuzz_driver ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_driver.cpp
                 ${CMAKE_SOURCE_DIR}/tests/support/fuzz_entries.cpp ${MT_FUZZ_SOURCES})
  target_include_directories(mt_fuzz_driver PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests
                             ${CMAKE_BINARY_DIR}/generated)
  # The sanitizer build's floors are shared libraries; the fuzzed readers' own objects take the
  # place of theirs.
  set(MT_FUZZ_CORE_LIBRARIES "")
  foreach(floor IN ITEMS services platform base)
    set(library ${MT_FUZZ_CORE_DIR}/libmt_${floor}.so)
    if(NOT EXISTS ${library})
      set(library ${MT_FUZZ_CORE_DIR}/libmt_${floor}.a)
    endif()
    list(APPEND MT_FUZZ_CORE_LIBRARIES ${library})
  endforeach()
  target_link_libraries(mt_fuzz_driver PRIVATE ${MT_FUZZ_CORE_LIBRARIES} mt_deps
                        PkgConfig::SQLITE3 PkgConfig::FFTW PkgConfig::AUDIO_DEVICES)
endif()
