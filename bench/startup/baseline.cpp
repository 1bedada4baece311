// The reference point for start-up time: one window holding one web view with a persistent
// profile, trusting an extra development authority the same way the terminal program does
// (with the program's own code for it), and loading one address. It has none of the
// program's own work (context, plug-ins, injected scripts, custom schemes), so the gap
// between the two is what that work costs.
//
// Usage: startup_baseline URL CA_PEM
// The profile goes to $XDG_DATA_HOME and $XDG_CACHE_HOME, which the driver points at a
// fresh temporary folder for a cold start, or at the folder of an earlier start for a warm one.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <set>
#include <string>

#include "platform/gtk/dev_trust.hpp"

namespace {

struct Baseline {
  WebKitWebContext* context = nullptr;
  GTlsCertificate* authority = nullptr;
  std::set<std::string> trustedHosts;
};

// A certificate the development authority signed for the host is accepted once for that
// host and the address is loaded again; every other certificate problem keeps failing.
gboolean onTlsErrors(WebKitWebView* view, char* failingUri, GTlsCertificate* certificate, GTlsCertificateFlags,
                     gpointer data) {
  auto* baseline = static_cast<Baseline*>(data);
  if (!orvane::gtk::allowVouchedCertificate(baseline->context, baseline->authority, failingUri, certificate,
                                            baseline->trustedHosts))
    return FALSE;
  webkit_web_view_load_uri(view, failingUri);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s URL CA_PEM\n", argv[0]);
    return 2;
  }
  const char* url = argv[1];

  Baseline baseline;
  GError* error = nullptr;
  baseline.authority = g_tls_certificate_new_from_file(argv[2], &error);
  if (!baseline.authority) {
    std::fprintf(stderr, "could not read %s: %s\n", argv[2], error ? error->message : "unknown error");
    return 1;
  }

  // The same persistent profile as the program keeps: data and cache folders of its own,
  // and a cookie file, without which cookies would die with the process.
  const std::string data = std::string(g_get_user_data_dir()) + "/orvane-startup-baseline";
  const std::string cache = std::string(g_get_user_cache_dir()) + "/orvane-startup-baseline";
  g_mkdir_with_parents(data.c_str(), 0700);
  g_mkdir_with_parents(cache.c_str(), 0700);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                               (data + "/cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  baseline.context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", baseline.context, nullptr));
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(onTlsErrors), &baseline);

  // The program's window size, so both draw the same area.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Start-up baseline");
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);

  // The program settles its trust in the development authority before its first load, since
  // a start page from the disk cache opens no connection whose failure could ask for it; the
  // baseline does the same, so that it can be timed on a warm start at all.
  orvane::gtk::loadTrustingDevAuthority(view, baseline.context, baseline.authority, url,
                                        [&baseline](const std::string& host) { baseline.trustedHosts.insert(host); });
  gtk_main();

  g_object_unref(baseline.context);
  g_object_unref(baseline.authority);
  return 0;
}
