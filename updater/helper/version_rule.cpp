/*
 * Decides from facts gathered beforehand whether a package may be installed: one function checks
 * the form of a version text, the other its match with the release and its direction against the
 * installed version.
 */
#include "updater/helper/version_rule.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "updater/helper/messages.hpp"

namespace orvane::updater {

bool isDebianVersion(std::string_view text) {
  constexpr std::size_t kMaxLength = 128;
  if (text.empty() || text.size() > kMaxLength) return false;
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // The upstream part starts with a digit, after the epoch (digits) when there is one.
  const auto colon = text.find(':');
  // Only the first colon separates the epoch: `1:2.0-1` leaves `2.0-1`.
  const auto upstream = colon == std::string_view::npos ? text : text.substr(colon + 1);
  // `:2.0` and `a:2.0` fail here.
  if (colon != std::string_view::npos && (colon == 0 || !std::ranges::all_of(text.substr(0, colon), isDigit)))
    return false;
  // This also keeps out texts such as `--force`, which a tool could take for an option.
  if (upstream.empty() || !isDigit(upstream.front())) return false;
  return std::ranges::all_of(text, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' ||
           c == '~' || c == '-' || c == ':';
  });
}

std::expected<void, std::string> judgeVersion(const VersionFacts& facts, HelperMode mode) {
  // Compared as text and before the mode is considered, so a downgrade can't get past a mismatch.
  if (facts.package != facts.release)
    return std::unexpected(fmt::format(helper_text::kVersionMismatch, facts.package, facts.release));
  // With nothing installed, any matching version passes, whatever newerThanInstalled holds.
  if (!facts.installed || facts.newerThanInstalled || mode == HelperMode::Downgrade) return {};
  return std::unexpected(fmt::format(helper_text::kNotNewer, facts.package, *facts.installed));
}

}  // namespace orvane::updater
