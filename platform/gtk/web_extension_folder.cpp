/*
 * Lists the folders that may hold the extension's shared object and, separately, probes such a
 * list on disk.
 */
#include "platform/gtk/web_extension_folder.hpp"

#include <filesystem>
#include <system_error>

#include "base/selfpath/executable_path.hpp"
#include "platform/gtk/web_extension/message.hpp"

namespace orvane::gtk {

std::optional<std::string> findWebExtensionFolder(const std::vector<std::string>& candidates) {
  for (const auto& folder : candidates) {
    std::error_code error;
    // With the error code overload, a missing or unreadable folder is passed over instead of
    // throwing.
    if (std::filesystem::is_regular_file(std::filesystem::path(folder) / kWebExtensionFile, error)) return folder;
  }
  return std::nullopt;
}

std::vector<std::string> webExtensionFolderCandidates() {
  std::vector<std::string> candidates;
  // When the executable's path is unknown, the installed folder is the only candidate.
  if (const auto& path = selfpath::processExecutablePath().get())
    candidates.push_back((std::filesystem::path(*path).parent_path() / "web-extensions").string());
  candidates.emplace_back(ORVANE_WEB_EXTENSION_INSTALL_DIR);
  return candidates;
}

}  // namespace orvane::gtk
