// Opens the main window on the configured terminal address with the GTK backend alone.
// It stands in for the application's start-up code while developing the backend, and
// gives the end-to-end tests a program to drive.

#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "src/shell/shell.hpp"

namespace {

constexpr std::uint8_t kWindowIcon[] = {
#include "window_icon.inc"
};

orvane::config::WindowSettings mainWindow() {
  orvane::config::WindowSettings settings;
  settings.label = "main";
  settings.url = {orvane::config::WebViewAddress::Kind::External, ORVANE_DEMO_TERMINAL_URL};
  settings.title = "Orvane Terminal";
  settings.center = true;
  settings.width = 1440;
  settings.height = 900;
  settings.minWidth = 1180;
  settings.minHeight = 760;
  return settings;
}

std::string json(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      // The cast below matters where char is signed: a UTF-8 byte would be negative there and pass
      // for a control character.
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // Six characters and the terminating zero fit.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

int main() {
  auto shell = orvane::shell::createPlatformShell();
  // The shell has to start before it can run; on failure the program ends here, with the same code
  // that a failed window asks for below.
  if (auto started = shell->start(); !started) {
    std::fprintf(stderr, "gtk_shell_demo: %s\n", started.error().c_str());
    return 101;
  }

  // Names this program's own directories under the user's data and cache directories.
  const std::string identifier = "com.veltrax.orvane-terminal";
  orvane::shell::Profile profile{std::string(g_get_user_data_dir()) + "/" + identifier,
                                 std::string(g_get_user_cache_dir()) + "/" + identifier, ORVANE_DEMO_DEV_CA_FILE};

  orvane::shell::WebViewHooks hooks;
  // Neither writable nor configurable, so a page's scripts can read the flag but not change,
  // redefine or delete it.
  hooks.initScripts.push_back(
      "Object.defineProperty(window, '__ORVANE_HOSTED__', {value: true, writable: false, configurable: false});");
  // Echoes what arrived so a page can see the transport working end to end.
  hooks.onIpcRequest = [](const auto&, orvane::http::Request request, auto respond) {
    std::string body(request.body.begin(), request.body.end());
    // A request without an Origin header is answered as "null", both in the body and in the header
    // below.
    std::string origin(request.headers.get("Origin").value_or("null"));
    auto response = orvane::http::Response::text(
        200, "application/json",
        "{\"method\":" + json(request.method) + ",\"origin\":" + json(origin) + ",\"body\":" + json(body) + "}");
    // Naming the caller's own origin lets a page read the answer although it comes from another
    // origin.
    response.headers.add("Access-Control-Allow-Origin", origin);
    respond(std::move(response));
  };
  hooks.onMessage = [](const auto&, std::string documentUrl, std::string message) {
    std::printf("message from %s: %s\n", documentUrl.c_str(), message.c_str());
    // Output to a pipe is buffered in blocks; flushing lets a program reading it see each message
    // as it comes.
    std::fflush(stdout);
  };
  hooks.onLocalRequest = [](const std::string& uri, const std::string& origin) {
    auto response = orvane::http::Response::text(
        200, "text/html", "<!doctype html><title>Orvane Terminal</title><main>Local content: " + uri + "</main>");
    response.headers.add("Access-Control-Allow-Origin", origin);
    return response;
  };

  // The window is created from inside run(), so a failure there cannot simply return from main: it
  // asks the shell to exit. The callback holds references to `profile` and `hooks`, which
  // therefore have to outlive the run.
  const int code = shell->run([&] {
    const orvane::shell::WindowIcon icon{kWindowIcon, 32, 32};
    if (auto created = shell->createWindow(mainWindow(), profile, icon, hooks); !created) {
      std::fprintf(stderr, "gtk_shell_demo: Failed to setup app: %s\n", created.error().c_str());
      shell->requestExit(101);
    }
  });
  return code;
}
