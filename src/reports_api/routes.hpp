#pragma once
// The report routes: GET /api/vireon/reports and GET, PUT /api/vireon/reports/{name} (no DELETE).
#include "http/router.hpp"

namespace vireon::reports_api {

void register_reports_routes(http::Router& router);

}  // namespace vireon::reports_api
