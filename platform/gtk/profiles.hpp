#pragma once
// The web contexts of the windows, one per profile: its folders (or none, for a window that
// keeps nothing), proxy and development authority. Two contexts must never share one folder.

#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <map>
#include <string>

#include "config/config.hpp"
#include "host/shell/shell.hpp"

namespace orvane::gtk {

struct ProfileContext {
  WebKitWebContext* context = nullptr;
  // The development certificate authority the profile's views trust besides the system's,
  // or none (dev_trust.hpp).
  GTlsCertificate* devCa = nullptr;
};

class ProfileContexts {
 public:
  // What every context is given as it is made. Main thread.
  struct Setup {
    // The handlers of the program's schemes, "ipc" and the local origin's.
    WebKitURISchemeRequestCallback ipcScheme = nullptr;
    WebKitURISchemeRequestCallback localScheme = nullptr;
    // The web process extension's initialisation data for a web process that starts now.
    std::function<GVariant*()> extensionData;
    // Called with each new context (downloads are watched there).
    std::function<void(WebKitWebContext*)> made;
  };

  explicit ProfileContexts(Setup setup) : setup_(std::move(setup)) {}
  ~ProfileContexts();
  ProfileContexts(const ProfileContexts&) = delete;
  ProfileContexts& operator=(const ProfileContexts&) = delete;

  // The context for a window with `settings` in `profile`, made at the first such window and
  // kept until this object goes.
  std::expected<ProfileContext*, std::string> contextFor(const config::WindowSettings& settings,
                                                         const shell::Profile& profile);

 private:
  Setup setup_;
  std::map<std::string, ProfileContext> contexts_;
};

}  // namespace orvane::gtk
