#include "bridge/access/origin.hpp"

namespace orvane::bridge::access {

CallerOrigin CallerOrigin::remote(std::string pageUrl) {
  auto parsed = url::parse(pageUrl);
  if (!parsed) return CallerOrigin(Kind::Remote, std::move(pageUrl), std::nullopt);
  return CallerOrigin(Kind::Remote, std::move(pageUrl), std::move(*parsed));
}

std::expected<AddressForm, std::string> addressFormFor(std::string_view osName) {
  if (osName == "linux") return AddressForm::Linux;
  if (osName == "windows") return AddressForm::Windows;
  return std::unexpected("unknown operating-system name for host-served addresses: " + std::string(osName));
}

namespace {

url::Url localContentAddress(const OriginSettings& settings) {
  const std::string text = settings.form == AddressForm::Linux
                               ? std::string(kLocalContentProtocol) + "://localhost/"
                               : std::string(settings.useHttpsScheme ? "https" : "http") + "://" +
                                     std::string(kLocalContentProtocol) + ".localhost/";
  // Built from fixed parts that always parse.
  return *url::parse(text);
}

}  // namespace

OriginClassifier::OriginClassifier(OriginSettings settings)
    : settings_(settings),
      baseAddress_(localContentAddress(settings)),
      protocols_{kLocalContentProtocol, kIpcProtocol} {}

std::string_view OriginClassifier::servedScheme(std::string_view pageScheme) const {
  return pageScheme == "https" ? "https" : "http";
}

// Whether the page sits at the address the host serves `protocol` at: same scheme and host,
// whatever the port and path.
bool OriginClassifier::isServedAddress(const url::Url& page, std::string_view protocol) const {
  if (settings_.form == AddressForm::Linux) {
    // The web view hands these schemes to the host itself; an http(s) page on a ".localhost"
    // name would instead come from whatever listens on the loopback interface, so only the
    // protocol's own scheme counts here.
    return page.scheme() == protocol && page.hostKind() == url::HostKind::Opaque &&
           page.hostRecord().name == "localhost";
  }
  if (page.scheme() != servedScheme(page.scheme()) || page.hostKind() != url::HostKind::Domain) return false;
  // Read from the host record rather than serialised, since this runs for every page call.
  const std::string& host = page.hostRecord().name;
  constexpr std::string_view kSuffix = ".localhost";
  return host.size() == protocol.size() + kSuffix.size() && host.starts_with(protocol) && host.ends_with(kSuffix);
}

CallerOrigin OriginClassifier::classify(std::string_view pageUrl) const {
  auto parsed = url::parse(pageUrl);
  if (!parsed) return CallerOrigin::remote(std::string(pageUrl));
  const url::Url& page = *parsed;

  // The local-content address itself.
  if (isServedAddress(page, kLocalContentProtocol)) return CallerOrigin::local();

  // Addresses relative to the application's base address. The front end of this program is a
  // local folder, so the base address is the local-content address, compared with its port.
  if (page.scheme() == baseAddress_.scheme() && page.hostRecord() == baseAddress_.hostRecord() &&
      page.portNumber() == baseAddress_.portNumber())
    return CallerOrigin::local();

  // Any other protocol the host registers, such as the bridge's own.
  for (std::string_view protocol : protocols_)
    if (isServedAddress(page, protocol)) return CallerOrigin::local();

  return CallerOrigin::remote(std::string(pageUrl), std::move(*parsed));
}

}  // namespace orvane::bridge::access
