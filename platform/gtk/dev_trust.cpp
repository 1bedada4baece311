#include "platform/gtk/dev_trust.hpp"

#include <gio/gio.h>

#include <utility>

namespace orvane::gtk {
namespace {

// Why the handshake comes before the load: the web view only reports a certificate it does
// not trust for a top-level navigation ("load-failed-with-tls-errors"), which is where the
// development authority is consulted and the host's certificate allowed. A start page that
// the disk cache may hand out without asking the server (an old Last-Modified and no
// Cache-Control) opens no connection at all on every start after the first, so nothing
// fails, nothing is allowed, and the page's own requests (fetch, images) then fail
// certificate checks without a word: the page looks loaded and its script never gets an
// answer from its server. The allowance lives only as long as the web context, so it has to
// be settled afresh by each process, before the page can ask for anything.
struct Probe {
  WebKitWebView* view = nullptr;  // not owned; `viewGone` says when it is no more
  WebKitWebContext* context = nullptr;
  GTlsCertificate* authority = nullptr;
  GCancellable* cancellable = nullptr;
  GTlsCertificate* vouched = nullptr;
  std::string url;
  std::string host;
  guint16 port = 443;
  gulong destroyHandler = 0;
  bool viewGone = false;
  std::function<void(const std::string&)> onTrusted;

  ~Probe() {
    if (vouched) g_object_unref(vouched);
    g_object_unref(cancellable);
    g_object_unref(authority);
    g_object_unref(context);
  }
};

// The same test as for a failed navigation: the certificate chains to the development
// authority and names the host it was presented for.
gboolean onAcceptCertificate(GTlsConnection*, GTlsCertificate* peer, GTlsCertificateFlags, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  GSocketConnectable* identity = g_network_address_new(probe->host.c_str(), probe->port);
  const bool vouched = g_tls_certificate_verify(peer, identity, probe->authority) == 0;
  g_object_unref(identity);
  if (!vouched) return FALSE;
  if (probe->vouched) g_object_unref(probe->vouched);
  probe->vouched = G_TLS_CERTIFICATE(g_object_ref(peer));
  return TRUE;
}

void onClientEvent(GSocketClient*, GSocketClientEvent event, GSocketConnectable*, GIOStream* connection,
                   gpointer data) {
  if (event == G_SOCKET_CLIENT_TLS_HANDSHAKING)
    g_signal_connect(connection, "accept-certificate", G_CALLBACK(onAcceptCertificate), data);
}

void onViewDestroyed(GtkWidget*, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  probe->viewGone = true;
  g_signal_handler_disconnect(probe->view, probe->destroyHandler);
  probe->destroyHandler = 0;
  g_cancellable_cancel(probe->cancellable);
}

void onConnected(GObject* source, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  GSocketConnection* connection = g_socket_client_connect_to_uri_finish(G_SOCKET_CLIENT(source), result, nullptr);
  const bool handshaken = connection != nullptr;
  if (connection) {
    g_io_stream_close_async(G_IO_STREAM(connection), G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
    g_object_unref(connection);
  }
  g_object_unref(source);
  if (!probe->viewGone) {
    g_signal_handler_disconnect(probe->view, probe->destroyHandler);
    if (handshaken && probe->vouched) {
      webkit_web_context_allow_tls_certificate_for_host(probe->context, probe->vouched, probe->host.c_str());
      if (probe->onTrusted) probe->onTrusted(probe->host);
    }
    webkit_web_view_load_uri(probe->view, probe->url.c_str());
  }
  delete probe;
}

}  // namespace

bool allowVouchedCertificate(WebKitWebContext* context, GTlsCertificate* authority, const char* failingUri,
                             GTlsCertificate* certificate, std::set<std::string>& trustedHosts) {
  if (!authority || !certificate || !failingUri) return false;
  GUri* uri = g_uri_parse(failingUri, G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  const std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  const int port = g_uri_get_port(uri);
  g_uri_unref(uri);
  if (host.empty() || trustedHosts.contains(host)) return false;

  // The certificate must chain to the development authority and name the host it was
  // presented for; everything else keeps failing as the web view decided.
  GSocketConnectable* identity = g_network_address_new(host.c_str(), static_cast<guint16>(port > 0 ? port : 443));
  const GTlsCertificateFlags problems = g_tls_certificate_verify(certificate, identity, authority);
  g_object_unref(identity);
  if (problems != 0) return false;

  webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
  trustedHosts.insert(host);
  return true;
}

void loadTrustingDevAuthority(WebKitWebView* view, WebKitWebContext* context, GTlsCertificate* authority,
                              const std::string& url, std::function<void(const std::string& host)> onTrusted) {
  GUri* uri = authority ? g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr) : nullptr;
  const bool https = uri && g_uri_get_host(uri) && g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") == 0;
  if (!https) {
    if (uri) g_uri_unref(uri);
    webkit_web_view_load_uri(view, url.c_str());
    return;
  }

  auto* probe = new Probe;
  probe->view = view;
  probe->context = WEBKIT_WEB_CONTEXT(g_object_ref(context));
  probe->authority = G_TLS_CERTIFICATE(g_object_ref(authority));
  probe->cancellable = g_cancellable_new();
  probe->url = url;
  probe->host = g_uri_get_host(uri);
  probe->port = static_cast<guint16>(g_uri_get_port(uri) > 0 ? g_uri_get_port(uri) : 443);
  probe->onTrusted = std::move(onTrusted);
  g_uri_unref(uri);
  probe->destroyHandler = g_signal_connect(view, "destroy", G_CALLBACK(onViewDestroyed), probe);

  GSocketClient* client = g_socket_client_new();
  g_socket_client_set_tls(client, TRUE);
  // A server that accepts the connection and then says nothing must not hold the page back
  // for long; the load then goes ahead and fails or succeeds on its own.
  g_socket_client_set_timeout(client, 10);
  g_signal_connect(client, "event", G_CALLBACK(onClientEvent), probe);
  g_socket_client_connect_to_uri_async(client, url.c_str(), 443, probe->cancellable, onConnected, probe);
}

}  // namespace orvane::gtk
