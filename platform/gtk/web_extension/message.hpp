#pragma once
// What the web process extension sends to the web view for each page message: its name and
// the layout of its parameters, "(ss)": the sending document's address as the engine knows
// it, and the text the page posted.

namespace orvane::gtk {

inline constexpr const char* kPageMessageName = "orvane-page-message";
inline constexpr const char* kPageMessageType = "(ss)";

// The shared object's file name inside its folder.
inline constexpr const char* kWebExtensionFile = "liborvane-web-extension.so";

}  // namespace orvane::gtk
