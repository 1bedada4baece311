#pragma once

// The updater's settings, read once at start-up from the JSON object stored for the
// updater plug-in. Reading is strict so that a mistyped key or value in a build's settings
// stops start-up instead of silently changing how updates are fetched.

#include "base/url/url.hpp"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::updater {

enum class WindowsUpdateInstallMode { BasicUi, Quiet, Passive };

// "basicUi", "quiet" or "passive".
std::string_view installModeName(WindowsUpdateInstallMode mode);

struct WindowsConfig {
  WindowsUpdateInstallMode installMode = WindowsUpdateInstallMode::Passive;
  std::vector<std::string> installerArgs;

  friend bool operator==(const WindowsConfig&, const WindowsConfig&) = default;
};

struct Config {
  std::vector<url::Url> endpoints;
  // Base64 text of a minisign public-key file; checked when a package is verified.
  std::string pubkey;
  std::optional<WindowsConfig> windows;
  bool dangerousInsecureTransportProtocol = false;
  bool dangerousAcceptInvalidCerts = false;
  bool dangerousAcceptInvalidHostnames = false;
};

struct ConfigError {
  std::string message;

  friend bool operator==(const ConfigError&, const ConfigError&) = default;
};

// Reads the settings object. Multi-word keys are accepted in camel case or hyphenated;
// a key given under both spellings, a wrong type, an unknown install mode or a missing
// `pubkey` fails, and so does an endpoint whose scheme is not exactly "https" unless
// dangerousInsecureTransportProtocol is set.
std::expected<Config, ConfigError> loadConfig(const nlohmann::json& settings);

}  // namespace orvane::updater
