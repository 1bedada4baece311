#pragma once
// Runs a script with node for the tests that prove generated script text means what it
// should. Where node was not found at configure time a test ends through
// ORVANE_MISSING_INPUT(kNodeMissing): a failure under CI, a skip elsewhere.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/missing_input.hpp"

namespace orvane::test_support {

inline constexpr const char* kNodeMissing = "node (Debian package nodejs), which runs the generated scripts";

inline std::optional<std::string> runNode(const std::string& script, const std::string& arguments = "") {
#ifdef ORVANE_NODE
  const auto path = std::filesystem::temp_directory_path() /
                    ("orvane-node-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()) + ".js");
  {
    std::ofstream out(path, std::ios::binary);
    out << script;
  }
  const std::string command = std::string(ORVANE_NODE) + " " + path.string() + " " + arguments + " 2>&1";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = ::pclose(pipe);
    std::filesystem::remove(path);
    if (status != 0) return "node failed: " + output;
    return output;
  }
  std::filesystem::remove(path);
  return std::nullopt;
#else
  (void)script;
  (void)arguments;
  return std::nullopt;
#endif
}

}  // namespace orvane::test_support
