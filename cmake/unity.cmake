# mt_batch_sources(target): compiles the target's sources in batches when MT_UNITY_BUILD is on.
# Files with compile flags of their own (a library's include folders) are batched only with files
# of exactly the same flags, the batch carrying those flags. A file that includes a C header whose
# macros would reach its neighbours (X11 defines None, Status, Bool and the like) is compiled on
# its own, and so is every file listed in MT_UNITY_ALONE, whose file-local names clash with a
# neighbour's.
set(MT_UNITY_ALONE
  src/commands/dictionary_commands.cpp
  src/commands/voice_command_commands.cpp
  src/platform/linux/dbus/dbus_screen_lock.cpp
  src/platform/posix/signal_safe_file.cpp
  src/platform/sim/synthetic_input.cpp
  src/services/audio/take_audio_stream.cpp
  src/services/backup/backup_state.cpp
  src/services/backup/encrypted_backup.cpp
  src/services/correction/phrase_comparison.cpp
  src/services/correction/prompt_terms.cpp
  src/services/correction/safety_filter.cpp
  src/services/correction/term_snap.cpp
  src/services/correction/vocabulary_correction_stages.cpp
  src/services/history/statistics_window.cpp
  src/services/packs/pack_registry.cpp
  src/services/shortcuts/fields/template_fields.cpp
  src/services/speaker_labels/diarization_runner.cpp
  src/services/speaker_labels/diarization_temp_files.cpp
  src/services/speaker_labels/speaker_label_preparation.cpp
  src/services/speaker_labels/timed_line_reader.cpp
  src/services/support/help_manifest.cpp
  src/services/takes/take_pause.cpp
  src/services/takes/take_start.cpp
  src/services/vocab_import/import_review.cpp
  tests/app/desktop/test_placement_tracker.cpp
  tests/app/desktop/test_window_placement.cpp
  tests/app/test_take_finisher_wiring.cpp
  tests/platform/linux/test_portal_shortcuts.cpp
  tests/platform/linux/test_windows.cpp
  tests/platform/linux_wayland/wayland_rig.cpp
  tests/platform/test_event_loop.cpp
  tests/services/audio/test_audio_recorder.cpp
  tests/services/audio/test_recording_cues.cpp
  tests/services/audio/test_screen_lock_watch.cpp
  tests/services/correction/test_term_snap.cpp
  tests/services/dragon_commands/test_dragon_review.cpp
  tests/services/engines/test_download_tasks.cpp
  tests/services/speaker_labels/test_speaker_mapping.cpp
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
# sources; a source it shares with another target (a benchmark) stays a source there. Sources
# without flags of their own fill the plain batches; each set of own flags fills batches of its
# own, in the order its first file comes.
function(_mt_batch_sources_now target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(batch_dir ${CMAKE_CURRENT_BINARY_DIR}/batches/${target})
  set(flag_properties INCLUDE_DIRECTORIES COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS)
  set(kept "")
  set(batch_files "")
  # Groups are numbered: group 0 holds the files without own flags; group_<n>_key names the own
  # flags of group n, group_<n>_path its first file (whose flags its batches carry),
  # group_<n>_text and group_<n>_count its batch being filled, group_<n>_last that batch's last file.
  set(group_count 1)
  set(group_0_key "")
  set(group_0_path "")
  set(group_0_text "")
  set(group_0_count 0)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      list(APPEND kept ${source})
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${path})
    # (The desktop's own X11 connection header includes Xlib.)
    file(STRINGS ${path} macro_headers
      REGEX "#include (<X11|<gdk/gdkx|\"platform/linux/x11/x11_connection\\.h\")")
    if(rel IN_LIST MT_UNITY_ALONE OR macro_headers)
      list(APPEND kept ${source})
      continue()
    endif()
    # The key spells every flag property, named, so that only files of identical flags meet.
    set(key "")
    foreach(property IN LISTS flag_properties)
      get_source_file_property(value ${path} TARGET_DIRECTORY ${target} ${property})
      if(value)
        string(APPEND key "${property}=${value}\n")
      endif()
    endforeach()
    set(group "")
    math(EXPR last_group "${group_count} - 1")
    foreach(index RANGE 0 ${last_group})
      if(group_${index}_key STREQUAL key)
        set(group ${index})
        break()
      endif()
    endforeach()
    if(group STREQUAL "")
      set(group ${group_count})
      math(EXPR group_count "${group_count} + 1")
      set(group_${group}_key "${key}")
      set(group_${group}_path ${path})
      set(group_${group}_text "")
      set(group_${group}_count 0)
    endif()
    file(RELATIVE_PATH from_batch ${batch_dir} ${path})
    set(group_${group}_last ${path})
    string(APPEND group_${group}_text "#include \"${from_batch}\"\n")
    math(EXPR group_${group}_count "${group_${group}_count} + 1")
    if(group_${group}_count EQUAL MT_UNITY_BATCH)
      _mt_write_batch(${batch_dir} batch_files "${group_${group}_text}")
      _mt_copy_flags(${target} "${group_${group}_path}" batch_files)
      set(group_${group}_text "")
      set(group_${group}_count 0)
    endif()
  endforeach()
  math(EXPR last_group "${group_count} - 1")
  foreach(group RANGE 0 ${last_group})
    if(group_${group}_count EQUAL 1 AND group GREATER 0)
      # A lone file with own flags keeps its own compile line.
      list(APPEND kept ${group_${group}_last})
    elseif(group_${group}_count GREATER 0)
      _mt_write_batch(${batch_dir} batch_files "${group_${group}_text}")
      _mt_copy_flags(${target} "${group_${group}_path}" batch_files)
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${batch_files})
endfunction()

# Gives the last batch file of the list named `files` the flags of the source at `path`; a path
# that is empty (the plain batches) gives none.
function(_mt_copy_flags target path files)
  if(path STREQUAL "")
    return()
  endif()
  list(GET ${files} -1 batch)
  foreach(property INCLUDE_DIRECTORIES COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS)
    get_source_file_property(value ${path} TARGET_DIRECTORY ${target} ${property})
    if(value)
      set_source_files_properties(${batch} TARGET_DIRECTORY ${target} PROPERTIES ${property} "${value}")
    endif()
  endforeach()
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
