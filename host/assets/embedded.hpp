#pragma once
// Declarations of the code that tools/embed generates into the build tree. Only assets.cpp
// includes this; everything else goes through defaultAssets() and windowIcon().

#include "host/assets/assets.hpp"

namespace orvane::assets::embedded {

const AssetTable& assetTable();
std::span<const std::uint8_t, kWindowIconBytes> windowIcon();

}  // namespace orvane::assets::embedded
