// The GTK 3 + WebKitGTK implementation of the host's window system.

#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>

#include "host/shell/shell.hpp"
#include "platform/gtk/loop.hpp"
#include "platform/gtk/web_view.hpp"

namespace orvane::gtk {
namespace {

class GtkShell final : public shell::Shell {
 public:
  GtkShell() : loop_(std::make_shared<LoopState>()), windows_(loop_) {
    windows_.onLastWindowClosed = [this] { quit(0); };
  }

  ~GtkShell() override {
    self_.reset();
    loop_->end();
    if (started_) windows_.destroyAll();
  }

  void setApplicationIdentity(const std::string& applicationId, const std::string& displayName) override {
    // GDK names every toplevel's WM_CLASS (and the Wayland app id) after these when the
    // window is made, so docks match the windows to the desktop entry of the same name.
    if (started_ || applicationId.empty()) return;
    g_set_prgname(applicationId.c_str());
    programClass_ = applicationId;
    if (!displayName.empty()) g_set_application_name(displayName.c_str());
  }

  std::expected<void, std::string> start() override {
    if (started_) return {};
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* display = std::getenv("DISPLAY");
      return std::unexpected(std::string("cannot open the display") + (display ? std::string(" ") + display : ""));
    }
    // Set once GDK is up, which otherwise derives the class from the program name with its
    // first letter capitalised.
    if (!programClass_.empty()) gdk_set_program_class(programClass_.c_str());
    started_ = true;
    return {};
  }

  int run(std::function<void()> onReady) override {
    if (!started_) return 1;
    if (onReady) loop_->post(std::move(onReady));
    gtk_main();
    loop_->end();
    // Windows still open when an exit was requested go now, while their hooks' owners
    // are certainly alive.
    windows_.destroyAll();
    return exitCode_.load();
  }

  std::expected<void, std::string> createWindow(const config::WindowSettings& settings, const shell::Profile& profile,
                                                const shell::WindowIcon& icon,
                                                const shell::WebViewHooks& hooks) override {
    if (!started_) return std::unexpected(std::string("the window system has not been started"));
    return windows_.create(settings, profile, icon, hooks);
  }

  bool post(std::function<void()> task) override { return loop_->post(std::move(task)); }

  bool requestExit(int code) override {
    // The task may still be queued when the shell goes; it then finds no shell to stop.
    return loop_->post([self = std::weak_ptr<GtkShell*>(self_), code] {
      if (auto shell = self.lock()) (*shell)->quit(code);
    });
  }

 private:
  // The first request decides the code; closing the last window afterwards does not
  // overwrite it.
  void quit(int code) {
    if (quitting_) return;
    quitting_ = true;
    exitCode_ = code;
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  // What tasks posted to the loop hold instead of `this`; reset first when the shell goes.
  std::shared_ptr<GtkShell*> self_ = std::make_shared<GtkShell*>(this);
  std::shared_ptr<LoopState> loop_;
  WindowRegistry windows_;
  std::string programClass_;
  bool started_ = false;
  bool quitting_ = false;
  std::atomic<int> exitCode_{0};
};

}  // namespace
}  // namespace orvane::gtk

namespace orvane::shell {

std::unique_ptr<Shell> createPlatformShell() { return std::make_unique<gtk::GtkShell>(); }

}  // namespace orvane::shell
