// The GTK 3 + WebKitGTK implementation of the host's window system.

#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>

#include "host/shell/shell.hpp"
#include "platform/dbus-notifier/notification_service.hpp"
#include "platform/gtk/loop.hpp"
#include "platform/gtk/single_instance.hpp"
#include "platform/gtk/web_view.hpp"

namespace orvane::gtk {
namespace {

class GtkShell final : public shell::Shell {
 public:
  GtkShell() : loop_(std::make_shared<LoopState>()), windows_(loop_) {
    windows_.onLastWindowClosed = [this] { quit(0); };
  }

  ~GtkShell() override {
    if (activates_) platform::NotificationService::shared()->setActivation({});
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
    windows_.setApplicationId(applicationId);
    if (!displayName.empty()) g_set_application_name(displayName.c_str());
  }

  std::expected<void, std::string> start() override {
    if (started_) return {};
    // GDK takes the startup id out of the environment when it starts; a later start passes
    // it on to the copy that runs.
    std::string activationToken;
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
      if (const char* value = std::getenv(name); value && *value && activationToken.empty()) activationToken = value;
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* display = std::getenv("DISPLAY");
      return std::unexpected(std::string("cannot open the display") + (display ? std::string(" ") + display : ""));
    }
    // Set once GDK is up, which otherwise derives the class from the program name with its
    // first letter capitalised.
    if (!programClass_.empty()) {
      gdk_set_program_class(programClass_.c_str());
      if (!claimInstance(activationToken)) return {};
    }
    started_ = true;
    return {};
  }

  bool foundRunningInstance() const override { return runningElsewhere_; }

  int run(std::function<void()> onReady) override {
    if (!started_) return 1;
    if (onReady) loop_->post(std::move(onReady));
    gtk_main();
    // Before anything can start a successor (a restart), and before a request to end can
    // fail because the loop has ended, which relaunches at once.
    instance_.release();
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
  // One copy per person: false when another copy runs and has been asked to show itself.
  // A start from another program, and a click on one of the program's notifications, bring
  // the window forward.
  bool claimInstance(const std::string& activationToken) {
    auto self = std::weak_ptr<GtkShell*>(self_);
    auto present = [self](const std::string& token) {
      if (auto shell = self.lock()) (*shell)->windows_.present(token);
    };
    auto claim = instance_.claim(programClass_, activationToken, present);
    if (claim == SingleInstance::Claim::AlreadyRunning) {
      runningElsewhere_ = true;
      return false;
    }
    activates_ = true;
    platform::NotificationService::shared()->setActivation(present);
    return true;
  }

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
  SingleInstance instance_;
  std::string programClass_;
  bool runningElsewhere_ = false;
  bool activates_ = false;
  bool started_ = false;
  bool quitting_ = false;
  std::atomic<int> exitCode_{0};
};

}  // namespace
}  // namespace orvane::gtk

namespace orvane::shell {

std::unique_ptr<Shell> createPlatformShell() { return std::make_unique<gtk::GtkShell>(); }

}  // namespace orvane::shell
