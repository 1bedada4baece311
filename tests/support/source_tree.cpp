/*
 * Turns two macros, fixed when this file is compiled, into folder paths.
 */
#include "tests/support/source_tree.hpp"

namespace orvane::test_support {

std::filesystem::path sourceDir() { return ORVANE_SOURCE_DIR; }

std::filesystem::path binaryDir() { return ORVANE_BINARY_DIR; }

}  // namespace orvane::test_support
