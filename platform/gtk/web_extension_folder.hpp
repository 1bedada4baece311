#pragma once
// Where the web process extension of this program is: the "web-extensions" folder beside the
// executable (every build tree has one, as the installed layout does), then the installed
// folder. The first of them that holds the extension wins.

#include <optional>
#include <string>
#include <vector>

namespace orvane::gtk {

std::optional<std::string> findWebExtensionFolder(const std::vector<std::string>& candidates);

// The candidates in the order they are tried.
std::vector<std::string> webExtensionFolderCandidates();

}  // namespace orvane::gtk
