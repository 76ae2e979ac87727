#pragma once
// A system error as the program words it wherever it shows one: the system's message and its
// number, "Too many open files (os error 24)".
#include <boost/system/error_code.hpp>
#include <string>

namespace vireon {

std::string os_error_text(int code);

// The same for an error code: the system's form for an error of the system (or generic) category,
// the code's own message for any other.
std::string os_error_text(const boost::system::error_code& ec);

}  // namespace vireon
