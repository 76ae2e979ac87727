#pragma once
// A system error as the program words it wherever it shows one: the system's message and its
// number, "Too many open files (os error 24)".
#include <string>

namespace vireon {

std::string os_error_text(int code);

}  // namespace vireon
