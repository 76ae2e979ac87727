#pragma once
// Opening the local address in the user's default browser.
#include <optional>
#include <string>
#include <vector>

namespace vireon::main {

// The launcher command: /usr/bin/open on macOS; xdg-open, looked up on PATH, elsewhere.
std::string browser_launcher();

// Runs `launcher url` with standard input, output and error on the null device, the process's
// environment and working directory, and waits for it. Returns the warning text on failure.
std::optional<std::string> open_browser(const std::string& launcher, const std::string& url);

}  // namespace vireon::main
