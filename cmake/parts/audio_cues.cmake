# The spoken recording cues: two short words spoken by espeak-ng at build time, 16-bit mono
# WAV files at 24 kHz of exactly the lengths the cue player expects, embedded in the program.
set(MT_CUE_DIR ${CMAKE_BINARY_DIR}/generated/cues)
set(MT_CUE_START ${MT_CUE_DIR}/cue_start.wav)
set(MT_CUE_STOP ${MT_CUE_DIR}/cue_stop.wav)
add_custom_command(
  OUTPUT ${MT_CUE_START} ${MT_CUE_STOP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MT_CUE_DIR}
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/engines/speak_clip.py ${MT_CUE_START}
          "Ready" --rate 24000 --samples 16849
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/engines/speak_clip.py ${MT_CUE_STOP}
          "Got it" --rate 24000 --samples 25176
  COMMAND ${CMAKE_COMMAND} -DFILE=${MT_CUE_START} -DSIZE=33742 -P ${CMAKE_SOURCE_DIR}/cmake/check_file_size.cmake
  COMMAND ${CMAKE_COMMAND} -DFILE=${MT_CUE_STOP} -DSIZE=50396 -P ${CMAKE_SOURCE_DIR}/cmake/check_file_size.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/engines/speak_clip.py ${CMAKE_SOURCE_DIR}/cmake/check_file_size.cmake
  COMMENT "Speaking the recording cues")
mt_embed_binary(mt_services cue_start_wav ${MT_CUE_START})
mt_embed_binary(mt_services cue_stop_wav ${MT_CUE_STOP})
