#include "json/document.hpp"

#include <utility>
#include <vector>

#include "json/parser.hpp"

namespace vireon::json {
namespace {

// Builds a document without recursion; repeated keys are assigned again (the last one wins).
// A value that a document cannot hold ends the text.
class DocumentBuilder final : public detail::Sink {
 public:
  using json = nlohmann::json;

  json root;

  void null(Position) override { place(nullptr); }
  void boolean(bool v, Position) override { place(v); }
  void integer(std::int64_t v, Position) override { place(v); }
  void unsigned_integer(std::uint64_t v, Position) override { place(v); }
  void real(double v, Position) override { place(v); }
  void string(std::string&& v, Position) override { place(std::move(v)); }
  void key(std::string&& k, Position) override { key_ = std::move(k); }
  void begin(Kind k, Position) override { stack_.push_back(place(k == Kind::Object ? json::object() : json::array())); }
  void end(Position) override { stack_.pop_back(); }
  bool unrepresentable(const ReadError&) override { return false; }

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

  std::vector<json*> stack_;  // open containers; their addresses stay put while they are open
  std::string key_;
};

}  // namespace

Result<nlohmann::json> parse_document(std::string_view text, ReadOptions options) {
  DocumentBuilder builder;
  if (auto error = detail::parse(text, options, builder)) return unexpected(std::move(*error));
  return std::move(builder.root);
}

}  // namespace vireon::json
