#include "updater/decision/config.hpp"

#include "updater/decision/json_fields.hpp"
#include "updater/decision/messages.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>

namespace orvane::updater {
namespace {

using json_fields::Field;
using nlohmann::json;

constexpr std::string_view kInstallModeVariants = "`basicUi`, `quiet`, `passive`";

std::expected<bool, std::string> readBool(const json& value) {
  if (!value.is_boolean()) return std::unexpected(json_fields::invalidType(value, "a boolean"));
  return value.get<bool>();
}

std::expected<std::string, std::string> readString(const json& value) {
  if (!value.is_string()) return std::unexpected(json_fields::invalidType(value, "a string"));
  return value.get<std::string>();
}

std::expected<std::vector<std::string>, std::string> readStrings(const json& value) {
  if (!value.is_array()) return std::unexpected(json_fields::invalidType(value, "a sequence"));
  std::vector<std::string> out;
  for (const json& item : value) {
    auto text = readString(item);
    if (!text) return std::unexpected(text.error());
    out.push_back(std::move(*text));
  }
  return out;
}

std::expected<WindowsUpdateInstallMode, std::string> readInstallMode(const json& value) {
  if (!value.is_string()) {
    return std::unexpected(json_fields::invalidType(value, fmt::format("one of {}", kInstallModeVariants)));
  }
  const auto& text = value.get_ref<const std::string&>();
  for (auto mode : {WindowsUpdateInstallMode::basicUi, WindowsUpdateInstallMode::quiet,
                    WindowsUpdateInstallMode::passive}) {
    if (text == installModeName(mode)) return mode;
  }
  return std::unexpected(fmt::format("unknown variant `{}`, expected one of {}", text, kInstallModeVariants));
}

std::expected<WindowsConfig, std::string> readWindowsConfig(const json& value) {
  if (!value.is_object()) return std::unexpected(json_fields::invalidType(value, "struct WindowsConfig"));
  static constexpr std::array<Field, 2> kFields = {{{"installMode", "install-mode"}, {"installerArgs", "installer-args"}}};
  std::array<bool, kFields.size()> seen{};
  WindowsConfig out;
  auto read = json_fields::readFields(value, kFields, seen, [&](std::size_t field, const json& member)
                                                              -> std::expected<void, std::string> {
    if (field == 0) {
      auto mode = readInstallMode(member);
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
  if (!value.is_array()) return std::unexpected(json_fields::invalidType(value, "a sequence"));
  std::vector<url::Url> out;
  for (const json& item : value) {
    if (!item.is_string()) return std::unexpected(json_fields::invalidType(item, "a string representing a URL"));
    auto parsed = url::parse(item.get_ref<const std::string&>());
    if (!parsed) return std::unexpected(json_fields::invalidValue(item, parsed.error().message));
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
    case kPubkey: return assign(config.pubkey, readString(value));
    case kWindows:
      // Null means the same as leaving the key out.
      if (value.is_null()) return {};
      return assign(config.windows, readWindowsConfig(value));
    case kInsecureTransport: return assign(config.dangerousInsecureTransportProtocol, readBool(value));
    case kInvalidCerts: return assign(config.dangerousAcceptInvalidCerts, readBool(value));
    case kInvalidHostnames: return assign(config.dangerousAcceptInvalidHostnames, readBool(value));
    default: return {};
  }
}

}  // namespace

std::string_view installModeName(WindowsUpdateInstallMode mode) {
  switch (mode) {
    case WindowsUpdateInstallMode::basicUi: return "basicUi";
    case WindowsUpdateInstallMode::quiet: return "quiet";
    case WindowsUpdateInstallMode::passive: break;
  }
  return "passive";
}

std::expected<Config, ConfigError> loadConfig(const nlohmann::json& settings) {
  if (!settings.is_object()) return std::unexpected(ConfigError{json_fields::invalidType(settings, "struct Config")});
  Config config;
  std::array<bool, kConfigFields.size()> seen{};
  auto read = json_fields::readFields(settings, kConfigFields, seen, [&config](std::size_t field, const json& value) {
    return readConfigField(config, field, value);
  });
  if (!read) return std::unexpected(ConfigError{read.error()});
  if (!seen[kPubkey]) return std::unexpected(ConfigError{json_fields::missingField("pubkey")});

  if (!config.dangerousInsecureTransportProtocol) {
    for (const url::Url& endpoint : config.endpoints) {
      if (endpoint.scheme() != "https") return std::unexpected(ConfigError{std::string(decision_text::kInsecureEndpoint)});
    }
  }
  return config;
}

}  // namespace orvane::updater
