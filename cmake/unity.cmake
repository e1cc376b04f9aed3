# mt_batch_sources(target): compiles the target's sources in batches when MT_UNITY_BUILD is on.
# A file that includes a C header whose macros would reach its neighbours (X11 defines None,
# Status, Bool and the like) is compiled on its own, and so is a file with compile flags of its
# own and every file listed in MT_UNITY_ALONE, whose file-local names clash with a neighbour's.
set(MT_UNITY_ALONE
  src/app/desktop/quick_recall.cpp
  src/app/lifecycle/session_marker.cpp
  src/app/plugins/updater_plugin.cpp
  src/app/plugins/web_storage_plugin.cpp
  src/commands/dictionary_commands.cpp
  src/platform/linux/single_instance.cpp
  src/platform/posix/signal_safe_file.cpp
  src/program/run.cpp
  src/services/audio/audio_recorder.cpp
  src/services/audio/recording_cues.cpp
  src/services/audio/screen_lock_watch.cpp
  src/services/audio/take_audio_stream.cpp
  src/services/backup/backup_folder.cpp
  src/services/backup/backup_keys.cpp
  src/services/backup/backup_state.cpp
  src/services/backup/backup_writer.cpp
  src/services/backup/encrypted_backup.cpp
  src/services/backup/restore_marker.cpp
  src/services/cleanup/held_texts.cpp
  src/services/cleanup/prompt_term_echoes.cpp
  src/services/correction/safety_filter.cpp
  src/services/correction/term_snap.cpp
  src/services/correction/vocabulary_correction_stages.cpp
  src/services/dragon_commands/dragon_review.cpp
  src/services/engines/download_model_file.cpp
  src/services/engines/download_progress.cpp
  src/services/engines/download_tasks.cpp
  src/services/engines/engine_load_base.cpp
  src/services/engines/engine_plan.cpp
  src/services/engines/engine_reload.cpp
  src/services/engines/engine_status.cpp
  src/services/engines/engine_upgrade.cpp
  src/services/engines/gpu_safety.cpp
  src/services/engines/parakeet_engine.cpp
  src/services/engines/retired_models.cpp
  src/services/engines/streaming_engine.cpp
  src/services/engines/whisper_backend_choice.cpp
  src/services/engines/whisper_chunking.cpp
  src/services/engines/whisper_engine.cpp
  src/services/file_import/import_speaker_labels.cpp
  src/services/history/statistics_window.cpp
  src/services/live_words/streaming_loop.cpp
  src/services/shortcuts/fields/template_fields.cpp
  src/services/speaker_labels/diarization_runner.cpp
  src/services/speaker_labels/diarization_temp_files.cpp
  src/services/speaker_labels/pyannote_diarization_engine.cpp
  src/services/speaker_labels/speaker_label_package.cpp
  src/services/speaker_labels/speaker_label_preparation.cpp
  src/services/speaker_labels/speaker_mapping.cpp
  src/services/speaker_labels/speaker_segment_transcription.cpp
  src/services/speaker_labels/speaker_turns.cpp
  src/services/speaker_labels/timed_line_reader.cpp
  src/services/support/help_manifest.cpp
  src/services/support/help_requests.cpp
  src/services/takes/history_save.cpp
  src/services/takes/recording_monitor.cpp
  src/services/takes/stop_watchdog.cpp
  src/services/takes/take_pause.cpp
  src/services/takes/take_speaker_labels.cpp
  src/services/takes/take_start.cpp
  src/services/takes/take_stop.cpp
  src/services/takes/transcribe_take.cpp
  src/services/takes/untranscribed_recordings.cpp
  src/services/takes/window_take_watch.cpp
  src/services/vocab_import/import_review.cpp
  src/services/wake_listener/wake_listener.cpp
  src/services/wake_listener/wake_microphone.cpp
  src/services/wake_listener/wake_model.cpp
  src/services/wake_listener/wake_take_tasks.cpp
  tests/app/desktop/test_placement_tracker.cpp
  tests/app/test_take_finisher_wiring.cpp
  tests/platform/linux/desktop_session.cpp
  tests/platform/linux/desktop_take.cpp
  tests/platform/linux/managed_windows.cpp
  tests/platform/linux/other_clipboard.cpp
  tests/platform/linux/test_accessibility_reader.cpp
  tests/platform/linux/test_app_icons.cpp
  tests/platform/linux/test_dialogs.cpp
  tests/platform/linux/test_key_translator.cpp
  tests/platform/linux/test_portal_shortcuts.cpp
  tests/platform/linux/test_shortcuts_and_typing.cpp
  tests/platform/linux/test_tray.cpp
  tests/platform/linux_wayland/wayland_rig.cpp
  tests/platform/test_autostart.cpp
  tests/platform/test_child_process.cpp
  tests/platform/test_event_loop.cpp
  tests/platform/test_known_folders.cpp
  tests/platform/test_processes.cpp
  tests/platform/test_sim_desktop.cpp
  tests/platform/test_single_instance.cpp
  tests/platform/test_unix_time.cpp
  tests/services/audio/test_audio_recorder.cpp
  tests/services/audio/test_microphone_check.cpp
  tests/services/audio/test_portaudio_devices.cpp
  tests/services/audio/test_recording_cues.cpp
  tests/services/audio/test_screen_lock_watch.cpp
  tests/services/correction/test_term_snap.cpp
  tests/services/dragon_commands/test_dragon_review.cpp
  tests/services/engines/test_download_tasks.cpp
  tests/services/speaker_labels/test_speaker_segment_cleanup.cpp
  tests/services/speaker_labels/test_speaker_segment_transcription.cpp
  tests/services/speaker_labels/test_speaker_turns.cpp
)

# The batch files name their sources relative to themselves, so that clones at other paths
# compile the same text and share ccache's objects (CMake's own unity files name absolute paths).
function(mt_batch_sources target)
  if(MT_UNITY_BUILD)
    # At the end of the configuration, once every file's own flags are set.
    # (A deferred call reads its arguments when it runs: the target's name goes in as text.)
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _mt_batch_sources_now [[${target}]])")
  endif()
endfunction()

# The target keeps what is not batched and gains the batch files in place of the batched
# sources; a source it shares with another target (a benchmark) stays a source there.
function(_mt_batch_sources_now target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(batch_dir ${CMAKE_CURRENT_BINARY_DIR}/batches/${target})
  set(kept "")
  set(batch_files "")
  set(text "")
  set(in_batch 0)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      list(APPEND kept ${source})
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${path})
    file(STRINGS ${path} macro_headers REGEX "#include <(X11|gdk/gdkx)")
    # A file with flags of its own (a library's include folders) keeps its own compile line.
    set(own_flags "")
    foreach(property INCLUDE_DIRECTORIES COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS)
      get_source_file_property(value ${path} TARGET_DIRECTORY ${target} ${property})
      if(value)
        set(own_flags ${value})
      endif()
    endforeach()
    if(rel IN_LIST MT_UNITY_ALONE OR macro_headers OR own_flags)
      list(APPEND kept ${source})
      continue()
    endif()
    file(RELATIVE_PATH from_batch ${batch_dir} ${path})
    string(APPEND text "#include \"${from_batch}\"\n")
    math(EXPR in_batch "${in_batch} + 1")
    if(in_batch EQUAL MT_UNITY_BATCH)
      _mt_write_batch(${batch_dir} batch_files "${text}")
      set(text "")
      set(in_batch 0)
    endif()
  endforeach()
  if(in_batch GREATER 0)
    _mt_write_batch(${batch_dir} batch_files "${text}")
  endif()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${batch_files})
endfunction()

# Writes the next batch file, touching it only when its text changed, and appends it to the
# list named `files`.
function(_mt_write_batch batch_dir files text)
  list(LENGTH ${files} index)
  set(file ${batch_dir}/batch_${index}.cpp)
  file(WRITE ${file}.new "// Generated by cmake/unity.cmake\n${text}")
  file(COPY_FILE ${file}.new ${file} ONLY_IF_DIFFERENT)
  file(REMOVE ${file}.new)
  list(APPEND ${files} ${file})
  set(${files} ${${files}} PARENT_SCOPE)
endfunction()
