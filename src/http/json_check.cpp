#include "http/json_check.hpp"

#include <nlohmann/json.hpp>

namespace vireon::http {

namespace {

using json = nlohmann::json;

class Checker final : public nlohmann::json_sax<json> {
 public:
  std::optional<std::string> error;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string_view what = ex.what();
    if (what.starts_with('[')) {  // drop the library's "[json.exception.parse_error.101] " tag
      auto close = what.find("] ");
      if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    error = std::string(what);
    return false;
  }

 private:
  bool enter() {
    if (++depth_ <= kMaxJsonDepth) return true;
    error = "recursion limit exceeded";
    return false;
  }
  bool leave() {
    --depth_;
    return true;
  }
  int depth_ = 0;
};

}  // namespace

std::optional<std::string> json_syntax_error(std::string_view text) {
  Checker checker;
  bool ok = json::sax_parse(text, &checker, json::input_format_t::json, true, false);
  if (ok) return std::nullopt;
  return checker.error.value_or("invalid JSON");
}

}  // namespace vireon::http
