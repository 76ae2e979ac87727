#include "json/document.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "json/sax_support.hpp"

namespace vireon::json {
namespace {

// Builds a document without recursion; repeated keys are assigned again (the last one wins).
class DocumentBuilder {
 public:
  using json = nlohmann::json;
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  DocumentBuilder(std::string_view text, ReadOptions options) : tracker(text), options_(options) {}

  detail::PositionTracker tracker;
  json root;
  std::optional<ReadError> error;

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(number_integer_t v) { return put(v); }
  bool number_unsigned(number_unsigned_t v) { return put(v); }
  bool number_float(number_float_t v, const string_t&) { return put(v); }
  bool string(string_t& v) { return put(std::move(v)); }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool key(string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const json::exception& ex) {
    error = ReadError{ReadError::Kind::Syntax, detail::parser_message(ex), tracker.advance(position)};
    return false;
  }

 private:
  template <class V>
  json* place(V&& v) {
    if (stack_.empty()) {
      root = json(std::forward<V>(v));
      return &root;
    }
    json& parent = *stack_.back();
    if (parent.is_object()) {
      json& slot = parent[key_];
      slot = json(std::forward<V>(v));
      return &slot;
    }
    auto& arr = parent.get_ref<json::array_t&>();
    arr.emplace_back(std::forward<V>(v));
    return &arr.back();
  }
  template <class V>
  bool put(V&& v) {
    place(std::forward<V>(v));
    return true;
  }
  bool open(json empty) {
    if (options_.nesting_limit != 0 && stack_.size() + 1 >= options_.nesting_limit) {
      error = detail::nesting_error(tracker.here());
      return false;
    }
    stack_.push_back(place(std::move(empty)));
    return true;
  }

  ReadOptions options_;
  std::vector<json*> stack_;  // open containers; their addresses stay put while they are open
  string_t key_;
};

}  // namespace

Result<nlohmann::json> parse_document(std::string_view text, ReadOptions options) {
  if (detail::starts_with_bom(text)) return unexpected(detail::bom_error());
  DocumentBuilder builder(text, options);
  bool ok = detail::run_sax(text, builder, &builder.tracker.consumed);
  if (builder.error) return unexpected(std::move(*builder.error));
  if (!ok) return unexpected(ReadError{ReadError::Kind::Syntax, "invalid JSON text", builder.tracker.here()});
  return std::move(builder.root);
}

}  // namespace vireon::json
