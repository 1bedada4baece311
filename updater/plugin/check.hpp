#pragma once

// The update check: the page's options, the endpoint URLs with their placeholders filled in,
// the walk over the endpoints and the decision on the manifest that ends it.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/http/http.hpp"
#include "base/url/url.hpp"
#include "bridge/core/plugin.hpp"
#include "updater/decision/config.hpp"
#include "updater/decision/installer_kind.hpp"
#include "updater/http/http_client.hpp"
#include "updater/plugin/options.hpp"
#include "updater/plugin/update.hpp"

namespace orvane::updater {

struct CheckOptions {
  std::optional<std::vector<http::Header>> headers;
  std::optional<std::uint64_t> timeoutMs;
  std::optional<std::string> proxy;
  std::optional<std::string> target;
  bool allowDowngrades = false;
};

// Reads the arguments of the check command; shape errors use the bridge's argument texts.
std::expected<CheckOptions, std::string> readCheckOptions(const bridge::Invocation& call);

// Reads a `headers` argument: an array of [name, value] pairs of texts. Only the shape is
// checked here; the names and values are checked by validateHeaders.
std::expected<std::vector<http::Header>, std::string> readHeaderPairs(const nlohmann::json& value);

// Stores `header`, replacing (in place) an earlier entry whose name matches ignoring case.
void setHeaderReplacing(std::vector<http::Header>& headers, http::Header header);

// The request headers: `headers` plus Accept `accept` unless the caller gave an Accept.
std::vector<http::Header> withDefaultAccept(std::vector<http::Header> headers, std::string_view accept);

struct TemplateValues {
  std::string currentVersion;  // as written, encoded here
  std::string target;
  std::string arch;
  InstallerKind kind = InstallerKind::Unknown;
};

// Fills the placeholders of an endpoint into its serialised form and parses the result.
std::expected<url::Url, std::string> templateEndpoint(const url::Url& endpoint, const TemplateValues& values);

// The client settings shared by the check and the download.
std::expected<ClientOptions, std::string> clientOptionsFor(const Config& config, const UpdaterOptions& options,
                                                           const std::optional<url::Url>& proxy,
                                                           std::optional<std::uint64_t> timeoutMs);

struct CheckContext {
  std::shared_ptr<const Config> config;
  std::string currentVersion;
  std::string appName;
  std::vector<std::string> currentArguments;
  UpdaterOptions options;
};

// Runs one check. A null result means that there is no update.
std::expected<std::shared_ptr<Update>, std::string> checkForUpdate(const CheckContext& context,
                                                                   const CheckOptions& options);

// The UpdateMetadata answer, members in their fixed order. Fails with the date-format text
// when the publication date cannot be written.
std::expected<nlohmann::ordered_json, std::string> updateMetadata(std::uint32_t rid, const Update& update);

}  // namespace orvane::updater
