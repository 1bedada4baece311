# Writes a C++ source file that defines `std::string_view ${FUNCTION}()` returning the
# contents of ${INPUT}, so a script is edited as a script and compiled in unchanged. Bytes
# rather than a raw string literal, so no text in the script can end the literal early.
# Usage: cmake -DINPUT=... -DOUTPUT=... -DNAMESPACE=... -DFUNCTION=... -P embed_text.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}"
"// Generated at build time from ${INPUT}; edit that file instead.
#include <string_view>

namespace ${NAMESPACE} {

namespace {
constexpr unsigned char kText[] = {${bytes}0x00};
}  // namespace

std::string_view ${FUNCTION}() { return {reinterpret_cast<const char*>(kText), sizeof(kText) - 1}; }

}  // namespace ${NAMESPACE}
")
