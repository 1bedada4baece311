#pragma once
// The program's one connection to the desktop's notification service: notifications go out
// through it, and a click on one comes back through it.
//
// The connection is a private one, opened on first use and kept, so that the server's
// signals (ActionInvoked and the others) can reach the program; unlike the process's shared
// session connection it does not end the process when the bus goes away, and it is opened
// again by the next notification after that. Everything it does runs on the main loop (the
// process's default main context): send() only queues there, so no caller ever waits for the
// desktop, and the server's signals are handled there too.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "notification/delivery/desktop_notification.hpp"
#include "platform/dbus-notifier/notification_budget.hpp"
#include "platform/dbus-notifier/notify_request.hpp"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMessage GDBusMessage;
typedef struct _GVariant GVariant;

namespace orvane::platform {

class NotificationService : public std::enable_shared_from_this<NotificationService> {
 public:
  // A click on one of a notification's own actions: its key and the activation token the
  // server sent with it (empty when it sent none). Runs on the main loop.
  using ActionHandler = std::function<void(const std::string& key, const std::string& activationToken)>;
  // A click on any of the program's notifications (the default action). Runs on the main loop.
  using Activation = std::function<void(const std::string& activationToken)>;

  static std::shared_ptr<NotificationService> create(NotificationBudget::Limits limits = {});
  // The one the program's notifications go through. It lives until the process ends.
  static const std::shared_ptr<NotificationService>& shared();

  NotificationService(const NotificationService&) = delete;
  NotificationService& operator=(const NotificationService&) = delete;
  ~NotificationService();

  // Any thread; returns at once. Every failure (no session bus, no server, a refused call)
  // is dropped: a missing desktop service must not disturb the program. So is a
  // notification beyond the budget (NotificationBudget's limits: how many may be on their
  // way at once, how fast they may come), with a line on standard error. `actions` are shown
  // only by servers that show actions; a click on one reaches `onAction`, and only when the
  // signal comes from the server that was given the notification.
  void send(notification::DesktopNotification notification, std::vector<NotificationAction> actions = {},
            ActionHandler onAction = {});

  // What a click on a notification itself does, for every notification sent here.
  void setActivation(Activation activation);

  // How many notifications sent here are still on their way: waiting for the connection or
  // for the server's answer. Any thread.
  std::size_t pending() const { return budget_->pending(); }

 private:
  explicit NotificationService(NotificationBudget::Limits limits);

  // One admitted notification's place in the budget, given back when the job ends, however
  // it ends (answered, refused, or dropped with the connection).
  class PendingSlot {
   public:
    explicit PendingSlot(std::shared_ptr<NotificationBudget> budget) : budget_(std::move(budget)) {}
    PendingSlot(PendingSlot&&) noexcept = default;
    PendingSlot& operator=(PendingSlot&&) noexcept = default;
    ~PendingSlot() {
      if (budget_) budget_->finished();
    }

   private:
    std::shared_ptr<NotificationBudget> budget_;
  };

  struct Job {
    notification::DesktopNotification notification;
    std::vector<NotificationAction> actions;
    ActionHandler onAction;
    PendingSlot slot;
  };

  // A notification the server may still report a click on.
  struct Live {
    std::string server;  // the unique bus name of the server that took it
    std::vector<std::string> keys;
    ActionHandler onAction;
    std::string activationToken;
  };

  void dispatch(Job job);
  void connect();
  void connected(GDBusConnection* connection);
  void closed(GDBusConnection* connection);
  void deliver(Job job);
  void notify(Job job, ServerCapabilities capabilities);
  void remember(std::uint32_t id, std::string server, Job job);
  void signal(const std::string& sender, const std::string& name, GVariant* parameters);

  std::shared_ptr<NotificationBudget> budget_;
  GDBusConnection* connection_ = nullptr;
  unsigned subscription_ = 0;
  unsigned long closedHandler_ = 0;
  bool connecting_ = false;
  std::deque<Job> waiting_;
  std::map<std::uint32_t, Live> live_;
  std::deque<std::uint32_t> liveOrder_;
  std::mutex activationMutex_;
  Activation activation_;

  friend struct NotificationServiceAccess;
};

}  // namespace orvane::platform
