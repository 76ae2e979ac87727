#pragma once
// The run-result routes: GET /api/vireon/run-results (filtered and paged by its query) and GET,
// PUT, DELETE /api/vireon/run-results/{id}.
#include "http/router.hpp"

namespace vireon::run_results_api {

void register_run_results_routes(http::Router& router);

}  // namespace vireon::run_results_api
