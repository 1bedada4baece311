#pragma once
// Trust in the development certificate authority, settled before a web view's first load.

#include <webkit2/webkit2.h>

#include <functional>
#include <set>
#include <string>

namespace orvane::gtk {

// Loads `url` into `view`. When `authority` is set and the address is HTTPS, a TLS handshake
// with the address's host comes first: a certificate that the authority signed for that
// host is allowed for it in `context` (and `onTrusted` hears the host) before the load
// starts. Any other outcome of the handshake (no server, a certificate nobody vouches for,
// one the system trusts anyway) just lets the load go ahead as it would have. Nothing is
// loaded, and `onTrusted` is not called, once the view has been destroyed.
void loadTrustingDevAuthority(WebKitWebView* view, WebKitWebContext* context, GTlsCertificate* authority,
                              const std::string& url, std::function<void(const std::string& host)> onTrusted);

// For a navigation that failed on `certificate`: whether `authority` signed it for the host
// of `failingUri`. If so, and the host is not in `trustedHosts` yet (a second failure for a
// host already allowed means its certificate changed: a real error), the certificate is
// allowed for the host in `context`, the host is added to `trustedHosts`, and the caller
// should load the address again.
bool allowVouchedCertificate(WebKitWebContext* context, GTlsCertificate* authority, const char* failingUri,
                             GTlsCertificate* certificate, std::set<std::string>& trustedHosts);

}  // namespace orvane::gtk
