#include "updater/decision/config.hpp"

#include "base/json/read.hpp"
#include "updater/decision/messages.hpp"

#include <nlohmann/json.hpp>

#include <array>

namespace orvane::updater {
namespace {

using json_read::Field;
using nlohmann::json;

constexpr std::pair<std::string_view, WindowsUpdateInstallMode> kInstallModes[] = {
    {"basicUi", WindowsUpdateInstallMode::BasicUi},
    {"quiet", WindowsUpdateInstallMode::Quiet},
    {"passive", WindowsUpdateInstallMode::Passive},
};

std::expected<std::vector<std::string>, std::string> readStrings(const json& value) {
  if (!value.is_array()) return std::unexpected(json_read::invalidType(value, json_read::kSequence));
  std::vector<std::string> out;
  for (const json& item : value) {
    auto text = json_read::readString(item);
    if (!text) return std::unexpected(text.error());
    out.push_back(std::move(*text));
  }
  return out;
}

std::expected<WindowsConfig, std::string> readWindowsConfig(const json& value) {
  if (!value.is_object()) return std::unexpected(json_read::invalidType(value, "struct WindowsConfig"));
  static constexpr std::array<Field, 2> kFields = {
      {{"installMode", "install-mode"}, {"installerArgs", "installer-args"}}};
  std::array<bool, kFields.size()> seen{};
  WindowsConfig out;
  auto read = json_read::readFields(
      value, kFields, seen, [&](std::size_t field, const json& member) -> std::expected<void, std::string> {
        if (field == 0) {
          auto mode = json_read::readVariant<WindowsUpdateInstallMode>(member, kInstallModes);
          if (!mode) return std::unexpected(mode.error());
          out.installMode = *mode;
        } else {
          auto args = readStrings(member);
          if (!args) return std::unexpected(args.error());
          out.installerArgs = std::move(*args);
        }
        return {};
      });
  if (!read) return std::unexpected(read.error());
  return out;
}

std::expected<std::vector<url::Url>, std::string> readEndpoints(const json& value) {
  if (!value.is_array()) return std::unexpected(json_read::invalidType(value, json_read::kSequence));
  std::vector<url::Url> out;
  for (const json& item : value) {
    if (!item.is_string()) return std::unexpected(json_read::invalidType(item, "a string representing a URL"));
    auto parsed = url::parse(item.get_ref<const std::string&>());
    if (!parsed) return std::unexpected(json_read::invalidValue(item, parsed.error().message));
    out.push_back(std::move(*parsed));
  }
  return out;
}

enum ConfigField : std::size_t { kEndpoints, kPubkey, kWindows, kInsecureTransport, kInvalidCerts, kInvalidHostnames };

constexpr std::array<Field, 6> kConfigFields = {{
    {"endpoints", ""},
    {"pubkey", ""},
    {"windows", ""},
    {"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol"},
    {"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs"},
    {"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames"},
}};

std::expected<void, std::string> readConfigField(Config& config, std::size_t field, const json& value) {
  const auto assign = [](auto& target, auto result) -> std::expected<void, std::string> {
    if (!result) return std::unexpected(result.error());
    target = std::move(*result);
    return {};
  };
  switch (field) {
    case kEndpoints: return assign(config.endpoints, readEndpoints(value));
    case kPubkey: return assign(config.pubkey, json_read::readString(value));
    case kWindows:
      // Null means the same as leaving the key out.
      if (value.is_null()) return {};
      return assign(config.windows, readWindowsConfig(value));
    case kInsecureTransport: return assign(config.dangerousInsecureTransportProtocol, json_read::readBool(value));
    case kInvalidCerts: return assign(config.dangerousAcceptInvalidCerts, json_read::readBool(value));
    case kInvalidHostnames: return assign(config.dangerousAcceptInvalidHostnames, json_read::readBool(value));
    default: return {};
  }
}

}  // namespace

std::string_view installModeName(WindowsUpdateInstallMode mode) {
  for (const auto& [name, known] : kInstallModes)
    if (known == mode) return name;
  return "passive";
}

std::expected<Config, ConfigError> loadConfig(const nlohmann::json& settings) {
  if (!settings.is_object()) return std::unexpected(ConfigError{json_read::invalidType(settings, "struct Config")});
  Config config;
  std::array<bool, kConfigFields.size()> seen{};
  auto read = json_read::readFields(settings, kConfigFields, seen, [&config](std::size_t field, const json& value) {
    return readConfigField(config, field, value);
  });
  if (!read) return std::unexpected(ConfigError{read.error()});
  if (!seen[kPubkey]) return std::unexpected(ConfigError{json_read::missingField("pubkey")});

  if (!config.dangerousInsecureTransportProtocol) {
    for (const url::Url& endpoint : config.endpoints) {
      if (endpoint.scheme() != "https")
        return std::unexpected(ConfigError{std::string(decision_text::kInsecureEndpoint)});
    }
  }
  return config;
}

}  // namespace orvane::updater
