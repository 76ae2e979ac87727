#pragma once
// The saved-tests routes: GET /api/vireon/tests and GET, PUT, DELETE /api/vireon/tests/{name}.
#include <filesystem>
#include <optional>

#include "http/router.hpp"

namespace vireon::tests_api {

// Adds the routes in the route table's order; the override is the --tests-dir path.
void register_tests_routes(http::Router& router, std::optional<std::filesystem::path> tests_dir_override);

}  // namespace vireon::tests_api
