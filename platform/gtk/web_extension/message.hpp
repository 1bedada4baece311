#pragma once
// What passes between the program and the web process extension (platform/gtk/web_extension),
// for both sides: message names and parameter layouts, the extension's initialisation data,
// and the stamp the extension puts on every request a bridge page sends to the "ipc" scheme.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::gtk {

// Extension to web view, one per page message: "(sts)", the sending document's address as
// the engine knows it, the sending document (see DocumentId in bridge/core/webview.hpp), and
// the text the page posted.
inline constexpr const char* kPageMessageName = "orvane-page-message";
inline constexpr const char* kPageMessageType = "(sts)";

// Web view to extension: "(tas)", scripts to run one by one in the given document of the
// page's main frame, dropped unless that document is the one the frame shows. The first
// name wants no reply; the second (one script) is answered with "(s)": empty when the
// script ran, otherwise why it did not.
inline constexpr const char* kEvaluateMessageName = "orvane-evaluate";
inline constexpr const char* kEvaluateWithReplyMessageName = "orvane-evaluate-reply";
inline constexpr const char* kEvaluateMessageType = "(tas)";
inline constexpr const char* kEvaluateReplyType = "(s)";
inline constexpr const char* kDocumentGoneReply = "the document is gone";

// Handed to every web process as it starts: "(sat)", the stamp key and the page ids of the
// web views that carry the bridge. Only those pages get the message function and stamps.
inline constexpr const char* kInitializationType = "(sat)";

// The shared object's file name inside its folder.
inline constexpr const char* kWebExtensionFile = "liborvane-web-extension.so";

// The fragment the extension gives each "ipc" request of a bridge page in place of any the
// page wrote: the page's main-frame document at the moment the request left, and the stamp
// key, which no page can read (a fragment is not part of the address a response reports),
// so a request the extension did not stamp cannot pass for one it did.
inline constexpr std::string_view kDocumentStampPrefix = "orvane-document=";

inline std::string documentStamp(std::uint64_t document, std::string_view key) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string stamp(kDocumentStampPrefix);
  for (int shift = 60; shift >= 0; shift -= 4) stamp += kHex[(document >> shift) & 0xf];
  stamp += '.';
  stamp += key;
  return stamp;
}

// The document a stamp names, or 0 when `fragment` is no stamp made with `key`.
inline std::uint64_t documentOfStamp(std::string_view fragment, std::string_view key) {
  constexpr std::size_t kDigits = 16;
  if (key.empty() || !fragment.starts_with(kDocumentStampPrefix)) return 0;
  fragment.remove_prefix(kDocumentStampPrefix.size());
  if (fragment.size() != kDigits + 1 + key.size() || fragment[kDigits] != '.') return 0;
  std::uint64_t document = 0;
  for (std::size_t i = 0; i < kDigits; ++i) {
    const char c = fragment[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) return 0;
    document = (document << 4) | static_cast<std::uint64_t>(digit);
  }
  // Compared in full whatever differs, so the time taken says nothing about the key.
  unsigned char difference = 0;
  const std::string_view given = fragment.substr(kDigits + 1);
  for (std::size_t i = 0; i < key.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ key[i]);
  return difference == 0 ? document : 0;
}

}  // namespace orvane::gtk
