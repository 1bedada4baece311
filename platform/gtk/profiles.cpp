#include "platform/gtk/profiles.hpp"

#include <glib/gstdio.h>

#include <cerrno>

#include "platform/gtk/web_extension/message.hpp"
#include "platform/gtk/web_extension_folder.hpp"

namespace orvane::gtk {
namespace {

std::expected<void, std::string> makePrivateFolder(const std::string& path) {
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0)
    return std::unexpected("could not create the folder " + path + ": " + g_strerror(errno));
  return {};
}

}  // namespace

ProfileContexts::~ProfileContexts() {
  for (auto& [key, profile] : contexts_) {
    g_signal_handlers_disconnect_by_data(profile.context, this);
    if (profile.devCa) g_object_unref(profile.devCa);
    g_object_unref(profile.context);
  }
}

std::expected<ProfileContext*, std::string> ProfileContexts::contextFor(const config::WindowSettings& settings,
                                                                        const shell::Profile& profile) {
  const std::string dataDirectory = settings.dataDirectory.value_or(profile.dataDirectory);
  const std::string key = dataDirectory + '\n' + profile.cacheDirectory + '\n' + (settings.incognito ? "1" : "0") +
                          '\n' + settings.proxyUrl.value_or("") + '\n' + profile.devCaFile;
  if (auto found = contexts_.find(key); found != contexts_.end()) return &found->second;

  const auto candidates = webExtensionFolderCandidates();
  const auto found = findWebExtensionFolder(candidates);
  if (!found) {
    std::string searched;
    for (const auto& folder : candidates) searched += (searched.empty() ? "" : ", ") + folder;
    return std::unexpected(std::string("the web process extension ") + kWebExtensionFile + " was not found in " +
                           searched);
  }
  const std::string extensionFolder = *found;

  ProfileContext created;
  if (!profile.devCaFile.empty()) {
    GError* error = nullptr;
    created.devCa = g_tls_certificate_new_from_file(profile.devCaFile.c_str(), &error);
    if (!created.devCa) {
      std::string text = error ? error->message : "unknown error";
      if (error) g_error_free(error);
      return std::unexpected("could not read the development certificate authority " + profile.devCaFile + ": " + text);
    }
  }

  WebKitWebsiteDataManager* manager = nullptr;
  if (settings.incognito) {
    manager = webkit_website_data_manager_new_ephemeral();
  } else {
    if (dataDirectory.empty() || profile.cacheDirectory.empty()) {
      if (created.devCa) g_object_unref(created.devCa);
      return std::unexpected(std::string("the web view profile needs a data folder and a cache folder"));
    }
    for (const auto* folder : {&dataDirectory, &profile.cacheDirectory}) {
      if (auto made = makePrivateFolder(*folder); !made) {
        if (created.devCa) g_object_unref(created.devCa);
        return std::unexpected(made.error());
      }
    }
    manager = webkit_website_data_manager_new("base-data-directory", dataDirectory.c_str(), "base-cache-directory",
                                              profile.cacheDirectory.c_str(), nullptr);
    // Without a storage file cookies live only as long as the process.
    const std::string cookieFile = dataDirectory + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                 cookieFile.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  if (settings.proxyUrl) {
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(settings.proxyUrl->c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
  }

  created.context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  if (setup_.made) setup_.made(created.context);
  // Page messages reach the host only through the extension, which is what tells the
  // sending document apart; without it the program would have a bridge it cannot judge.
  webkit_web_context_set_web_extensions_directory(created.context, extensionFolder.c_str());
  // Each web process learns, as it starts, which pages carry the bridge: those of the web
  // views open then. A page that comes later to a running process (none does today: every
  // web view gets a process of its own) would simply have no bridge.
  g_signal_connect(created.context, "initialize-web-extensions",
                   G_CALLBACK(+[](WebKitWebContext* context, gpointer data) {
                     webkit_web_context_set_web_extensions_initialization_user_data(
                         context, static_cast<ProfileContexts*>(data)->setup_.extensionData());
                   }),
                   this);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(created.context);
  // A page served over HTTPS may only fetch() a custom scheme that is secure and CORS-enabled.
  // The local origin answers every page with Access-Control-Allow-Origin set to that page's
  // origin, so the terminal page must be able to read it; registered as local, it could not
  // even be requested from there. Who may call the bridge is still decided by the bridge's
  // own origin checks, not by the scheme's registration.
  webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
  webkit_security_manager_register_uri_scheme_as_secure(security, "orvane");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "orvane");
  webkit_web_context_register_uri_scheme(created.context, "ipc", setup_.ipcScheme, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(created.context, "orvane", setup_.localScheme, nullptr, nullptr);

  return &contexts_.emplace(key, created).first->second;
}

}  // namespace orvane::gtk
