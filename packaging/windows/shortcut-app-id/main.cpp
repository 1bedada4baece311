// Gives a shell link the application user-model id under which the program's notifications
// show, for the setup program, which runs it on the Start-menu shortcut it has just made:
//   orvane-shortcut-app-id <file.lnk> <id>
// The link is rewritten through a new file beside it that then replaces it. Status 0 when
// the link carries the id, 1 with a line on standard error otherwise.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "link_app_id.hpp"

namespace {

bool readAll(const std::wstring& path, std::vector<std::uint8_t>& bytes) {
  FILE* in = _wfopen(path.c_str(), L"rb");
  if (!in) return false;
  std::uint8_t chunk[65536];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  const bool ok = !std::ferror(in);
  std::fclose(in);
  return ok;
}

bool writeAll(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
  FILE* out = _wfopen(path.c_str(), L"wb");
  if (!out) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && written;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: orvane-shortcut-app-id <file.lnk> <id>\n");
    return 2;
  }
  const std::wstring link = argv[1];
  const std::u16string id(reinterpret_cast<const char16_t*>(argv[2]));
  std::vector<std::uint8_t> bytes;
  if (!readAll(link, bytes)) {
    std::fprintf(stderr, "orvane-shortcut-app-id: cannot read the link (error %lu)\n", GetLastError());
    return 1;
  }
  try {
    const std::vector<std::uint8_t> changed = orvane::setup::withAppUserModelId(bytes, id);
    const std::wstring next = link + L".new";
    if (!writeAll(next, changed) || !MoveFileExW(next.c_str(), link.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      std::fprintf(stderr, "orvane-shortcut-app-id: cannot write the link (error %lu)\n", GetLastError());
      DeleteFileW(next.c_str());
      return 1;
    }
  } catch (const orvane::setup::BadLink& e) {
    std::fprintf(stderr, "orvane-shortcut-app-id: %s\n", e.what());
    return 1;
  }
  return 0;
}
