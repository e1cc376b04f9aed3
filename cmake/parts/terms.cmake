# The embedded vocabulary data of the correction stages and the personal dictionary: the four
# edition term lists, the retired-term list, the specialty core terms and the podiatry context
# rules. The healthcare list is generated at build time from Debian's hunspell-en-med medical
# words and the hand-made rows of resources/terms/healthcare_supplement.json; everything is
# linked into mt_services through mt_embed_binary, never through generated C sources.
set(MT_TERMS_DIR ${CMAKE_SOURCE_DIR}/resources/terms)
set(MT_GENERATED_TERMS_DIR ${CMAKE_BINARY_DIR}/generated/terms)
set(MT_MEDICAL_WORDS /usr/share/hunspell/en_med_glut.dic)
file(MAKE_DIRECTORY ${MT_GENERATED_TERMS_DIR})

if(NOT EXISTS ${MT_MEDICAL_WORDS})
  message(FATAL_ERROR "${MT_MEDICAL_WORDS} is missing: install the Debian package "
                      "hunspell-en-med (scripts/setup installs it)")
endif()

add_executable(mt_generate_healthcare_terms ${MT_TERMS_DIR}/generate_healthcare_terms.cpp)
target_link_libraries(mt_generate_healthcare_terms PRIVATE nlohmann_json::nlohmann_json)

add_custom_command(
  OUTPUT ${MT_GENERATED_TERMS_DIR}/healthcare_terms.json
  COMMAND mt_generate_healthcare_terms ${MT_MEDICAL_WORDS}
          ${MT_TERMS_DIR}/healthcare_supplement.json
          ${MT_GENERATED_TERMS_DIR}/healthcare_terms.json
  DEPENDS mt_generate_healthcare_terms ${MT_MEDICAL_WORDS}
          ${MT_TERMS_DIR}/healthcare_supplement.json
  COMMENT "Building the healthcare term list")
add_custom_target(mt_term_lists DEPENDS ${MT_GENERATED_TERMS_DIR}/healthcare_terms.json)
add_dependencies(mt_services mt_term_lists)

mt_embed_binary(mt_services healthcare_terms_list ${MT_GENERATED_TERMS_DIR}/healthcare_terms.json)
mt_embed_binary(mt_services legal_terms_list ${MT_TERMS_DIR}/legal_terms.json)
mt_embed_binary(mt_services finance_terms_list ${MT_TERMS_DIR}/finance_terms.json)
mt_embed_binary(mt_services insurance_terms_list ${MT_TERMS_DIR}/insurance_terms.json)
mt_embed_binary(mt_services retired_terms_list ${MT_TERMS_DIR}/retired_terms.json)
mt_embed_binary(mt_services podiatry_context_rules ${MT_TERMS_DIR}/podiatry_context_rules.json)
mt_embed_binary(mt_services specialty_core_terms ${MT_TERMS_DIR}/specialty_core_terms.json)
