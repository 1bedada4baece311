// The release tool's judge: the program's own manifest reader, platform choice and
// signature check, so that the tool cannot publish what the program would refuse.
//
//   orvane-release-check platform KIND
//     Prints, as JSON, the manifest key a copy installed as KIND (deb, rpm, appimage, msi,
//     nsis) asks for first, and the Debian architecture its packages must have.
//   orvane-release-check validate MANIFEST PUBKEY VERSION [KIND FILE URL]...
//     Reads MANIFEST as the program does and checks that its version is VERSION and that a
//     copy installed as each KIND is offered URL, whose signature verifies FILE against
//     PUBKEY (base64 of the minisign public-key file, as the program is built with) with a
//     trusted comment naming the version and URL's file name, and whose bytes the installer
//     of that kind takes. Prints "ok", or the first refusal on standard error with exit
//     status 1.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "updater/decision/decision.hpp"
#include "updater/decision/release_comment.hpp"
#include "updater/install/debian_package.hpp"
#include "updater/install/package_kind.hpp"
#include "updater/verify/minisign.hpp"

namespace {

using namespace orvane;
using namespace orvane::updater;

std::optional<InstallerKind> kindNamed(std::string_view name) {
  for (auto kind :
       {InstallerKind::Deb, InstallerKind::Rpm, InstallerKind::AppImage, InstallerKind::Msi, InstallerKind::Nsis}) {
    if (installerKindName(kind) == name) return kind;
  }
  return std::nullopt;
}

// The platform a copy installed as `kind` updates as: its target, and this program's one
// architecture.
PlatformQuery queryFor(InstallerKind kind) {
  PlatformQuery query;
  query.target = std::string(updateTargetOf(kind));
  query.kind = kind;
  return query;
}

int refuse(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return 1;
}

std::optional<std::string> readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether the installer of `kind` takes these bytes as a package of its own.
std::optional<std::string> packageFault(InstallerKind kind, std::span<const std::uint8_t> bytes) {
  if (kind == InstallerKind::Deb) {
    if (!looksLikeDebianPackage(bytes)) return "it is not a Debian package";
    return std::nullopt;
  }
  if (kind != InstallerKind::Msi && kind != InstallerKind::Nsis) return "the program cannot install this kind";
  auto classified = classifyPackage(bytes);
  if (!classified) return classified.error();
  const auto wanted = kind == InstallerKind::Msi ? PackageKind::WindowsInstaller : PackageKind::NsisInstaller;
  if (*classified != wanted && *classified != PackageKind::ZipArchive)
    return fmt::format("it is not a {} installer", installerKindName(kind));
  return std::nullopt;
}

int platform(std::string_view name) {
  const auto kind = kindNamed(name);
  if (!kind) return refuse(fmt::format("unknown package kind `{}`", name));
  const auto query = queryFor(*kind);
  nlohmann::json out{{"key", candidatePlatformKeys(query).front()},
                     {"target", query.target},
                     {"arch", query.arch},
                     {"debianArchitecture", debianArchitectureOf(query.arch).value_or("")}};
  std::printf("%s\n", out.dump().c_str());
  return 0;
}

int validate(int argc, char** argv) {
  if (argc < 8 || (argc - 5) % 3 != 0)
    return refuse("usage: orvane-release-check validate MANIFEST PUBKEY VERSION [KIND FILE URL]...");
  const auto text = readFile(argv[2]);
  if (!text) return refuse(fmt::format("cannot read {}", argv[2]));
  nlohmann::json manifest;
  try {
    manifest = nlohmann::json::parse(*text);
  } catch (const nlohmann::json::exception& e) {
    return refuse(fmt::format("the manifest is not JSON: {}", e.what()));
  }
  auto release = readRemoteRelease(manifest);
  if (!release) return refuse(fmt::format("the program would refuse the manifest: {}", release.error().message));
  const std::string_view pubkey = argv[3];
  const std::string_view version = argv[4];
  if (release->version.toString() != version)
    return refuse(fmt::format("the manifest's version reads as `{}`, not `{}`", release->version.toString(), version));

  // Any older program is offered the release: the version rule and the platform choice run
  // as in the program's check.
  const auto oldest = *semver::Version::parse("0.0.0");
  for (int i = 5; i < argc; i += 3) {
    const auto kind = kindNamed(argv[i]);
    if (!kind) return refuse(fmt::format("unknown package kind `{}`", argv[i]));
    auto decided = decide(*release, oldest, VersionRule::NewerOnly, queryFor(*kind));
    if (!decided) return refuse(fmt::format("the program would refuse the manifest: {}", decided.error().message));
    if (!*decided) return refuse(fmt::format("the program would not offer version {} as an update", version));
    const auto expected = url::parse(argv[i + 2]);
    if (!expected || expected->href() != (*decided)->url.href())
      return refuse(fmt::format("a copy installed as {} would download {}, not {}", argv[i], (*decided)->url.href(),
                                argv[i + 2]));
    const auto package = readFile(argv[i + 1]);
    if (!package) return refuse(fmt::format("cannot read {}", argv[i + 1]));
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(package->data()), package->size());
    auto prepared = prepareSignature((*decided)->signature, pubkey);
    if (!prepared) return refuse(fmt::format("the program would refuse {}: {}", argv[i + 1], prepared.error()));
    if (auto verified = verifyPrepared(*prepared, bytes); !verified)
      return refuse(fmt::format("the program would refuse {}: {}", argv[i + 1], verified.error()));
    if (auto named = checkReleaseComment(prepared->signature.trustedComment, release->version.toString(),
                                         packageFileName((*decided)->url));
        !named)
      return refuse(fmt::format("the program would refuse {}: {}", argv[i + 1], named.error()));
    if (auto fault = packageFault(*kind, bytes))
      return refuse(fmt::format("the program would refuse {}: {}", argv[i + 1], *fault));
  }
  std::printf("ok\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "platform") return platform(argv[2]);
  if (argc >= 2 && std::string_view(argv[1]) == "validate") return validate(argc, argv);
  return refuse("usage: orvane-release-check platform KIND | validate MANIFEST PUBKEY VERSION [KIND FILE URL]...");
}
