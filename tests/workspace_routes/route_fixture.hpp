#pragma once
// The workspace routes served in-process on an ephemeral port, with a temporary HOME.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "http/router.hpp"
#include "tests/http/support/raw_client.hpp"
#include "tests/http/support/test_server.hpp"
#include "tests/storage/test_files.hpp"
#include "tests/support/temp_dir.hpp"

namespace vireon::workspace_testing {

class RouteFixture : public ::testing::Test {
 protected:
  RouteFixture();

  // Serves the routes of every store (the tests store with this override).
  void serve(std::optional<std::filesystem::path> tests_override = std::nullopt);
  // Points HOME at a path under a regular file: nothing can be created there, even by root.
  void make_data_dir_unusable();

  // One request; a body is sent as application/json.
  testing::RawResponse call(const std::string& method, const std::string& target,
                            std::optional<std::string> body = std::nullopt);

  std::filesystem::path data_dir() const { return home_.path() / ".mcp-vireon"; }

  vireon::testing::TempDir home_;
  std::unique_ptr<storage::testing::ScopedHome> scoped_home_;
  std::unique_ptr<testing::TestServer> server_;
};

}  // namespace vireon::workspace_testing
