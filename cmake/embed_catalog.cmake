# Turns the pricing catalogue into a C++ source holding its bytes, so that the
# module carries the catalogue without reading any file at run time.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(([^,]*,){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp "// Generated from catalog/default_catalog.json at build time.\n#include \"pricing/embedded_catalog.h\"\n\nnamespace korvex {\nnamespace {\nconst char catalog_bytes[] = {\n${bytes}'\\0'};\n}  // namespace\n\nstd::string_view embedded_catalog_text() { return {catalog_bytes, ${size}}; }\n\n}  // namespace korvex\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
