#pragma once
// The web view runtime before any web view exists: whether one is installed for this user,
// and what the user is shown when none is.

#include <expected>
#include <functional>
#include <string>

namespace orvane::windows {

// The version of the runtime the loader would start, or the loader's error text (with its
// code) when no runtime is available to this user.
std::expected<std::string, std::string> availableRuntimeVersion();

// Hands an address to the shell with no verb (the address's default action), shown in a
// normal window. The shell's own error text when it refuses.
std::expected<void, std::string> openWithShell(const std::string& address);

using LinkOpener = std::function<void(const std::string& address)>;

// Shows the missing-runtime task dialog (no owner window) and returns once it is closed. A
// click on its hyperlink hands the download page's address to `openLink`.
std::expected<void, std::string> showMissingRuntimeDialog(const LinkOpener& openLink = openWithShell);

}  // namespace orvane::windows
