# embed_file(INPUT OUTPUT SYMBOL): writes OUTPUT, a C++ source defining
# `const unsigned char SYMBOL[]` with INPUT's bytes and `const size_t SYMBOL##Size`.
# Runs at configure time; INPUT is a configure dependency, so a changed file
# is embedded again by the next build.
function(embed_file input output symbol)
  file(READ ${input} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n  " bytes "${bytes}")
  file(WRITE ${output}.tmp
    "// Generated from ${input} by cmake/embed_file.cmake; do not edit.\n"
    "#include <cstddef>\n\n"
    "extern const unsigned char ${symbol}[];\nextern const size_t ${symbol}Size;\n"
    "const unsigned char ${symbol}[] = {\n  ${bytes}\n};\n"
    "const size_t ${symbol}Size = ${size};\n")
  configure_file(${output}.tmp ${output} COPYONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
endfunction()
