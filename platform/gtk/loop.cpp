/*
 * Queues closures from other threads on GLib's main loop until the loop is declared over. One
 * mutex covers the flag, the counter and the queueing, so sequence numbers follow queue order.
 */
#include "platform/gtk/loop.hpp"

#include <glib.h>

namespace orvane::gtk {

bool LoopState::post(std::function<void()> task, std::uint64_t* sequence) {
  std::lock_guard lock(mutex_);
  if (ended_) return false;
  ++posted_;
  if (sequence) *sequence = posted_;
  // Freed by the source's destroy notify, even if the source is removed without running.
  auto* box = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      box, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  return true;
}

std::uint64_t LoopState::lastPosted() const {
  std::lock_guard lock(mutex_);
  return posted_;
}

void LoopState::end() {
  std::lock_guard lock(mutex_);
  ended_ = true;
}

bool LoopState::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

}  // namespace orvane::gtk
