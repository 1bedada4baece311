# Writes a C++ source that holds the page scripts as byte arrays, so the scripts stay real
# .js files that tools can check and the program still carries them inside itself.
# Usage: cmake -DOUTPUT=<file.cpp> -DINPUTS=<a.js|b.js|...> -P embed_scripts.cmake
string(REPLACE "|" ";" inputs "${INPUTS}")
set(arrays "")
set(lookups "")
set(index 0)
foreach(input IN LISTS inputs)
  get_filename_component(name "${input}" NAME)
  file(READ "${input}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # The trailing zero keeps the array non-empty; it is not part of the script.
  string(APPEND arrays "const unsigned char kScript${index}[] = {${bytes}0x00};\n")
  string(APPEND lookups
    "  if (name == \"${name}\") return {reinterpret_cast<const char*>(kScript${index}), sizeof kScript${index} - 1};\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp"
"// Generated from bridge/ipc/scripts by embed_scripts.cmake; edit the .js files instead.
#include <string_view>

namespace orvane::bridge::ipc::detail {
namespace {
${arrays}}  // namespace

std::string_view embeddedScript(std::string_view name) {
${lookups}  return {};
}

}  // namespace orvane::bridge::ipc::detail
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
