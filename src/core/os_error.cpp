#include "core/os_error.hpp"

#include <fmt/format.h>

#include <system_error>

namespace vireon {

std::string os_error_text(int code) {
  return fmt::format("{} (os error {})", std::system_category().message(code), code);
}

std::string os_error_text(const boost::system::error_code& ec) {
  if (ec.category() == boost::system::system_category() || ec.category() == boost::system::generic_category())
    return os_error_text(ec.value());
  return ec.message();
}

}  // namespace vireon
