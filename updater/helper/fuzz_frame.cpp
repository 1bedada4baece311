// Feeds arbitrary bytes to the update helper's frame reader, as any local user may: the
// helper reads its standard input as root. The first byte chooses how many bytes each read
// delivers, as a pipe delivers them in pieces of any size; the rest is the input. The limits
// are small so that the package part is reached and ended in both ways.
//
// Besides crashes and sanitizer reports, it stops when a head is taken that breaks the
// frame's bounds, when the head read is not what frameHead would write for it, or when the
// package is taken with other than its announced size or with input left over.

#include "updater/helper/frame.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "updater/helper/testing/memory_input.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane::updater;
  if (size == 0) return 0;
  const std::size_t step = data[0] == 0 ? 65536 : data[0];
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const FrameLimits limits{.maxSignature = 512, .maxPackage = 2048};

  FrameReader reader(testing::memoryInput(input, step), limits);
  auto head = reader.readHead();
  if (!head) {
    if (head.error().empty()) fail("a refused head says nothing");
    if (reader.readPackage([](auto) -> std::expected<void, std::string> { return {}; }))
      fail("a package was read after a refused head");
    return 0;
  }
  if (head->release.empty() || head->release.size() > 64) fail("a release outside its bounds");
  if (head->signature.empty() || head->signature.size() > limits.maxSignature) fail("a signature outside its bounds");
  if (head->packageSize == 0 || head->packageSize > limits.maxPackage) fail("a package size outside its bounds");
  const std::string written = frameHead(head->release, head->signature, head->packageSize);
  if (!input.starts_with(written)) fail("the head read is not the head frameHead writes");

  std::string package;
  auto taken = reader.readPackage([&](std::span<const std::uint8_t> piece) -> std::expected<void, std::string> {
    package.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    return {};
  });
  if (taken) {
    if (package.size() != head->packageSize) fail("a package of another size than announced");
    if (written.size() + package.size() != input.size()) fail("a package taken with input left over");
    if (input.compare(written.size(), std::string::npos, package) != 0) fail("the package is not the input's bytes");
  } else if (package.size() > head->packageSize) {
    fail("more package bytes passed on than announced");
  }
  return 0;
}
