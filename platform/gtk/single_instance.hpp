#pragma once
// One running copy of the program per person: the first start owns the application id on
// the session bus, and a later start asks it to bring its window forward and ends.

#include <functional>
#include <string>

typedef struct _GApplication GApplication;

namespace orvane::gtk {

class SingleInstance {
 public:
  enum class Claim {
    First,           // this process owns the id now
    AlreadyRunning,  // another owns it and has been asked to show its window
    Unchecked,       // no session bus: the program runs without knowing of others
  };

  // A later start asks to be shown; `activationToken` is the startup or activation id the
  // desktop gave that start (the time of the user's click), or empty.
  using Activate = std::function<void(const std::string& activationToken)>;

  SingleInstance() = default;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance();

  // Main thread, after GTK has been started. `ownActivationToken` is the id this start was
  // given (passed on when another copy runs); `onActivate` runs on the main loop each time a
  // later start asks this copy to show itself.
  Claim claim(const std::string& applicationId, const std::string& ownActivationToken, Activate onActivate);

  // Gives the id up, waiting for the bus to confirm it. Main thread.
  void release();

  // For the application object's hooks.
  const std::string& ownActivationToken() const { return ownToken_; }
  void receivedActivationToken(std::string token) { received_ = std::move(token); }
  void activated();

 private:
  GApplication* application_ = nullptr;
  bool owner_ = false;
  std::string ownToken_;
  std::string received_;
  Activate onActivate_;
};

}  // namespace orvane::gtk
