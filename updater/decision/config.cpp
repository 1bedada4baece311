/*
 * Turns a JSON settings object into a Config by way of member tables and small value readers.
 * loadConfig runs the outer table, which hands the `windows` value to the inner one; a reader
 * returns a value or its failure text, and the first failure ends the read. The transport rule
 * runs last because it needs both the endpoints and the flag that lifts it.
 */
#include "updater/decision/config.hpp"

#include "base/json/record.hpp"
#include "updater/decision/messages.hpp"

#include <nlohmann/json.hpp>

namespace orvane::updater {
namespace {

using nlohmann::json;

// Serves both directions, parsing through variantOf and naming through installModeName. The order
// here is also the order in which the unknown-variant message lists the names.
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

// One bad entry fails the whole list. The scheme is left alone here, since this reader sees only
// its own value and not the flag that decides whether http is allowed.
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

// The settings are read strictly and word their failures as the readers do, naming no
// member; the members are looked at in the object's order.
const json_read::Record<WindowsConfig> kWindowsConfig{
    {.expected = "struct WindowsConfig",
     .order = json_read::Order::Members,
     .placeFailures = false,
     .hyphenated = true},
    {
        {"installMode", &WindowsConfig::installMode, json_read::variantOf(kInstallModes)},
        {"installerArgs", &WindowsConfig::installerArgs, readStrings},
    }};

const json_read::Record<Config> kConfig{
    {.expected = "struct Config", .order = json_read::Order::Members, .placeFailures = false, .hyphenated = true},
    {
        {"endpoints", &Config::endpoints, readEndpoints},
        {"pubkey", &Config::pubkey, json_read::readString, json_read::kRequired},
        {"windows", &Config::windows, kWindowsConfig},
        {"dangerousInsecureTransportProtocol", &Config::dangerousInsecureTransportProtocol, json_read::readBool},
        {"dangerousAcceptInvalidCerts", &Config::dangerousAcceptInvalidCerts, json_read::readBool},
        {"dangerousAcceptInvalidHostnames", &Config::dangerousAcceptInvalidHostnames, json_read::readBool},
    }};

}  // namespace

std::string_view installModeName(WindowsUpdateInstallMode mode) {
  for (const auto& [name, known] : kInstallModes)
    if (known == mode) return name;
  // Reached only by a value outside the enum, as the table holds its three members.
  return "passive";
}

std::expected<Config, ConfigError> loadConfig(const nlohmann::json& settings) {
  auto config = kConfig(settings);
  if (!config) return std::unexpected(ConfigError{std::move(config.error())});
  // The comparison is exact on the parsed scheme: `HTTPS` passes because parsing lower-cases it,
  // `httpsx` fails, and an empty list passes.
  if (!config->dangerousInsecureTransportProtocol) {
    for (const url::Url& endpoint : config->endpoints) {
      if (endpoint.scheme() != "https")
        return std::unexpected(ConfigError{std::string(decision_text::kInsecureEndpoint)});
    }
  }
  return std::move(*config);
}

}  // namespace orvane::updater
