#pragma once
// Downloads of every web view of a web context, the windows that pages opened included:
// saved in the download folder under a name made safe, first as a partial file, never over an
// existing file, shown while they run in the download bar of the window whose page started
// them (download_bar.hpp), and told to the user with a desktop notification when they end.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/dbus-notifier/notification_service.hpp"

namespace orvane::gtk {

class Downloads {
 public:
  explicit Downloads(std::shared_ptr<platform::NotificationService> notifications);

  // The application id the notifications are shown under (the desktop entry's name).
  void setApplicationId(std::string applicationId);
  // Handles every download that `context` starts from now on. Main thread.
  void watch(WebKitWebContext* context);
  // Lets `view`'s pages start downloads, as DownloadRule allows: the engine's navigation
  // decisions in `view` are kept for that. A download of a view not given here is refused.
  static void allowDownloadsFrom(WebKitWebView* view);

  // The names of the downloads running now, in every window. Main thread.
  std::vector<std::string> running() const;
  // Stops every running download as one that failed for `why`: its partial file goes and a
  // notification tells it. `done` runs on the main loop once none runs any more (at once
  // when none ran).
  void stopAll(const std::string& why, std::function<void()> done);

  // What every download's handlers share; it lives as long as the last of them.
  struct Setup {
    std::shared_ptr<platform::NotificationService> notifications;
    std::string applicationId;
    // Admitted and not yet finished; each holds its record.
    std::set<WebKitDownload*> running;
    std::function<void()> whenNoneRunning;
  };

 private:
  std::shared_ptr<Setup> setup_;
};

}  // namespace orvane::gtk
