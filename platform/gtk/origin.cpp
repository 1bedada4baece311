/*
 * Turns addresses into origins and builds the other address rules on the result. Popup titles and
 * the clipboard check both go through originOf, so they agree on what counts as a site, while
 * localRequestUri works on the text alone.
 */
#include "platform/gtk/origin.hpp"

#include <glib.h>
#include <webkit2/webkit2.h>

namespace orvane::gtk {

std::string originOf(std::string_view uri) {
  // WebKit's own origin type is used so that this comparison normalises scheme, host and
  // default port exactly as the web view does when it enforces the same-origin rule.
  const std::string text(uri);
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(text.c_str());
  if (!origin) return "null";
  std::string result = "null";
  const char* protocol = webkit_security_origin_get_protocol(origin);
  const char* host = webkit_security_origin_get_host(origin);
  if (protocol && *protocol && host && *host) {
    result = std::string(protocol) + "://" + host;
    if (const guint16 port = webkit_security_origin_get_port(origin); port != 0) result += ":" + std::to_string(port);
  }
  webkit_security_origin_unref(origin);
  return result;
}

std::string popupTitle(std::string_view uri, std::string_view pageTitle) {
  std::string site = originOf(uri);
  if (site == "null") {
    // For "data:text/html" the colon is at 4, and the five characters kept are "data:". Without a
    // colon the site stays empty.
    const auto colon = uri.find(':');
    site = colon == std::string_view::npos ? std::string() : std::string(uri.substr(0, colon + 1));
  }
  if (pageTitle.empty()) return site;
  if (site.empty()) return std::string(pageTitle);
  return site + " - " + std::string(pageTitle);
}

bool mayReadClipboard(std::string_view documentUri, std::string_view startUrl) {
  const std::string document = originOf(documentUri);
  // Must come before the comparison: a start address without an origin also gives "null", and the
  // two would match.
  if (document == "null") return false;
  return document == kLocalOrigin || document == originOf(startUrl);
}

std::string localRequestUri(std::string_view uri) {
  const auto schemeEnd = uri.find("://");
  if (schemeEnd == std::string_view::npos) return std::string(kLocalOrigin) + "/";
  const std::string_view rest = uri.substr(schemeEnd + 3);
  const auto pathStart = rest.find_first_of("/?#");
  std::string result(kLocalOrigin);
  if (pathStart == std::string_view::npos) return result + "/";
  if (rest[pathStart] != '/') result += '/';
  result += rest.substr(pathStart);
  return result;
}

}  // namespace orvane::gtk
