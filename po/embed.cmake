# cmake -DOUT=file.cpp -DMO_DIR=dir -DLANGUAGES="de;fr" -P embed.cmake
# Writes the compiled catalogues MO_DIR/<language>.mo into a C++ source as byte arrays.
set(_code "// Generated from po/*.po; do not edit.\n#include \"kavelo_catalogues.h\"\n\nnamespace assets {\nnamespace {\n\n")
set(_entries "")
foreach(_lang IN LISTS LANGUAGES)
  file(READ ${MO_DIR}/${_lang}.mo _hex HEX)
  string(LENGTH "${_hex}" _len)
  math(EXPR _size "${_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n    " _bytes "${_bytes}")
  string(APPEND _code "constexpr unsigned char k_${_lang}[${_size}] = {\n    ${_bytes}\n};\n\n")
  string(APPEND _entries "    {\"${_lang}\", k_${_lang}},\n")
endforeach()
string(APPEND _code "constexpr platform::CatalogueSource kCatalogues[] = {\n${_entries}};\n\n}  // namespace\n\n"
  "std::span<const platform::CatalogueSource> Catalogues() { return kCatalogues; }\n\n}  // namespace assets\n")
file(WRITE ${OUT}.tmp "${_code}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
