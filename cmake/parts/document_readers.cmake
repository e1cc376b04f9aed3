# The document scan's PDF, picture and text-recognition libraries. Their include folders go to
# the few sources that use them only, so every other object keeps its compile line.
pkg_check_modules(DOCUMENT_READERS REQUIRED poppler-cpp tesseract lept libexif libtiff-4)
target_link_libraries(mt_platform PRIVATE ${DOCUMENT_READERS_LINK_LIBRARIES})
# The recognizer sizes the OpenMP teams of the engine it calls (libgomp, which it already loads).
target_link_libraries(mt_platform PRIVATE gomp)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/platform/linux/media/poppler_pdf_reader.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/linux/media/leptonica_picture_decoder.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/linux/media/tesseract_recognizer.cpp
  ${CMAKE_SOURCE_DIR}/tests/platform/test_linux_document_readers.cpp
  ${CMAKE_SOURCE_DIR}/bench/bench_document_scan.cpp
  PROPERTIES INCLUDE_DIRECTORIES "${DOCUMENT_READERS_INCLUDE_DIRS}")
