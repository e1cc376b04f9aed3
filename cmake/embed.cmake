# mt_embed_binary(<target> <symbol> <file>)
# Links <file> into <target> as read-only bytes through an assembler .incbin, so large data
# never passes through the C++ compiler. The bytes are reached through
# "embedded/<symbol>.h", which declares mt::embedded::<symbol>() returning a std::string_view.
function(mt_embed_binary target symbol file)
  set(dir ${CMAKE_BINARY_DIR}/generated/embedded)
  file(MAKE_DIRECTORY ${dir})
  set(asm ${dir}/${symbol}.S)
  file(CONFIGURE OUTPUT ${asm} CONTENT
"    .section .rodata.mt_${symbol},\"a\",@progbits
    .balign 16
    .global mt_embedded_${symbol}_begin
mt_embedded_${symbol}_begin:
    .incbin \"${file}\"
    .global mt_embedded_${symbol}_end
mt_embedded_${symbol}_end:
    .byte 0
    .section .note.GNU-stack,\"\",@progbits
")
  file(CONFIGURE OUTPUT ${dir}/${symbol}.h CONTENT
"#pragma once
#include <string_view>
extern \"C\" const char mt_embedded_${symbol}_begin[];
extern \"C\" const char mt_embedded_${symbol}_end[];
namespace mt::embedded {
inline std::string_view ${symbol}() {
    return {mt_embedded_${symbol}_begin,
            static_cast<std::size_t>(mt_embedded_${symbol}_end - mt_embedded_${symbol}_begin)};
}
}  // namespace mt::embedded
")
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS ${file})
  target_sources(${target} PRIVATE ${asm})
endfunction()
