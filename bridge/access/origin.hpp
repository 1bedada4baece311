#pragma once

// Who is calling: the program's own local content, or a remote page identified by its URL.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/url/url.hpp"

namespace orvane::bridge::access {

class CallerOrigin {
 public:
  enum class Kind { Local, Remote };

  static CallerOrigin local() { return CallerOrigin(Kind::Local, {}, std::nullopt); }
  // The URL is parsed here, before any lock is taken; text that does not parse stays a Remote
  // origin that no address pattern admits.
  static CallerOrigin remote(std::string pageUrl);
  static CallerOrigin remote(std::string pageUrl, url::Url parsed) {
    return CallerOrigin(Kind::Remote, std::move(pageUrl), std::move(parsed));
  }

  Kind kind() const { return kind_; }
  bool isLocal() const { return kind_ == Kind::Local; }
  // The page URL as the caller gave it; empty for Local.
  const std::string& url() const { return url_; }
  // The parsed page URL, or null for Local and for text that is not a URL.
  const url::Url* parsedUrl() const { return parsed_ ? &*parsed_ : nullptr; }

 private:
  CallerOrigin(Kind kind, std::string url, std::optional<url::Url> parsed)
      : kind_(kind), url_(std::move(url)), parsed_(std::move(parsed)) {}

  Kind kind_;
  std::string url_;
  std::optional<url::Url> parsed_;
};

// The form of the addresses the host serves its custom protocols at, chosen by the
// operating-system name the program is built for.
enum class AddressForm {
  Linux,    // "<protocol>://localhost/<path>"
  Windows,  // "http://<protocol>.localhost/<path>" ("https" when the web view asks for it)
};

// "linux" or "windows"; anything else is an error naming the text.
std::expected<AddressForm, std::string> addressFormFor(std::string_view osName);

struct OriginSettings {
  AddressForm form = AddressForm::Linux;
  // Whether the web view serves custom protocols over https in the Windows form.
  bool useHttpsScheme = false;
};

// The local-content protocol and the protocols the host registers besides it.
inline constexpr std::string_view kLocalContentProtocol = "orvane";
inline constexpr std::string_view kIpcProtocol = "ipc";

class OriginClassifier {
 public:
  explicit OriginClassifier(OriginSettings settings);

  // Local when the page URL is one of the host's own addresses, Remote with the page URL
  // otherwise.
  CallerOrigin classify(std::string_view pageUrl) const;

 private:
  // The scheme of a host-served address as a page with `pageScheme` sees it.
  std::string_view servedScheme(std::string_view pageScheme) const;
  bool isServedAddress(const url::Url& page, std::string_view protocol) const;

  OriginSettings settings_;
  url::Url baseAddress_;
  std::vector<std::string_view> protocols_;
};

}  // namespace orvane::bridge::access
