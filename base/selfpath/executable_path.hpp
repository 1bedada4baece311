#pragma once
// The program's own executable path, asked of the operating system once per process. The
// first answer is kept for the life of the process, a failure included: a path that could
// not be found once is not retried, so every caller sees the same result.

#include <expected>
#include <functional>
#include <mutex>
#include <string>

namespace orvane::selfpath {

using ExecutablePathQuery = std::function<std::expected<std::string, std::string>()>;

class ExecutablePath {
 public:
  explicit ExecutablePath(ExecutablePathQuery query);

  // Runs the query on the first call (from whichever thread comes first) and returns its
  // stored result on every call.
  const std::expected<std::string, std::string>& get();

 private:
  ExecutablePathQuery query_;
  std::once_flag once_;
  std::expected<std::string, std::string> result_;
};

// Asks the operating system for the path of the running executable; the error is the
// system's own message.
std::expected<std::string, std::string> queryOwnExecutablePath();

// The process-wide instance backed by queryOwnExecutablePath().
ExecutablePath& processExecutablePath();

}  // namespace orvane::selfpath
