#include "platform/downloads/download_names.hpp"

#include <algorithm>
#include <filesystem>

#include "base/utf8/utf8.hpp"

namespace orvane::downloads {

namespace {

// Lexically normal, without a trailing slash (the root keeps its one).
std::string normalFolder(std::string_view folder) {
  std::string normal = std::filesystem::path(folder).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// Characters that show as nothing but change what the rest of the name looks like: direction
// marks and overrides (which can make "report_exe.csv" of "report_vsc.exe"), zero-width
// characters, the soft hyphen and the byte-order mark.
bool isInvisibleFormat(char32_t c) {
  return c == 0x00ad || c == 0x061c || (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) ||
         (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206f) || c == 0xfeff;
}

bool isSpace(char32_t c) { return c == ' ' || c == 0x00a0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200a); }

// Where the extension starts: the last dot that is not the first character, taking a
// compound archive extension (".tar.gz") whole. npos when there is none.
std::size_t extensionStart(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
  std::string_view stem = name.substr(0, dot);
  if (stem.size() > 4) {
    std::string tail(stem.substr(stem.size() - 4));
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    if (tail == ".tar") return dot - 4;
  }
  return dot;
}

// The longest prefix of `text` of at most `bytes` bytes that ends on a character boundary.
std::string_view cutAt(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::optional<std::string> chooseDownloadFolder(std::optional<std::string_view> named, std::string_view home) {
  const std::string homeFolder = home.empty() || home.front() != '/' ? std::string() : normalFolder(home);
  if (named && !named->empty() && named->front() == '/') {
    std::string folder = normalFolder(*named);
    if (folder != homeFolder) return folder;
  }
  if (homeFolder.empty()) return std::nullopt;
  return (homeFolder == "/" ? std::string() : homeFolder) + "/Downloads";
}

std::string sanitizeDownloadName(std::string_view suggested) {
  const std::string valid = utf8::replaceInvalid(suggested);
  std::u32string name;
  for (std::size_t at = 0; at < valid.size();) {
    const char32_t c = utf8::nextOrReplacement(valid, at);
    if (isInvisibleFormat(c)) continue;
    if (c == '/' || c == '\\' || c == 0xfffd || isControl(c)) {
      name.push_back('_');
    } else {
      name.push_back(isSpace(c) ? U' ' : c);
    }
  }
  // No leading dot or space (hidden files, "." and ".."), no trailing space.
  const auto first = name.find_first_not_of(U". ");
  name.erase(0, first == std::u32string::npos ? name.size() : first);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  std::string text = utf8::encode(name);
  if (text.empty()) return std::string(kFallbackDownloadName);

  if (text.size() > kMaxDownloadNameBytes) {
    // Keep a short extension whole, so the file still opens as what it is.
    constexpr std::size_t kLongestKeptExtension = 24;
    const std::size_t dot = extensionStart(text);
    const std::string extension =
        dot != std::string::npos && text.size() - dot <= kLongestKeptExtension ? text.substr(dot) : std::string();
    const std::string_view stem = std::string_view(text).substr(0, text.size() - extension.size());
    std::string cut(cutAt(stem, kMaxDownloadNameBytes - extension.size()));
    while (!cut.empty() && cut.back() == ' ') cut.pop_back();
    text = cut + extension;
  }
  return text;
}

std::string numberedName(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  const std::size_t dot = extensionStart(name);
  const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
}

}  // namespace orvane::downloads
