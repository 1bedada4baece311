#pragma once
// Where the tests find the project's files and their build's outputs. Defined in one file of
// their own, so that no other test file names the folders it was built in (and a compiler
// cache can reuse its object from another clone of the project).

#include <filesystem>

namespace orvane::test_support {

// The project's root folder.
std::filesystem::path sourceDir();
// The root of the build the tests belong to.
std::filesystem::path binaryDir();

}  // namespace orvane::test_support
