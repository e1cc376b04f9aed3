# Audio files other than WAV: FFmpeg's container and codec libraries. Their include folders go
# to the decoder's own source only.
pkg_check_modules(MEDIA_DECODER REQUIRED libavformat libavcodec libavutil)
target_link_libraries(mt_platform PRIVATE ${MEDIA_DECODER_LINK_LIBRARIES})
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/platform/linux/media/ffmpeg_media_decoder.cpp
  PROPERTIES INCLUDE_DIRECTORIES "${MEDIA_DECODER_INCLUDE_DIRS}")
