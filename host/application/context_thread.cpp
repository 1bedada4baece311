#include "host/application/context_thread.hpp"

#include <pthread.h>

#include <limits>

namespace orvane::host {

namespace {
struct ThreadStart {
  const std::function<void()>* work;
  const char* name;
};

void* threadMain(void* raw) {
  auto* start = static_cast<ThreadStart*>(raw);
  pthread_setname_np(pthread_self(), start->name);
  (*start->work)();
  return nullptr;
}
}  // namespace

std::expected<void, std::string> runOnThread(const std::function<void()>& work, std::size_t stackSize,
                                             const char* name) {
#ifdef _WIN32
  // winpthreads hands the size to _beginthreadex as an unsigned int: a larger one would be cut
  // to its low bits and the thread started with some other stack.
  if (stackSize > std::numeric_limits<unsigned>::max()) return std::unexpected(kContextThreadFailure);
#endif
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return std::unexpected(kContextThreadFailure);
  ThreadStart start{&work, name};
  pthread_t thread;
  bool created =
      pthread_attr_setstacksize(&attr, stackSize) == 0 && pthread_create(&thread, &attr, threadMain, &start) == 0;
  pthread_attr_destroy(&attr);
  if (!created) return std::unexpected(kContextThreadFailure);
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace orvane::host
