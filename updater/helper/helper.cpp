#include "updater/helper/helper.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "base/ascii/ascii.hpp"
#include "updater/helper/messages.hpp"
#include "updater/helper/version_rule.hpp"
#include "updater/install/installer_folder.hpp"
#include "updater/install/messages.hpp"
#include "updater/install/unique_fd.hpp"
#include "updater/verify/minisign.hpp"

namespace orvane::updater {

namespace {

using install_detail::systemMessage;
using install_detail::UniqueFd;

constexpr std::string_view kPackageFile = "update.deb";

std::optional<std::string> field(const std::vector<std::pair<std::string, std::string>>& fields,
                                 std::string_view name) {
  for (const auto& [key, value] : fields) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// The work folder as it must be: a real folder of the helper's own user that nobody else
// may write to, so no one but that user can add, swap or change what is inside.
std::expected<void, std::string> checkWorkFolder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
    return std::unexpected(fmt::format(helper_text::kUnsafeFolder, folder.string(), systemMessage(errno)));
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0)
    return std::unexpected(fmt::format(helper_text::kUnsafeFolder, folder.string(), systemMessage(errno)));
  std::string_view fault;
  if (!S_ISDIR(info.st_mode)) {
    fault = helper_text::kFolderNotFolder;
  } else if (info.st_uid != ::geteuid()) {
    fault = helper_text::kFolderNotOwned;
  } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    fault = helper_text::kFolderWritable;
  }
  if (!fault.empty()) return std::unexpected(fmt::format(helper_text::kUnsafeFolder, folder.string(), fault));
  return {};
}

// The run's own folder and the package in it; both go when the run ends, whatever happened.
class PackageCopy {
 public:
  static std::expected<PackageCopy, std::string> create(const std::filesystem::path& workFolder) {
    if (auto safe = checkWorkFolder(workFolder); !safe) return std::unexpected(safe.error());
    // Readable by all (the package manager reads local files as an unprivileged user
    // when it can), writable by the helper's user alone.
    auto folder = createFreshFolder(workFolder, "update-", 0755);
    if (!folder) return std::unexpected(fmt::format(helper_text::kCopyFailed, folder.error()));
    PackageCopy copy(workFolder, std::move(*folder));
    copy.file_ = UniqueFd(::openat(copy.folder_.fd.get(), std::string(kPackageFile).c_str(),
                                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!copy.file_ || ::fchmod(copy.file_.get(), 0644) != 0)
      return std::unexpected(fmt::format(helper_text::kCopyFailed, systemMessage(errno)));
    return copy;
  }

  PackageCopy(PackageCopy&&) = default;
  PackageCopy& operator=(PackageCopy&&) = delete;
  ~PackageCopy() {
    if (!folder_.fd) return;
    ::unlinkat(folder_.fd.get(), std::string(kPackageFile).c_str(), 0);
    ::rmdir(folder_.path.c_str());
    // Left when another run is using it.
    ::rmdir(workFolder_.c_str());
  }

  int fd() const { return file_.get(); }
  std::string path() const { return (folder_.path / kPackageFile).string(); }

 private:
  PackageCopy(std::filesystem::path workFolder, UpdaterFolder folder)
      : workFolder_(std::move(workFolder)), folder_(std::move(folder)) {}

  std::filesystem::path workFolder_;
  UpdaterFolder folder_;
  UniqueFd file_;
};

// The signature, checked over the very bytes the helper writes to its copy. Nobody else can
// change the copy, so these are the bytes the package manager will read. The prehashed form
// (the one releases are signed with) is hashed while the bytes are written; the legacy form
// signs the bytes themselves and is checked over the whole copy once it is written.
class CopyVerifier {
 public:
  explicit CopyVerifier(PreparedSignature prepared)
      : prepared_(prepared), streaming_(PrehashVerifier::begin(std::move(prepared))) {}

  void written(std::span<const std::uint8_t> piece) {
    if (streaming_) streaming_->update(piece);
  }

  std::expected<void, std::string> finish(const PackageCopy& copy, std::uint64_t size) {
    std::expected<void, std::string> verified;
    if (streaming_) {
      verified = streaming_->finish();
    } else {
      void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, copy.fd(), 0);
      if (mapped == MAP_FAILED) return std::unexpected(fmt::format(helper_text::kCopyFailed, systemMessage(errno)));
      verified =
          verifyPrepared(prepared_, std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(mapped), size));
      ::munmap(mapped, size);
    }
    if (!verified) return std::unexpected(fmt::format(helper_text::kSignatureRefused, verified.error()));
    return {};
  }

 private:
  PreparedSignature prepared_;
  std::optional<PrehashVerifier> streaming_;
};

struct PackageFields {
  std::string version;
};

std::expected<PackageFields, std::string> checkFields(const std::string& path, const HelperSettings& settings) {
  auto& runner = *settings.runner;
  auto inspected = runner.run(inspectCommand(settings.tools, path));
  if (!inspected)
    return std::unexpected(fmt::format(install_text::kToolNotStarted, settings.tools.dpkgDeb, inspected.error()));
  if (!inspected->exited || inspected->status != 0)
    return std::unexpected(fmt::format(install_text::kPackageUnreadable, failureReason(inspected->output)));
  const auto fields = parseControlFields(inspected->output);
  const auto name = field(fields, "Package");
  if (!name) return std::unexpected(fmt::format(install_text::kPackageFieldMissing, "Package"));
  const auto architecture = field(fields, "Architecture");
  if (!architecture) return std::unexpected(fmt::format(install_text::kPackageFieldMissing, "Architecture"));
  const auto version = field(fields, "Version");
  if (!version) return std::unexpected(fmt::format(install_text::kPackageFieldMissing, "Version"));
  if (*name != settings.packageName)
    return std::unexpected(fmt::format(install_text::kWrongPackage, *name, settings.packageName));

  auto system = runner.run(systemArchitectureCommand(settings.tools));
  if (!system) return std::unexpected(fmt::format(helper_text::kSystemArchitectureUnknown, system.error()));
  const auto systemArchitecture = ascii::trim(system->output, " \n");
  if (!system->exited || system->status != 0 || systemArchitecture.empty())
    return std::unexpected(fmt::format(helper_text::kSystemArchitectureUnknown, failureReason(system->output)));
  if (*architecture != systemArchitecture)
    return std::unexpected(fmt::format(install_text::kWrongArchitecture, *architecture, systemArchitecture));

  if (!isDebianVersion(*version)) return std::unexpected(fmt::format(helper_text::kBadPackageVersion, *version));
  return PackageFields{*version};
}

std::expected<std::optional<std::string>, std::string> installedVersion(const HelperSettings& settings) {
  auto asked = settings.runner->run(installedVersionCommand(settings.tools, settings.packageName));
  if (!asked) return std::unexpected(fmt::format(helper_text::kInstalledVersionUnknown, asked.error()));
  // dpkg-query ends with 1 when it has never heard of the package.
  if (asked->exited && asked->status == 1) return std::nullopt;
  if (!asked->exited || asked->status != 0)
    return std::unexpected(fmt::format(helper_text::kInstalledVersionUnknown, failureReason(asked->output)));
  const auto line = ascii::trim(asked->output, " \n");
  const auto space = line.find(' ');
  const auto status = line.substr(0, space);
  const auto version = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  // Removed packages keep their version in the database; their files are gone.
  if (status == "not-installed" || status == "config-files") return std::nullopt;
  if (!isDebianVersion(version))
    return std::unexpected(fmt::format(helper_text::kInstalledVersionUnknown, failureReason(asked->output)));
  return std::string(version);
}

std::expected<void, std::string> checkVersion(const std::string& packageVersion, const std::string& release,
                                              HelperMode mode, const HelperSettings& settings) {
  VersionFacts facts{packageVersion, release, std::nullopt, false};
  auto installed = installedVersion(settings);
  if (!installed) return std::unexpected(installed.error());
  facts.installed = *installed;
  if (facts.installed) {
    auto compared = settings.runner->run(isNewerCommand(settings.tools, packageVersion, *facts.installed));
    if (!compared)
      return std::unexpected(
          fmt::format(helper_text::kVersionsNotCompared, packageVersion, *facts.installed, compared.error()));
    if (!compared->exited || (compared->status != 0 && compared->status != 1))
      return std::unexpected(fmt::format(helper_text::kVersionsNotCompared, packageVersion, *facts.installed,
                                         failureReason(compared->output)));
    facts.newerThanInstalled = compared->status == 0;
  }
  return judgeVersion(facts, mode);
}

std::expected<void, std::string> install(const std::string& path, HelperMode mode, const HelperSettings& settings) {
  const auto argv = installCommand(settings.tools, path, mode);
  auto installed = settings.runner->run(argv);
  if (!installed) return std::unexpected(fmt::format(install_text::kToolNotStarted, argv[0], installed.error()));
  if (!installed->exited) return std::unexpected(fmt::format(install_text::kPackageManagerKilled, installed->status));
  if (installed->status != 0)
    return std::unexpected(
        fmt::format(install_text::kPackageManagerFailed, installed->status, failureReason(installed->output)));
  return {};
}

}  // namespace

std::expected<std::string, std::string> runUpdateHelper(HelperMode mode, const ReadSome& input,
                                                        const HelperSettings& settings) {
  FrameReader reader(input, settings.limits);
  auto head = reader.readHead();
  if (!head) return std::unexpected(head.error());

  // A signature that cannot be the release key's is refused before anything is stored.
  auto prepared = prepareSignature(head->signature, settings.publicKey);
  if (!prepared) return std::unexpected(fmt::format(helper_text::kSignatureRefused, prepared.error()));
  CopyVerifier verifier(std::move(*prepared));

  auto copy = PackageCopy::create(settings.workFolder);
  if (!copy) return std::unexpected(copy.error());
  auto copied = reader.readPackage([&](std::span<const std::uint8_t> piece) -> std::expected<void, std::string> {
    if (auto written = install_detail::writeAll(copy->fd(), piece); !written)
      return std::unexpected(fmt::format(helper_text::kCopyFailed, written.error()));
    verifier.written(piece);
    return {};
  });
  if (!copied) return std::unexpected(copied.error());

  // Nothing reads the package, not even dpkg-deb, before its signature holds; a copy that
  // fails the check goes with `copy` on the way out.
  if (auto verified = verifier.finish(*copy, head->packageSize); !verified) return std::unexpected(verified.error());
  auto fields = checkFields(copy->path(), settings);
  if (!fields) return std::unexpected(fields.error());
  if (auto allowed = checkVersion(fields->version, head->release, mode, settings); !allowed)
    return std::unexpected(allowed.error());
  if (auto installed = install(copy->path(), mode, settings); !installed) return std::unexpected(installed.error());
  return fields->version;
}

}  // namespace orvane::updater
