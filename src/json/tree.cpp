/*
 * Builds a Tree from the shared parser's events and answers Value's queries from the flat node
 * table. TreeBuilder appends one node per value in text order and links it into its parent's child
 * list through a stack of open containers. A container's extent is closed once its bracket
 * arrives, so every subtree occupies one contiguous range of indices. Faults are held until the
 * next node is added and stored in node order, which lets first_fault binary-search them.
 * to_document copies a subtree with a work stack instead of recursion.
 */
#include "json/tree.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "json/parser.hpp"
#include "json/write.hpp"

namespace vireon::json {
namespace {

class TreeBuilder final : public detail::Sink {
 public:
  Tree tree;

  void null(Position at) override { add(Kind::Null, at); }
  void boolean(bool v, Position at) override { add(Kind::Boolean, at).boolean = v; }
  void integer(std::int64_t v, Position at) override { add(Kind::Integer, at).integer = v; }
  void unsigned_integer(std::uint64_t v, Position at) override { add(Kind::Unsigned, at).unsigned_integer = v; }
  void real(double v, Position at) override { add(Kind::Float, at).real = v; }
  void string(std::string&& v, Position at) override { add(Kind::String, at).text = std::move(v); }
  // Held until the value's node is added. A fault on the key was reported before this event, so it
  // lands on that same value node.
  void key(std::string&& k, Position at) override {
    pending_key_ = std::move(k);
    pending_key_at_ = at;
  }
  void begin(Kind k, Position at) override {
    add(k, at);
    stack_.push_back(static_cast<std::uint32_t>(tree.nodes().size() - 1));
  }
  // Every descendant has been appended since begin(), so the current node count is one past this
  // subtree. end_at moves from the opening to the closing bracket.
  void end(Position at) override {
    auto& nodes = tree.nodes();
    auto& n = nodes[stack_.back()];
    n.end_at = at;
    n.after = static_cast<std::uint32_t>(nodes.size());
    stack_.pop_back();
  }
  // Kept on the node that comes next: the value itself, or the value of the member so named.
  bool unrepresentable(const ReadError& error) override {
    // Only the first fault before a node is kept. If a key and its string value both hold unpaired
    // surrogates, the value node carries the key's fault.
    if (!pending_fault_) pending_fault_ = error;
    return true;
  }

 private:
  // A scalar's subtree is just itself (after = index + 1); end() later widens this for containers.
  // Member names are moved in only under an object, so array elements keep an empty key.
  Tree::Node& add(Kind k, Position at) {
    auto& nodes = tree.nodes();
    auto index = static_cast<std::uint32_t>(nodes.size());
    nodes.emplace_back();
    auto& n = nodes.back();
    n.kind = k;
    n.at = at;
    n.end_at = at;
    n.after = index + 1;
    if (pending_fault_) {
      n.fault = static_cast<std::uint32_t>(tree.faults().size());
      // Nodes are only ever appended, so pushing here keeps faults() sorted by node index.
      tree.faults().push_back({index, std::move(*pending_fault_)});
      pending_fault_.reset();
    }
    if (!stack_.empty()) {
      auto& parent = nodes[stack_.back()];
      if (parent.kind == Kind::Object) {
        n.key = std::move(pending_key_);
        n.key_at = pending_key_at_;
      }
      // last_child makes appending O(1) while keeping written order and repeated members.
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

  std::vector<std::uint32_t> stack_;
  std::string pending_key_;
  Position pending_key_at_;
  std::optional<ReadError> pending_fault_;
};

// Integer and Unsigned read alike in messages, and arrays and objects are named sequence and map.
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
  // Every value takes at least one byte, so this bounds the node count to the 32-bit indices.
  if (text.size() >= Tree::none) return unexpected(ReadError{ReadError::Kind::Syntax, "text too large", {1, 0}});
  TreeBuilder builder;
  if (auto error = detail::parse(text, options, builder)) return unexpected(std::move(*error));
  // On any parse error the partly built tree is dropped and only the error is returned.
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

const ReadError* Value::fault() const {
  auto f = tree_->node(index_).fault;
  return f == Tree::none ? nullptr : &tree_->faults()[f].error;
}

// Faults are sorted by node, and a subtree spans [index_, after). So the first fault at or after
// index_ belongs to this value exactly when it lies before after.
const ReadError* Value::first_fault() const {
  const auto& faults = tree_->faults();
  auto it = std::lower_bound(faults.begin(), faults.end(), index_,
                             [](const Tree::Fault& f, std::uint32_t i) { return f.node < i; });
  if (it == faults.end() || it->node >= tree_->node(index_).after) return nullptr;
  return &it->error;
}

Value Value::element(std::size_t i) const {
  auto c = tree_->node(index_).first_child;
  // Follows next_sibling links from the first child, so reaching element i takes i steps.
  for (; i > 0 && c != Tree::none; --i) c = tree_->node(c).next_sibling;
  return Value(*tree_, c);
}

// Floats and strings go through Writer, so they appear as the writer would print them (a string
// quoted and escaped). Null and containers name only their kind.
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
  // A value with a fault reports that fault instead. So 1e400 where a string is expected reads as
  // "number out of range" rather than a type mismatch.
  if (const auto* f = fault()) return *f;
  return error("invalid type: " + describe() + ", expected " + std::string(expected));
}

ReadError Value::invalid_value(std::string_view expected) const {
  if (const auto* f = fault()) return *f;
  return error("invalid value: " + describe() + ", expected " + std::string(expected));
}

nlohmann::json Value::to_document() const {
  // Iterative copy: a stack of (source node, destination) pairs.
  nlohmann::json root;
  // Each entry pairs a node with the slot its copy must fill. Arrays are resized before any
  // element address is taken, and object members are created in nlohmann's default std::map, whose
  // elements stay in place as others are added.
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
        // For {"a":1,"a":2}, key a maps to the second node, so only 2 is copied; the map also
        // hands keys over in sorted order.
        for (auto c = n.first_child; c != Tree::none; c = tree_->node(c).next_sibling) last[tree_->node(c).key] = c;
        for (auto& [k, c] : last) work.emplace_back(c, &obj[k]);
        break;
      }
    }
  }
  return root;
}

}  // namespace vireon::json
