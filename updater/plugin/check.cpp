/*
 * Asks the configured endpoints in order for a release manifest and turns the first readable one
 * into an Update, or into a null pointer when there is nothing to install. readCheckOptions takes
 * the page's arguments; checkForUpdate validates them, fills in the endpoint's placeholders,
 * builds the client options and fetches the manifest, then leaves the choice of version and
 * download to decide. Some failures move on to the next endpoint and others end the check, and
 * that split is the main thing to preserve. updateMetadata shapes a found Update into JSON for the
 * page.
 */
#include "updater/plugin/check.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/ascii/ascii.hpp"
#include "base/json/read.hpp"
#include "base/log/log.hpp"
#include "base/semver/semver.hpp"
#include "bridge/core/invocation.hpp"
#include "updater/decision/decision.hpp"
#include "updater/decision/release_manifest.hpp"
#include "updater/plugin/messages.hpp"

namespace orvane::updater {

namespace {

using Json = nlohmann::json;

// The search resumes behind the inserted text, so a value that contains its own placeholder is not
// expanded again and again. `from` must not be empty, because an empty pattern matches everywhere
// and the loop would not end.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

bool isSuccess(int status) { return status >= 200 && status <= 299; }

// What one endpoint answered, as far as the walk needs to know.
struct EndpointAnswer {
  enum class Kind { Unreachable, Unsuccessful, NoContent, Body } kind = Kind::Unreachable;
  std::string text;  // the failure (unreachable) or the body (body)
};

// Fetches one manifest. A body is read only for a 2xx answer other than 204, and only up to
// the manifest limit; a read failure or an oversized body ends the whole check.
std::expected<EndpointAnswer, std::string> fetchManifest(const ClientOptions& client, const url::Url& address,
                                                         const std::vector<http::Header>& headers,
                                                         std::size_t maxBytes) {
  int status = 0;
  // Marks a transfer that was ended here because of its status, so that the error httpGet then
  // returns is not taken for a real failure.
  bool stoppedOnStatus = false;
  std::string body;
  GetRequest request;
  request.url = address;
  request.headers = headers;
  request.onHead = [&](const ResponseHead& head) {
    status = head.status;
    // The declared length just sizes the buffer, and not beyond the limit; the limit itself is
    // enforced on the bytes that arrive.
    const auto declared = http::parseContentLength(head.headers.get("Content-Length"));
    if (declared && *declared <= maxBytes) body.reserve(static_cast<std::size_t>(*declared));
  };
  request.onData = [&](std::span<const std::uint8_t> piece) -> std::optional<std::string> {
    if (!isSuccess(status) || status == 204) {
      stoppedOnStatus = true;
      return std::string("stopped");
    }
    // Written as a subtraction so that nothing can overflow: body never grows past maxBytes, so
    // the difference cannot wrap. With a limit of 100 and 90 bytes held, a piece of 10 is taken
    // and one of 11 is refused.
    if (piece.size() > maxBytes - body.size()) return fmt::format(plugin_text::kManifestTooLarge, maxBytes);
    body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    return std::nullopt;
  };

  auto result = httpGet(client, request);
  if (!result && !stoppedOnStatus) {
    // A failure before any response counts as an unreachable endpoint, which lets the caller try
    // the next one. Once a response has begun, the failure is returned as an error and ends the
    // check.
    if (result.error().beforeResponse) return EndpointAnswer{EndpointAnswer::Kind::Unreachable, result.error().message};
    return std::unexpected(result.error().message);
  }
  // After a stop made in onData there is no result to read, and the status noted in onHead stands.
  if (result) status = result->status;
  if (status == 204) return EndpointAnswer{EndpointAnswer::Kind::NoContent, {}};
  if (!isSuccess(status)) return EndpointAnswer{EndpointAnswer::Kind::Unsuccessful, {}};
  return EndpointAnswer{EndpointAnswer::Kind::Body, std::move(body)};
}

// Written for the debug log: addresses go through redactUrl, notes are reported just as present or
// not, and a date that cannot be formatted becomes a word instead of an error.
std::string describeRelease(const RemoteRelease& release) {
  std::string platforms;
  if (const auto* table = std::get_if<PlatformTable>(&release.downloads)) {
    for (const auto& [key, entry] : *table)
      platforms += fmt::format("{}{} => {}", platforms.empty() ? "" : ", ", key, redactUrl(entry.url));
  } else {
    platforms = redactUrl(std::get<ReleaseManifestPlatform>(release.downloads).url);
  }
  return fmt::format("RemoteRelease {{ version: {}, notes: {}, pub_date: {}, downloads: [{}] }}",
                     release.version.toString(), release.notes ? "present" : "none",
                     release.pubDate ? rfc3339::format(*release.pubDate).value_or("unwritable") : "none", platforms);
}

}  // namespace

// Keeps the order and any repeated names; repeats are merged later by setHeaderReplacing. The
// first malformed pair fails the whole list.
std::expected<std::vector<http::Header>, std::string> readHeaderPairs(const Json& value) {
  if (!value.is_array()) return std::unexpected(json_read::invalidType(value, json_read::kSequence));
  std::vector<http::Header> pairs;
  pairs.reserve(value.size());
  for (const auto& pair : value) {
    if (!pair.is_array()) return std::unexpected(json_read::invalidType(pair, "a tuple of size 2"));
    if (pair.size() != 2) return std::unexpected(json_read::invalidLength(pair.size(), "a tuple of size 2"));
    auto name = json_read::readString(pair[0]);
    if (!name) return std::unexpected(name.error());
    auto text = json_read::readString(pair[1]);
    if (!text) return std::unexpected(text.error());
    pairs.emplace_back(std::move(*name), std::move(*text));
  }
  return pairs;
}

// The arguments are read one after another and the first bad one is reported, so the order of the
// reads decides which error the page gets when several are wrong.
std::expected<CheckOptions, std::string> readCheckOptions(const bridge::Invocation& call) {
  CheckOptions options;
  auto headers = call.readOptionalArg("headers", readHeaderPairs);
  if (!headers) return std::unexpected(headers.error());
  options.headers = std::move(*headers);
  auto timeout = call.readOptionalArg("timeout", json_read::readU64);
  if (!timeout) return std::unexpected(timeout.error());
  options.timeoutMs = *timeout;
  auto proxy = call.readOptionalArg("proxy", json_read::readString);
  if (!proxy) return std::unexpected(proxy.error());
  options.proxy = std::move(*proxy);
  auto target = call.readOptionalArg("target", json_read::readString);
  if (!target) return std::unexpected(target.error());
  options.target = std::move(*target);
  auto downgrades = call.readOptionalArg("allowDowngrades", json_read::readBool);
  if (!downgrades) return std::unexpected(downgrades.error());
  // The arrow goes through the expected to the optional inside it, so an argument that was left
  // out becomes false.
  options.allowDowngrades = downgrades->value_or(false);
  return options;
}

// Names are compared without regard to case, and the whole pair is replaced in its old position:
// `X-A: 1` followed by `x-a: 2` leaves just `x-a: 2`. A list built through this function alone
// therefore holds a name once.
void setHeaderReplacing(std::vector<http::Header>& headers, http::Header header) {
  for (auto& existing : headers) {
    if (ascii::equalsIgnoreCase(existing.first, header.first)) {
      existing = std::move(header);
      return;
    }
  }
  headers.push_back(std::move(header));
}

// An Accept header already in the list wins, in whatever case it is written.
std::vector<http::Header> withDefaultAccept(std::vector<http::Header> headers, std::string_view accept) {
  for (const auto& [name, value] : headers)
    if (ascii::equalsIgnoreCase(name, "Accept")) return headers;
  headers.emplace_back("Accept", std::string(accept));
  return headers;
}

std::expected<url::Url, std::string> templateEndpoint(const url::Url& endpoint, const TemplateValues& values) {
  // The table below holds views, so the encoded version and the kind's name need locals that live
  // as long as it does.
  const std::string version = encodeVersionForUrl(values.currentVersion);
  const std::string kind(installerKindName(values.kind));
  const std::array<std::pair<std::string_view, std::string_view>, 8> replacements{{
      {"%7B%7Bcurrent_version%7D%7D", version},
      {"%7B%7Btarget%7D%7D", values.target},
      {"%7B%7Barch%7D%7D", values.arch},
      {"%7B%7Bbundle_type%7D%7D", kind},
      {"{{current_version}}", version},
      {"{{target}}", values.target},
      {"{{arch}}", values.arch},
      {"{{bundle_type}}", kind},
  }};
  // The serialised address may hold braces percent-encoded or plain, which is why the table lists
  // both spellings of a placeholder.
  std::string text = endpoint.href();
  for (const auto& [placeholder, value] : replacements) replaceAll(text, placeholder, value);
  // Parsed again because the inserted values can make the text invalid; such an address comes back
  // as an error.
  auto parsed = url::parse(text);
  if (!parsed) return std::unexpected(parsed.error().message);
  return std::move(*parsed);
}

std::expected<ClientOptions, std::string> clientOptionsFor(const Config& config, const UpdaterOptions& options,
                                                           const std::optional<url::Url>& proxy,
                                                           std::optional<std::uint64_t> timeoutMs) {
  ClientOptions client;
  client.acceptInvalidCerts = config.dangerousAcceptInvalidCerts;
  client.acceptInvalidHostnames = config.dangerousAcceptInvalidHostnames;
  client.extraCaFile = options.extraCaFile;
  client.timeoutMs = timeoutMs;
  client.stallLimits = options.stallLimits;
  client.cancel = options.cancel;
  // Settings that allow plain-http endpoints allow redirects to them too; otherwise a
  // redirect may not leave https.
  client.allowInsecureRedirects = config.dangerousInsecureTransportProtocol;
  // A proxy given for this check takes the place of the system's, which is then not passed on at
  // all.
  if (proxy) {
    static constexpr std::array<std::string_view, 6> kProxySchemes{"http",    "https",  "socks4",
                                                                   "socks4a", "socks5", "socks5h"};
    // The scheme is checked here, so an unsupported one is reported by name before any request is
    // made.
    if (std::find(kProxySchemes.begin(), kProxySchemes.end(), proxy->scheme()) == kProxySchemes.end())
      return std::unexpected(fmt::format(plugin_text::kUnsupportedProxy, proxy->scheme()));
    client.proxy = proxy;
  } else {
    client.systemProxy = options.systemProxy;
  }
  return client;
}

// A null pointer means there is no update to offer, which happens on a 204 answer or when decide
// selects nothing; problems come back as error text. The context's config must be set, since it is
// dereferenced at once and then shared with the Update.
std::expected<std::shared_ptr<Update>, std::string> checkForUpdate(const CheckContext& context,
                                                                   const CheckOptions& options) {
  const Config& config = *context.config;

  // Preparing, in the order whose first failure the page sees.
  std::vector<http::Header> headers;
  if (options.headers) {
    for (const auto& [name, value] : *options.headers) {
      // Validated before it is stored, so one bad header ends the check before anything is sent.
      if (auto valid = validateHeader(name, value); !valid) return std::unexpected(valid.error());
      setHeaderReplacing(headers, {name, value});
    }
  }
  std::optional<url::Url> proxy;
  if (options.proxy) {
    auto parsed = url::parse(*options.proxy);
    if (!parsed) return std::unexpected(parsed.error().message);
    proxy = std::move(*parsed);
  }
  const VersionRule rule = options.allowDowngrades ? VersionRule::AnyDifference : VersionRule::NewerOnly;
  if (config.endpoints.empty()) return std::unexpected(std::string(plugin_text::kNoEndpoints));
  auto current = semver::Version::parse(context.currentVersion);
  if (!current) return std::unexpected(current.error().message);

  // A target chosen for this check overrides the configured one, both in the endpoint's
  // placeholders and in the platform query below.
  const TemplateValues values{context.currentVersion, options.target.value_or(context.options.target),
                              context.options.arch, context.options.installerKind};
  // Kept apart from `headers`, which goes into the Update later without the Accept added for the
  // manifest.
  const auto requestHeaders = withDefaultAccept(headers, "application/json");

  std::string lastError;
  std::optional<RemoteRelease> release;
  // Declared outside the loop because the Update needs it afterwards. Another parsed body
  // overwrites it and the loop stops at the first readable manifest, so it matches `release` when
  // that is set.
  nlohmann::ordered_json rawJson;
  for (const auto& endpoint : config.endpoints) {
    auto address = templateEndpoint(endpoint, values);
    // A template that yields no valid address ends the check; the endpoints after it are not
    // tried.
    if (!address) return std::unexpected(address.error());
    log::debug(plugin_text::kLogChecking, redactUrl(*address));
    if (proxy) log::debug(plugin_text::kLogProxy, redactUrl(*proxy));

    auto client = clientOptionsFor(config, context.options, proxy, options.timeoutMs);
    if (!client) return std::unexpected(client.error());
    auto answer = fetchManifest(*client, *address, requestHeaders, context.options.maxManifestBytes);
    if (!answer) return std::unexpected(answer.error());

    switch (answer->kind) {
      case EndpointAnswer::Kind::Unreachable:
        log::error(plugin_text::kLogCheckFailed, answer->text);
        lastError = std::move(answer->text);
        continue;
      // Leaves lastError alone. If the first endpoint is unreachable and the second answers 404,
      // the first one's failure is reported; if all answer 404, the general no-release text is
      // used.
      case EndpointAnswer::Kind::Unsuccessful: log::debug(plugin_text::kLogNotSuccessful); continue;
      // A 204 is a full answer, that there is no update, so later endpoints are not asked.
      case EndpointAnswer::Kind::NoContent: log::debug(plugin_text::kLogNoContent); return nullptr;
      case EndpointAnswer::Kind::Body: break;
    }

    // The raw form keeps the members in the order the server wrote them; the reader works on
    // the plain form. Both come from the same text, so they agree.
    nlohmann::json manifest;
    // A body that is not JSON ends the check, whereas JSON that does not describe a release,
    // handled further down, moves on to the next endpoint. One handler covers both parses, as the
    // library's two JSON types share their exception class.
    try {
      rawJson = nlohmann::ordered_json::parse(answer->text);
      manifest = nlohmann::json::parse(answer->text);
    } catch (const nlohmann::json::exception& e) {
      return std::unexpected(fmt::format(plugin_text::kBodyDecoding, e.what()));
    }
    // The replacing handler matters because dump by default throws on invalid UTF-8, and this call
    // stands outside the try block.
    log::debug(plugin_text::kLogResponse, rawJson.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    auto read = readRemoteRelease(manifest);
    if (!read) {
      log::error(plugin_text::kLogBadManifest, read.error().message);
      lastError = std::move(read.error().message);
      continue;
    }
    log::debug(plugin_text::kLogParsed, describeRelease(*read));
    // Drops the failure of an earlier endpoint, now that a later one has given a usable release.
    lastError.clear();
    release = std::move(*read);
    break;
  }

  if (!release) return std::unexpected(lastError.empty() ? std::string(plugin_text::kNoValidRelease) : lastError);

  PlatformQuery query;
  // The option is passed on beside the resolved target, which by itself no longer shows whether
  // the page asked for it.
  query.targetOption = options.target;
  query.target = values.target;
  query.arch = values.arch;
  query.kind = values.kind;
  auto decision = decide(*release, *current, rule, query, [](std::string_view line) { log::debug("{}", line); });
  if (!decision) return std::unexpected(decision.error().message);
  // The decision has two layers: the outer one carries an error, and an empty inner one means that
  // nothing is to be installed.
  if (!*decision) return nullptr;

  auto update = std::make_shared<Update>();
  update->currentVersion = context.currentVersion;
  update->version = release->version.toString();
  update->date = release->pubDate;
  update->notes = release->notes;
  update->downloadUrl = (*decision)->url;
  update->signature = (*decision)->signature;
  update->rawJson = std::move(rawJson);
  update->target = values.target;
  // These are the page's validated headers, moved out because nothing below reads them.
  update->headers = std::move(headers);
  update->proxy = proxy;
  update->config = context.config;
  update->appName = context.appName;
  update->currentArguments = context.currentArguments;
  update->allowDowngrades = options.allowDowngrades;
  return update;
}

// Members appear in the order they are assigned, since ordered_json keeps insertion order. A
// missing date or missing notes become null instead of leaving the member out, but a date that is
// present and cannot be formatted fails the whole call.
std::expected<nlohmann::ordered_json, std::string> updateMetadata(std::uint32_t rid, const Update& update) {
  nlohmann::ordered_json date = nullptr;
  if (update.date) {
    auto text = rfc3339::format(*update.date);
    if (!text) return std::unexpected(std::string(plugin_text::kFailedToFormatDate));
    date = std::move(*text);
  }
  nlohmann::ordered_json metadata;
  metadata["rid"] = rid;
  metadata["currentVersion"] = update.currentVersion;
  metadata["version"] = update.version;
  metadata["date"] = std::move(date);
  metadata["body"] = update.notes ? nlohmann::ordered_json(*update.notes) : nlohmann::ordered_json(nullptr);
  metadata["rawJson"] = update.rawJson;
  return metadata;
}

}  // namespace orvane::updater
