# Writes a C++ source that holds the given text files as byte arrays, so
# that the program carries them and reads no file at run time.
#
#   cmake -DOUTPUT=out.cc -DFUNCTION=EmbeddedFiles -DFILES="a.tmpl|b.tmpl" -P embed.cmake
#
# The source defines veltrane::docs::FUNCTION(), returning the files' base
# names and contents in name order.
string(REPLACE "|" ";" FILES "${FILES}")
list(SORT FILES)
set(arrays "")
set(entries "")
set(index 0)
foreach(file IN LISTS FILES)
  get_filename_component(name ${file} NAME)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  # One line per 16 bytes keeps the generated source readable by compilers
  # and editors alike.
  string(REGEX REPLACE "(('[^']*',){16})" "\\1\n    " bytes "${bytes}")
  string(APPEND arrays "constexpr char kFile${index}[] = {\n    ${bytes}'\\0'};\n")
  string(APPEND entries "      {\"${name}\", std::string_view(kFile${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(content "// Generated from the template files at build time; do not edit.\n")
string(APPEND content "#include \"docs/templates.h\"\n\nnamespace veltrane::docs {\nnamespace {\n\n")
string(APPEND content "${arrays}")
string(APPEND content "\n}  // namespace\n\nstd::span<const EmbeddedFile> ${FUNCTION}() {\n")
string(APPEND content "  static constexpr EmbeddedFile kFiles[] = {\n${entries}")
if(index EQUAL 0)
  string(APPEND content "      {\"\", std::string_view()},\n  };\n  return {kFiles, 0};\n}\n\n")
else()
  string(APPEND content "  };\n  return kFiles;\n}\n\n")
endif()
string(APPEND content "}  // namespace veltrane::docs\n")

file(WRITE ${OUTPUT} "${content}")
