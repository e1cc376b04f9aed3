# The speech engines: where the pinned engine libraries are installed, the Node API references
# of the whisper build, the embedded speed test clip, and the tiny models the tests make.

set(MT_ENGINE_LIBRARY_DIR ${CMAKE_SOURCE_DIR}/deps/engines/node_modules)
# The processor build of whisper.cpp that scripts/setup makes from the source package.
set(MT_WHISPER_BUILD_DIR ${CMAKE_SOURCE_DIR}/deps/engines/whisper-cpu/lib)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/platform/whisper_library.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/whisper_build_choice.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/sherpa_library.cpp
  PROPERTIES COMPILE_DEFINITIONS
    "MT_ENGINE_LIBRARY_DIR=\"${MT_ENGINE_LIBRARY_DIR}\";MT_WHISPER_BUILD_DIR=\"${MT_WHISPER_BUILD_DIR}\"")

# The whisper build resolves its Node API references against the executable's exports
# (src/platform/whisper_library.cpp defines them), so it also loads under immediate binding.
target_link_options(mt_platform INTERFACE "LINKER:--export-dynamic-symbol=napi_*")

set(MT_PYTHON /usr/bin/python3)
set(MT_SPEAK ${CMAKE_SOURCE_DIR}/scripts/engines/speak_clip.py)

# The graphics-card speed check decodes this clip: 46,422 samples of speech at 16 kHz.
set(MT_SPEED_CLIP ${CMAKE_BINARY_DIR}/generated/speed_test_clip.raw)
add_custom_command(
  OUTPUT ${MT_SPEED_CLIP}
  COMMAND ${MT_PYTHON} ${MT_SPEAK} ${MT_SPEED_CLIP}
          "The patient was seen today for a follow up visit and is doing well." --samples 46422 --raw
  DEPENDS ${MT_SPEAK}
  COMMENT "Speaking the speed test clip")
mt_embed_binary(mt_services speed_test_clip ${MT_SPEED_CLIP})

set(MT_ENGINE_FIXTURES ${CMAKE_BINARY_DIR}/engine-fixtures)
set(MT_FIXTURE_SCRIPTS ${CMAKE_SOURCE_DIR}/tests/fixtures)
set(MT_ENGINE_FIXTURE_FILES
  ${MT_ENGINE_FIXTURES}/whisper-tiny.bin
  ${MT_ENGINE_FIXTURES}/whisper-tiny-en.bin
  ${MT_ENGINE_FIXTURES}/sherpa/parakeet/encoder.int8.onnx
  ${MT_ENGINE_FIXTURES}/speech.wav
  ${MT_ENGINE_FIXTURES}/speech-48k.wav)
add_custom_command(
  OUTPUT ${MT_ENGINE_FIXTURE_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MT_ENGINE_FIXTURES}
  COMMAND ${MT_PYTHON} ${MT_FIXTURE_SCRIPTS}/make_tiny_whisper_model.py ${MT_ENGINE_FIXTURES}/whisper-tiny.bin
  COMMAND ${MT_PYTHON} ${MT_FIXTURE_SCRIPTS}/make_tiny_whisper_model.py ${MT_ENGINE_FIXTURES}/whisper-tiny-en.bin --english
  COMMAND ${MT_PYTHON} ${MT_FIXTURE_SCRIPTS}/make_tiny_sherpa_models.py ${MT_ENGINE_FIXTURES}/sherpa
  COMMAND ${MT_PYTHON} ${MT_SPEAK} ${MT_ENGINE_FIXTURES}/speech.wav
          "The patient is stable and the scan shows no acute findings."
  COMMAND ${MT_PYTHON} ${MT_SPEAK} ${MT_ENGINE_FIXTURES}/speech-48k.wav
          "Please send the report today." --rate 48000
  DEPENDS ${MT_FIXTURE_SCRIPTS}/make_tiny_whisper_model.py ${MT_FIXTURE_SCRIPTS}/make_tiny_sherpa_models.py ${MT_SPEAK}
  COMMENT "Making the tiny engine models for the tests")
add_custom_target(mt_engine_fixtures ALL DEPENDS ${MT_ENGINE_FIXTURE_FILES})

if(MT_BENCH)
  set(MT_BENCH_FIXTURE_FILES
    ${MT_ENGINE_FIXTURES}/whisper-tiny-en-shape.bin
    ${MT_ENGINE_FIXTURES}/whisper-base-en-shape.bin
    ${MT_ENGINE_FIXTURES}/sherpa-heavy/heavy-parakeet/encoder.int8.onnx)
  add_custom_command(
    OUTPUT ${MT_BENCH_FIXTURE_FILES}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MT_ENGINE_FIXTURES}
    COMMAND ${MT_PYTHON} ${MT_FIXTURE_SCRIPTS}/make_tiny_whisper_model.py ${MT_ENGINE_FIXTURES}/whisper-tiny-en-shape.bin
            --english --state 384 --heads 6 --layers 4
    COMMAND ${MT_PYTHON} ${MT_FIXTURE_SCRIPTS}/make_tiny_whisper_model.py ${MT_ENGINE_FIXTURES}/whisper-base-en-shape.bin
            --english --state 512 --heads 8 --layers 6
    COMMAND ${MT_PYTHON} ${MT_FIXTURE_SCRIPTS}/make_tiny_sherpa_models.py ${MT_ENGINE_FIXTURES}/sherpa-heavy --heavy
    DEPENDS ${MT_FIXTURE_SCRIPTS}/make_tiny_whisper_model.py ${MT_FIXTURE_SCRIPTS}/make_tiny_sherpa_models.py
    COMMENT "Making the benchmark engine models")
  add_custom_target(mt_engine_bench_fixtures ALL DEPENDS ${MT_BENCH_FIXTURE_FILES})
endif()

# The test and benchmark targets are made after this file; hang the fixtures on them then.
function(mt_engine_fixture_dependencies)
  if(TARGET test_services_engines)
    add_dependencies(test_services_engines mt_engine_fixtures)
  endif()
  if(TARGET test_services_wake_listener)
    add_dependencies(test_services_wake_listener mt_engine_fixtures)
  endif()
  if(TARGET test_app)
    add_dependencies(test_app mt_engine_fixtures)
  endif()
  if(TARGET test_platform_linux)
    add_dependencies(test_platform_linux mt_engine_fixtures)
  endif()
  if(TARGET bench_engines AND TARGET mt_engine_bench_fixtures)
    add_dependencies(bench_engines mt_engine_bench_fixtures mt_engine_fixtures)
  endif()
  if(TARGET bench_file_import AND TARGET mt_engine_bench_fixtures)
    add_dependencies(bench_file_import mt_engine_bench_fixtures)
  endif()
  if(TARGET bench_take_latency AND TARGET mt_engine_bench_fixtures)
    add_dependencies(bench_take_latency mt_engine_bench_fixtures mt_engine_fixtures)
  endif()
  if(TARGET bench_wake_listener)
    add_dependencies(bench_wake_listener mt_engine_fixtures)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL mt_engine_fixture_dependencies)
