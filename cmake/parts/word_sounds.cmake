# The phonemes of the sound-alike correction: the one-word healthcare terms and drug names, and
# the everyday words with their commonness tier (Debian's wamerican-small and wamerican lists,
# and the short words of the huge English list), read once per change of the lists by
# espeak-ng (Debian's libespeak-ng) at build time and linked into mt_services through
# mt_embed_binary. The two readings run as two commands, so they share a two-core build.
pkg_check_modules(ESPEAK_NG REQUIRED IMPORTED_TARGET espeak-ng)
foreach(list american-english-small:wamerican-small american-english:wamerican)
  string(REPLACE ":" ";" pair ${list})
  list(GET pair 0 file)
  list(GET pair 1 package)
  if(NOT EXISTS /usr/share/dict/${file})
    message(FATAL_ERROR "/usr/share/dict/${file} is missing: install the Debian package ${package} "
                        "(scripts/setup installs it)")
  endif()
endforeach()

set(MT_SOUNDS_DIR ${CMAKE_BINARY_DIR}/generated/sounds)
set(MT_SOUNDS_WORDLISTS ${CMAKE_BINARY_DIR}/generated/wordlists)
file(MAKE_DIRECTORY ${MT_SOUNDS_DIR})

add_executable(mt_generate_phonemes ${CMAKE_SOURCE_DIR}/resources/terms/generate_phonemes.cpp)
target_link_libraries(mt_generate_phonemes PRIVATE nlohmann_json::nlohmann_json PkgConfig::ESPEAK_NG)

add_custom_command(
  OUTPUT ${MT_SOUNDS_DIR}/term_phonemes.txt
  COMMAND mt_generate_phonemes terms ${CMAKE_BINARY_DIR}/generated/terms/healthcare_terms.json
          ${MT_SOUNDS_WORDLISTS}/drug_names.txt ${MT_SOUNDS_DIR}/term_phonemes.txt
  DEPENDS mt_generate_phonemes ${CMAKE_BINARY_DIR}/generated/terms/healthcare_terms.json
          ${MT_SOUNDS_WORDLISTS}/drug_names.txt
  COMMENT "Reading the terms' phonemes")
add_custom_command(
  OUTPUT ${MT_SOUNDS_DIR}/word_phonemes.txt
  COMMAND mt_generate_phonemes words /usr/share/dict/american-english-small
          /usr/share/dict/american-english ${MT_SOUNDS_WORDLISTS}/english_words.txt
          ${MT_SOUNDS_DIR}/word_phonemes.txt
  DEPENDS mt_generate_phonemes /usr/share/dict/american-english-small /usr/share/dict/american-english
          ${MT_SOUNDS_WORDLISTS}/english_words.txt
  COMMENT "Reading the everyday words' phonemes")
add_custom_target(mt_word_sounds DEPENDS ${MT_SOUNDS_DIR}/term_phonemes.txt ${MT_SOUNDS_DIR}/word_phonemes.txt)
add_dependencies(mt_word_sounds mt_word_lists mt_term_lists)
add_dependencies(mt_services mt_word_sounds)

mt_embed_binary(mt_services term_phonemes ${MT_SOUNDS_DIR}/term_phonemes.txt)
mt_embed_binary(mt_services word_phonemes ${MT_SOUNDS_DIR}/word_phonemes.txt)
