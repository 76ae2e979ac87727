#include "core/os_error.hpp"

#include <fmt/format.h>

#include <system_error>

namespace vireon {

std::string os_error_text(int code) { return fmt::format("{} (os error {})", std::system_category().message(code), code); }

}  // namespace vireon
