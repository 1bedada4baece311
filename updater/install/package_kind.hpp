#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace orvane::updater {

enum class PackageKind {
  ZipArchive,
  NsisInstaller,
  WindowsInstaller,
};

// Decides the installer type from the bytes alone: a manifest or a URL could lie about it,
// the bytes are what will run.
std::expected<PackageKind, std::string> classifyPackage(std::span<const std::uint8_t> bytes);

}  // namespace orvane::updater
