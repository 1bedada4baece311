#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace orvane::setup {

// A shell link file that cannot be read as the shell-link format lays it out.
struct BadLink : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The bytes of the shell link `link` with its application user-model id (the property
// System.AppUserModel.ID) set to `id`, written where the shell reads it: the link's property
// store block, which keeps every other property it holds. A link without that block gets one
// before its terminal block; an id it carried already is replaced. Throws BadLink when the
// header, the parts the header announces or the extra-data blocks run past the end.
std::vector<std::uint8_t> withAppUserModelId(std::span<const std::uint8_t> link, std::u16string_view id);

// The application user-model id the link's property store holds, empty when it holds none.
// Throws BadLink as above.
std::u16string appUserModelIdOf(std::span<const std::uint8_t> link);

}  // namespace orvane::setup
