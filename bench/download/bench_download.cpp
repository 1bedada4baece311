// One update download as the program performs it, for the download benchmark: the updater
// plug-in checks the given manifest address, then runs its "download" command (streaming,
// progress messages to a headless page, signature check) against the local server.
// Prints one JSON line with the time of the download command, the time of its own checks
// afterwards and the process's peak resident memory, so the driver can compare both with
// curl followed by minisign.
//
// Usage: bench_download --manifest URL --pubkey BASE64 --ca PEM --size BYTES

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "updater/plugin/plugin.hpp"
#include "updater/plugin/testing/fake_app.hpp"
#include "updater/plugin/update.hpp"

namespace {

using namespace orvane;

std::uint64_t peakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // Linux reports KiB
}

std::uint64_t currentResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "bench_download: %s\n", why.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  for (const char* name : {"--manifest", "--pubkey", "--ca", "--size"})
    if (!args.contains(name)) fail(fmt::format("missing {}", name));
  const std::uint64_t expectedSize = std::stoull(args["--size"]);

  auto journal = std::make_shared<updater::testing::Journal>();
  updater::testing::FakeApp app(journal);
  updater::testing::FakePage page;
  app.track(page.context->resources());

  updater::UpdaterOptions options;
  options.extraCaFile = args["--ca"];
  options.installerKind = updater::InstallerKind::Nsis;
  updater::UpdaterPlugin plugin(std::make_shared<updater::testing::RecordingOpener>(journal), options);
  if (auto started = plugin.initialize(app, {{"endpoints", {args["--manifest"]}}, {"pubkey", args["--pubkey"]}});
      !started)
    fail("the plug-in did not start: " + started.error());

  auto checked = page.call(plugin, "check", nlohmann::json::object());
  if (!checked || checked->isError()) fail("check failed: " + (checked ? checked->json : std::string("no answer")));
  const auto metadata = nlohmann::json::parse(checked->json);
  if (!metadata.is_object()) fail("the check found no update");
  const auto rid = metadata.at("rid").get<std::uint32_t>();

  const std::uint64_t before = currentResidentBytes();
  const auto start = std::chrono::steady_clock::now();
  auto downloaded = page.call(plugin, "download", {{"rid", rid}, {"onEvent", "__CHANNEL__:1"}});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (!downloaded || downloaded->isError())
    fail("download failed: " + (downloaded ? downloaded->json : std::string("no answer")));
  const auto bytesRid = nlohmann::json::parse(downloaded->json).get<std::uint32_t>();
  auto bytes = page.context->resources().get<updater::DownloadedBytes>(bytesRid);
  if (!bytes) fail("the downloaded package was not stored");
  if ((*bytes)->bytes.size() != expectedSize)
    fail(fmt::format("downloaded {} bytes, expected {}", (*bytes)->bytes.size(), expectedSize));

  // The package may live in an in-memory file whose pages count as resident only once they
  // are read: read every byte once, so that the peak includes the whole package held.
  std::uint64_t sum = 0;
  for (std::uint8_t byte : (*bytes)->bytes) sum += byte;
  const std::uint64_t peak = peakResidentBytes();
  if (sum == 0 && expectedSize > 0) fail("the package read back as zeros");

  // Counted after the clock stopped: the messages are what a page would have received.
  std::uint64_t progressTotal = 0, progressMessages = 0;
  for (const auto& message : page.channelMessages(1)) {
    if (message.at("event") != "Progress") continue;
    progressTotal += message.at("data").at("chunkLength").get<std::uint64_t>();
    ++progressMessages;
  }
  if (progressTotal != expectedSize)
    fail(fmt::format("progress added up to {}, expected {}", progressTotal, expectedSize));

  // What follows the download command is the benchmark's own checking; the driver takes it
  // off the process's time.
  const double checkingSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() - seconds;
  std::printf("%s\n", nlohmann::json{{"seconds", seconds},
                                     {"checkingSeconds", checkingSeconds},
                                     {"peakResidentBytes", peak},
                                     {"residentBytesBeforeDownload", before},
                                     {"progressMessages", progressMessages},
                                     {"bytes", expectedSize}}
                          .dump()
                          .c_str());
  return 0;
}
