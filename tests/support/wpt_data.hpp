#pragma once
// The web-platform-tests conformance data. It is not kept in this repository: it is read from
// the folder named by ORVANE_TESTDATA_DIR, else from ../shared/testdata beside the project
// root, where continuous integration has it. A test whose file is missing fails under
// continuous integration and is skipped, loudly, elsewhere (ORVANE_MISSING_INPUT).

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/source_tree.hpp"

namespace orvane::test_support {

inline std::filesystem::path wptDataPath(std::string_view name) {
  if (const char* dir = std::getenv("ORVANE_TESTDATA_DIR"); dir != nullptr && *dir != '\0')
    return std::filesystem::path(dir) / "wpt" / name;
  return sourceDir() / ".." / "shared" / "testdata" / "wpt" / name;
}

// Some inputs hold lone UTF-16 surrogates, which a JavaScript harness turns into U+FFFD when it
// hands the string to the parser under test. The JSON reader refuses them, so they are replaced
// with U+FFFD up front: the same input a browser's parser sees.
inline std::string replaceLoneSurrogates(const std::string& text) {
  const auto surrogateAt = [&](std::size_t i, char low, char high) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
    const char d = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 2])));
    const char n = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 3])));
    return d == 'd' && n >= low && n <= high;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out.append("\\\\");
      ++i;
    } else if (surrogateAt(i, '8', 'b') && surrogateAt(i + 6, 'c', 'f')) {
      out.append(text, i, 12);
      i += 11;
    } else if (surrogateAt(i, '8', 'f')) {
      out.append("\\ufffd");
      i += 5;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The parsed file, or nothing when it cannot be read.
inline std::optional<nlohmann::json> loadWptData(std::string_view name) {
  std::ifstream in(wptDataPath(name), std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return nlohmann::json::parse(replaceLoneSurrogates(text));
}

}  // namespace orvane::test_support
