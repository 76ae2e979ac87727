#pragma once
#include <string_view>

namespace vireon::assets {

// Media type for a file path by the extension of its file name (case-insensitive);
// "application/octet-stream" when unknown.
std::string_view mime_type_for_path(std::string_view path);

}  // namespace vireon::assets
