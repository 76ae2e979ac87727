#include "json/tree.hpp"

#include <map>
#include <optional>
#include <utility>

#include "json/sax_support.hpp"
#include "json/write.hpp"

namespace vireon::json {
namespace {

class TreeBuilder {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  TreeBuilder(std::string_view text, ReadOptions options) : tracker(text), options_(options) {}

  detail::PositionTracker tracker;
  Tree tree;
  std::optional<ReadError> error;

  bool null() { return scalar(Kind::Null, tracker.here()); }
  bool boolean(bool v) {
    auto& n = add(Kind::Boolean, tracker.here());
    n.boolean = v;
    return true;
  }
  bool number_integer(number_integer_t v) {
    auto& n = add(Kind::Integer, tracker.after_number());
    n.integer = v;
    return true;
  }
  bool number_unsigned(number_unsigned_t v) {
    auto& n = add(Kind::Unsigned, tracker.after_number());
    n.unsigned_integer = v;
    return true;
  }
  bool number_float(number_float_t v, const string_t&) {
    auto& n = add(Kind::Float, tracker.after_number());
    n.real = v;
    return true;
  }
  bool string(string_t& v) {
    auto& n = add(Kind::String, tracker.here());
    n.text = std::move(v);
    return true;
  }
  bool binary(binary_t&) { return false; }  // not produced by the text parser
  bool start_object(std::size_t) { return open(Kind::Object); }
  bool start_array(std::size_t) { return open(Kind::Array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(string_t& k) {
    pending_key_ = std::move(k);
    pending_key_at_ = tracker.here();
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception& ex) {
    error = ReadError{ReadError::Kind::Syntax, detail::parser_message(ex), tracker.advance(position)};
    return false;
  }

 private:
  bool scalar(Kind k, Position at) {
    add(k, at);
    return true;
  }
  Tree::Node& add(Kind k, Position at) {
    auto& nodes = tree.nodes();
    auto index = static_cast<std::uint32_t>(nodes.size());
    nodes.emplace_back();
    auto& n = nodes.back();
    n.kind = k;
    n.at = at;
    n.end_at = at;
    if (!stack_.empty()) {
      auto& parent = nodes[stack_.back()];
      if (parent.kind == Kind::Object) {
        n.key = std::move(pending_key_);
        n.key_at = pending_key_at_;
      }
      if (parent.last_child == Tree::none) {
        parent.first_child = index;
      } else {
        nodes[parent.last_child].next_sibling = index;
      }
      parent.last_child = index;
      ++parent.size;
    }
    return nodes[index];
  }
  bool open(Kind k) {
    auto at = tracker.here();
    if (options_.nesting_limit != 0 && stack_.size() + 1 >= options_.nesting_limit) {
      error = detail::nesting_error(at);
      return false;
    }
    add(k, at);
    stack_.push_back(static_cast<std::uint32_t>(tree.nodes().size() - 1));
    return true;
  }
  bool close() {
    tree.nodes()[stack_.back()].end_at = tracker.here();
    stack_.pop_back();
    return true;
  }

  ReadOptions options_;
  std::vector<std::uint32_t> stack_;
  std::string pending_key_;
  Position pending_key_at_;
};

const char* kind_word(Kind k) {
  switch (k) {
    case Kind::Null: return "null";
    case Kind::Boolean: return "boolean";
    case Kind::Integer: return "integer";
    case Kind::Unsigned: return "integer";
    case Kind::Float: return "floating point";
    case Kind::String: return "string";
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

}  // namespace

Result<Tree> parse_tree(std::string_view text, ReadOptions options) {
  if (detail::starts_with_bom(text)) return unexpected(detail::bom_error());
  // Every value takes at least one byte, so this bounds the node count to the 32-bit indices.
  if (text.size() >= Tree::none) return unexpected(ReadError{ReadError::Kind::Syntax, "text too large", {1, 0}});
  TreeBuilder builder(text, options);
  bool ok = detail::run_sax(text, builder, &builder.tracker.consumed);
  if (!ok || builder.error) {
    if (builder.error) return unexpected(std::move(*builder.error));
    return unexpected(ReadError{ReadError::Kind::Syntax, "invalid JSON text", builder.tracker.here()});
  }
  return std::move(builder.tree);
}

Kind Value::kind() const { return tree_->node(index_).kind; }
bool Value::as_bool() const { return tree_->node(index_).boolean; }
std::int64_t Value::as_integer() const { return tree_->node(index_).integer; }
std::uint64_t Value::as_unsigned() const { return tree_->node(index_).unsigned_integer; }
double Value::as_float() const { return tree_->node(index_).real; }
const std::string& Value::as_string() const { return tree_->node(index_).text; }
std::size_t Value::size() const { return tree_->node(index_).size; }
const std::string& Value::key() const { return tree_->node(index_).key; }
Position Value::key_position() const { return tree_->node(index_).key_at; }
Position Value::position() const { return tree_->node(index_).at; }
Position Value::end_position() const { return tree_->node(index_).end_at; }

Value Value::element(std::size_t i) const {
  auto c = tree_->node(index_).first_child;
  for (; i > 0 && c != Tree::none; --i) c = tree_->node(c).next_sibling;
  return Value(*tree_, c);
}

std::string Value::describe() const {
  const auto& n = tree_->node(index_);
  std::string out = kind_word(n.kind);
  switch (n.kind) {
    case Kind::Boolean: out += n.boolean ? " `true`" : " `false`"; break;
    case Kind::Integer: out += " `" + std::to_string(n.integer) + "`"; break;
    case Kind::Unsigned: out += " `" + std::to_string(n.unsigned_integer) + "`"; break;
    case Kind::Float: {
      Writer w;
      w.real(n.real);
      out += " `" + w.str() + "`";
      break;
    }
    case Kind::String: {
      Writer w;
      w.string(n.text);
      out += " " + w.str();
      break;
    }
    default: break;
  }
  return out;
}

ReadError Value::error(std::string message) const { return {ReadError::Kind::Data, std::move(message), position()}; }

ReadError Value::invalid_type(std::string_view expected) const {
  return error("invalid type: " + describe() + ", expected " + std::string(expected));
}

ReadError Value::invalid_value(std::string_view expected) const {
  return error("invalid value: " + describe() + ", expected " + std::string(expected));
}

nlohmann::json Value::to_document() const {
  // Iterative copy: a stack of (source node, destination) pairs.
  nlohmann::json root;
  std::vector<std::pair<std::uint32_t, nlohmann::json*>> work{{index_, &root}};
  while (!work.empty()) {
    auto [i, dst] = work.back();
    work.pop_back();
    const auto& n = tree_->node(i);
    switch (n.kind) {
      case Kind::Null: *dst = nullptr; break;
      case Kind::Boolean: *dst = n.boolean; break;
      case Kind::Integer: *dst = n.integer; break;
      case Kind::Unsigned: *dst = n.unsigned_integer; break;
      case Kind::Float: *dst = n.real; break;
      case Kind::String: *dst = n.text; break;
      case Kind::Array: {
        *dst = nlohmann::json::array();
        auto& arr = dst->get_ref<nlohmann::json::array_t&>();
        arr.resize(n.size);
        std::size_t k = 0;
        for (auto c = n.first_child; c != Tree::none; c = tree_->node(c).next_sibling) work.emplace_back(c, &arr[k++]);
        break;
      }
      case Kind::Object: {
        *dst = nlohmann::json::object();
        auto& obj = dst->get_ref<nlohmann::json::object_t&>();
        // A repeated key keeps its last value: later members replace the index first.
        std::map<std::string, std::uint32_t> last;
        for (auto c = n.first_child; c != Tree::none; c = tree_->node(c).next_sibling) last[tree_->node(c).key] = c;
        for (auto& [k, c] : last) work.emplace_back(c, &obj[k]);
        break;
      }
    }
  }
  return root;
}

}  // namespace vireon::json
