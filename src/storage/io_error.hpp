#pragma once
// I/O failures as the program words them: an operating-system error reads as the system's
// message and its number, "Permission denied (os error 13)"; other failures carry their own
// text ("no home directory", a JSON reader's message).
#include <string>

#include "core/expected.hpp"

namespace vireon::storage {

struct IoError {
  int code = 0;         // errno of an operating-system error; 0 for kind "other"
  std::string message;  // the text of an error of kind "other"

  static IoError os(int code);
  static IoError other(std::string message);
  static IoError no_home() { return other("no home directory"); }

  bool is_os() const { return code != 0; }
  std::string text() const;
};

template <class T>
using IoResult = Expected<T, IoError>;
using IoStatus = Status<IoError>;

// The system's message for an error number.
std::string system_message(int code);

}  // namespace vireon::storage
