# The embedded English, first-name and drug-name lists, filtered at build time from Debian's
# word data (packages wamerican-huge, miscfiles and hunspell-en-med) and linked into mt_services
# through mt_embed_binary, so the 2.5 MB English list never passes through the compiler.
set(MT_WORDLIST_DIR ${CMAKE_BINARY_DIR}/generated/wordlists)
set(MT_WORDLIST_SCRIPT ${CMAKE_SOURCE_DIR}/resources/wordlists/generate_word_list.sh)
set(MT_CURATED_DRUGS ${CMAKE_SOURCE_DIR}/resources/wordlists/curated_drug_names.txt)
file(MAKE_DIRECTORY ${MT_WORDLIST_DIR})

function(mt_require_word_data path package)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "${path} is missing: install the Debian package ${package} "
                        "(scripts/setup installs it)")
  endif()
endfunction()
mt_require_word_data(/usr/share/dict/american-english-huge wamerican-huge)
mt_require_word_data(/usr/share/dict/propernames.gz miscfiles)
mt_require_word_data(/usr/share/hunspell/en_med_glut.dic hunspell-en-med)

add_custom_command(
  OUTPUT ${MT_WORDLIST_DIR}/english_words.txt
  COMMAND sh ${MT_WORDLIST_SCRIPT} english /usr/share/dict/american-english-huge
          ${MT_WORDLIST_DIR}/english_words.txt
  DEPENDS ${MT_WORDLIST_SCRIPT} /usr/share/dict/american-english-huge
  COMMENT "Filtering the English word list")
add_custom_command(
  OUTPUT ${MT_WORDLIST_DIR}/first_names.txt
  COMMAND sh ${MT_WORDLIST_SCRIPT} first-names /usr/share/dict/propernames.gz
          ${MT_WORDLIST_DIR}/first_names.txt
  DEPENDS ${MT_WORDLIST_SCRIPT} /usr/share/dict/propernames.gz
  COMMENT "Building the first-name list")
add_custom_command(
  OUTPUT ${MT_WORDLIST_DIR}/drug_names.txt
  COMMAND sh ${MT_WORDLIST_SCRIPT} drug-names /usr/share/hunspell/en_med_glut.dic
          ${MT_CURATED_DRUGS} ${MT_WORDLIST_DIR}/drug_names.txt
  DEPENDS ${MT_WORDLIST_SCRIPT} /usr/share/hunspell/en_med_glut.dic ${MT_CURATED_DRUGS}
  COMMENT "Building the drug-name list")
add_custom_target(mt_word_lists DEPENDS
  ${MT_WORDLIST_DIR}/english_words.txt ${MT_WORDLIST_DIR}/first_names.txt
  ${MT_WORDLIST_DIR}/drug_names.txt)
add_dependencies(mt_services mt_word_lists)

mt_embed_binary(mt_services english_words_list ${MT_WORDLIST_DIR}/english_words.txt)
mt_embed_binary(mt_services first_names_list ${MT_WORDLIST_DIR}/first_names.txt)
mt_embed_binary(mt_services drug_names_list ${MT_WORDLIST_DIR}/drug_names.txt)

# The correction's start-up tables, made from the embedded lists by the program's own builders
# (the few pure sources below, compiled into a generator over the base floor) and linked in
# beside the lists, so that a program start reads them instead of building them.
set(MT_STARTUP_TABLES_DIR ${CMAKE_BINARY_DIR}/generated/startup_tables)
file(MAKE_DIRECTORY ${MT_STARTUP_TABLES_DIR})
add_executable(mt_generate_startup_tables
  ${CMAKE_SOURCE_DIR}/resources/terms/generate_startup_tables.cpp
  ${CMAKE_SOURCE_DIR}/src/services/correction/listed_term_words.cpp
  ${CMAKE_SOURCE_DIR}/src/services/correction/phonetic.cpp
  ${CMAKE_SOURCE_DIR}/src/services/correction/phonetic_index.cpp
  ${CMAKE_SOURCE_DIR}/src/services/correction/phonetic_word_table.cpp
  ${CMAKE_SOURCE_DIR}/src/services/correction/phoneme_distance.cpp
  ${CMAKE_SOURCE_DIR}/src/services/correction/term_sound_keys.cpp
  ${CMAKE_SOURCE_DIR}/src/services/correction/term_row_words.cpp
  ${CMAKE_SOURCE_DIR}/src/services/correction/term_word_keys.cpp
  ${CMAKE_SOURCE_DIR}/src/services/database/term_ids.cpp
  ${CMAKE_SOURCE_DIR}/src/services/terms/batch_term_input.cpp
  ${CMAKE_SOURCE_DIR}/src/services/terms/edition_term_tables.cpp
  ${CMAKE_SOURCE_DIR}/src/services/terms/plain_term_list.cpp
  ${CMAKE_SOURCE_DIR}/src/services/terms/term_row_table.cpp
  ${CMAKE_SOURCE_DIR}/src/services/database/listed_row_marks.cpp
  ${CMAKE_SOURCE_DIR}/src/services/text/ready_text_table.cpp
  ${CMAKE_SOURCE_DIR}/src/services/text/word_list_text.cpp)
target_link_libraries(mt_generate_startup_tables PRIVATE mt_base)
set(MT_STARTUP_TABLE_LISTS
  ${MT_WORDLIST_DIR}/english_words.txt ${MT_WORDLIST_DIR}/drug_names.txt
  ${MT_TERMS_DIR}/legal_terms.json ${MT_GENERATED_TERMS_DIR}/healthcare_terms.json
  ${MT_TERMS_DIR}/finance_terms.json ${MT_TERMS_DIR}/insurance_terms.json
  ${MT_SOUNDS_DIR}/term_phonemes.txt)
set(MT_STARTUP_TABLES "")
foreach(name phonetic_word_table english_words drug_names english_buckets drug_buckets edition_term_words
        edition_term_ids edition_term_rows term_word_keys term_sound_keys listed_term_words)
  list(APPEND MT_STARTUP_TABLES ${MT_STARTUP_TABLES_DIR}/${name}.bin)
endforeach()
add_custom_command(
  OUTPUT ${MT_STARTUP_TABLES}
  COMMAND mt_generate_startup_tables ${MT_STARTUP_TABLE_LISTS} ${MT_STARTUP_TABLES_DIR}
  DEPENDS mt_generate_startup_tables ${MT_STARTUP_TABLE_LISTS}
  COMMENT "Building the correction's start-up tables")
add_custom_target(mt_startup_tables DEPENDS ${MT_STARTUP_TABLES})
add_dependencies(mt_startup_tables mt_word_sounds)
add_dependencies(mt_services mt_startup_tables)

mt_embed_binary(mt_services phonetic_word_table ${MT_STARTUP_TABLES_DIR}/phonetic_word_table.bin)
mt_embed_binary(mt_services english_word_table ${MT_STARTUP_TABLES_DIR}/english_words.bin)
mt_embed_binary(mt_services drug_name_table ${MT_STARTUP_TABLES_DIR}/drug_names.bin)
mt_embed_binary(mt_services english_word_buckets ${MT_STARTUP_TABLES_DIR}/english_buckets.bin)
mt_embed_binary(mt_services drug_name_buckets ${MT_STARTUP_TABLES_DIR}/drug_buckets.bin)
mt_embed_binary(mt_services edition_term_word_table ${MT_STARTUP_TABLES_DIR}/edition_term_words.bin)
mt_embed_binary(mt_services edition_term_id_table ${MT_STARTUP_TABLES_DIR}/edition_term_ids.bin)
mt_embed_binary(mt_services edition_term_row_table ${MT_STARTUP_TABLES_DIR}/edition_term_rows.bin)
mt_embed_binary(mt_services term_sound_key_table ${MT_STARTUP_TABLES_DIR}/term_sound_keys.bin)
mt_embed_binary(mt_services term_word_key_table ${MT_STARTUP_TABLES_DIR}/term_word_keys.bin)
mt_embed_binary(mt_services listed_term_word_table ${MT_STARTUP_TABLES_DIR}/listed_term_words.bin)
