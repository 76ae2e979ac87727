#pragma once
// A parsed JSON text that keeps what record readers need and a generic value forgets: members
// in their written order, repeated members, and where in the text every value stands.
//
// The tree is a flat table of nodes (no recursion when it is built, walked or destroyed), so a
// hostile, deeply nested text cannot exhaust the stack.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/expected.hpp"

namespace vireon::json {

// A place in the text: 1-based line; column = bytes of that line consumed so far (the last
// byte of the token in question, 0 at the start of a line).
struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
  bool operator==(const Position&) const = default;
};

struct ReadError {
  enum class Kind { Syntax, Data };
  Kind kind = Kind::Syntax;
  std::string message;  // without the position
  Position at;

  // "<message> at line N column M"
  std::string text() const;
};

template <class T>
using Result = Expected<T, ReadError>;
using ReadStatus = Status<ReadError>;

struct ReadOptions {
  // A value nested this many levels deep (the outermost value being level 1) is an error;
  // 0 means no limit.
  std::size_t nesting_limit = 0;
};

enum class Kind : std::uint8_t { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };

class Tree;

// A view of one node of a Tree; valid while the Tree lives.
class Value {
 public:
  Value(const Tree& tree, std::uint32_t index) : tree_(&tree), index_(index) {}

  Kind kind() const;
  bool is_null() const { return kind() == Kind::Null; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_object() const { return kind() == Kind::Object; }
  bool is_array() const { return kind() == Kind::Array; }

  bool as_bool() const;
  std::int64_t as_integer() const;    // Kind::Integer (negative integers)
  std::uint64_t as_unsigned() const;  // Kind::Unsigned (non-negative integers)
  double as_float() const;            // Kind::Float
  const std::string& as_string() const;

  // Arrays: elements in order. Objects: members in written order, repeats included.
  std::size_t size() const;
  Value element(std::size_t i) const;  // O(i)
  template <class F>
  void for_each_child(F&& f) const;  // f(Value child)
  // The member name of a value that stands in an object.
  const std::string& key() const;
  Position key_position() const;

  // Where errors about this value point: the last byte of a scalar, the opening bracket of an
  // array or object.
  Position position() const;
  // The closing bracket of an array or object (the last byte of a scalar).
  Position end_position() const;

  // "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"a\"", "map",
  // "sequence": how error texts name what was found.
  std::string describe() const;
  ReadError error(std::string message) const;                // a data error at position()
  ReadError invalid_type(std::string_view expected) const;   // "invalid type: X, expected Y"
  ReadError invalid_value(std::string_view expected) const;  // "invalid value: X, expected Y"

  // Why this value cannot be held (a number beyond a double, a string or member name with an
  // unpaired surrogate), or null. Such a value reads as an error wherever a record uses it, and
  // is skipped like any other where it does not.
  const ReadError* fault() const;
  // The first such fault anywhere in this value (its members and elements included), or null.
  const ReadError* first_fault() const;

  // The value as a generic document (objects sorted by key, the last repeat kept). Values that
  // cannot be held appear as their stand-ins; check first_fault() first.
  nlohmann::json to_document() const;

  std::uint32_t index() const { return index_; }

 private:
  const Tree* tree_;
  std::uint32_t index_;
};

class Tree {
 public:
  static constexpr std::uint32_t none = UINT32_MAX;

  struct Node {
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsigned_integer = 0;
    double real = 0;
    std::string text;  // string value
    std::string key;   // member name when the parent is an object
    Position key_at;
    Position at;      // see Value::position
    Position end_at;  // see Value::end_position
    std::uint32_t first_child = none;
    std::uint32_t last_child = none;
    std::uint32_t next_sibling = none;
    std::uint32_t size = 0;
    std::uint32_t after = 0;     // one past the last node of this value's subtree
    std::uint32_t fault = none;  // index into faults(), see Value::fault
  };
  struct Fault {
    std::uint32_t node;
    ReadError error;
  };

  Value root() const { return Value(*this, 0); }
  const Node& node(std::uint32_t i) const { return nodes_[i]; }

  std::vector<Node>& nodes() { return nodes_; }
  // In node order.
  const std::vector<Fault>& faults() const { return faults_; }
  std::vector<Fault>& faults() { return faults_; }

 private:
  std::vector<Node> nodes_;
  std::vector<Fault> faults_;
};

// Parses one JSON text: optional blanks, tabs, line feeds and carriage returns around one
// value, nothing else (no byte-order mark, no NUL byte or any other text after the value).
// Strings must be valid UTF-8. Numbers beyond a double and unpaired surrogate escapes are
// well-formed: they are kept as faults of their values (Value::fault).
Result<Tree> parse_tree(std::string_view text, ReadOptions options = {});

// Whether text is one well-formed JSON value by the rules of parse_tree (faults allowed): the
// error that makes it not, or none.
std::optional<ReadError> check_syntax(std::string_view text, ReadOptions options = {});

// The position after the first `offset` bytes of text.
Position position_at(std::string_view text, std::size_t offset);

template <class F>
void Value::for_each_child(F&& f) const {
  for (auto i = tree_->node(index_).first_child; i != Tree::none; i = tree_->node(i).next_sibling) f(Value(*tree_, i));
}

}  // namespace vireon::json
