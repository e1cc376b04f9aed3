# The embedded vocabulary data of the correction stages: the podiatry context rule list and the
# specialty core terms (hand-written JSON under resources/terms).
set(MT_TERMS_DIR ${CMAKE_SOURCE_DIR}/resources/terms)

mt_embed_binary(mt_core podiatry_context_rules ${MT_TERMS_DIR}/podiatry_context_rules.json)
mt_embed_binary(mt_core specialty_core_terms ${MT_TERMS_DIR}/specialty_core_terms.json)
