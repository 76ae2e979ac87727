// The JSON toolkit's strict readers and its writer:
// - the syntax check, the positioned tree and the generic document agree on what is well-formed
//   (the document refuses only values it cannot hold);
// - an accepted text followed by any byte other than white space is refused;
// - any well-formed value under a member a record does not know leaves the record as it was;
// - a document written out reads back equal, and every double is written in a form that reads
//   back to the same double, with a fraction or an exponent and the shortest digits;
// - typed reads never misbehave.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "fuzz/fuzz_check.hpp"
#include "json/json.hpp"

namespace json = vireon::json;

namespace {

// A record of the program's usual shape: one required text, an optional number, a nested record
// and a tag, so that the plain and the tagged member binding are both exercised.
struct Probe {
  std::string name;
  std::optional<std::uint16_t> status;
  std::optional<std::string> inner;
  bool operator==(const Probe&) const = default;
};

json::ReadStatus decode_inner(json::Value v, std::optional<std::string>& out) {
  auto f = json::Fields::open(v, "struct Inner", {"label"});
  if (!f) return vireon::unexpected(f.error());
  return f->optional(0, out);
}

json::ReadStatus decode(json::Value v, Probe& out) {
  auto t = json::Tagged::open(v, "internally tagged enum Probe", "kind", {"probe"});
  if (!t) return vireon::unexpected(t.error());
  auto f = t->fields("struct variant Probe::Probe", {"name", "status", "inner"});
  if (!f) return vireon::unexpected(f.error());
  if (auto s = f->required(0, out.name); !s) return s;
  if (auto s = f->optional(1, out.status); !s) return s;
  if (auto inner = f->get(2)) return decode_inner(*inner, out.inner);
  return json::ok();
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digits of a decimal form without the zeros before and after them.
std::string significant_digits(std::string_view number) {
  std::string digits;
  for (char c : number.substr(0, number.find('e')))
    if (is_digit(c)) digits.push_back(c);
  auto first = digits.find_first_not_of('0');
  if (first == std::string::npos) return "";
  return digits.substr(first, digits.find_last_not_of('0') - first + 1);
}

void check_double(double v, const json::ReadOptions& options) {
  if (!std::isfinite(v)) return;
  std::string text;
  json::append_real(text, v);
  FUZZ_CHECK(text.find_first_of(".e") != std::string::npos);
  FUZZ_CHECK(text.find('+') == std::string::npos);
  auto back = json::parse_document(text, options);
  FUZZ_CHECK(back && back->is_number_float());
  double w = back->get<double>();
  FUZZ_CHECK(std::memcmp(&w, &v, sizeof v) == 0);
  // The digits are the shortest that read back: as many as the standard library's shortest form.
  char buf[64];
  auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
  if (v != 0) FUZZ_CHECK(significant_digits(text) == significant_digits(std::string_view(buf, end - buf)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const json::ReadOptions options{.nesting_limit = 128};
  auto syntax = json::check_syntax(input, options);
  auto tree = json::parse_tree(input, options);
  auto document = json::parse_document(input, options);
  FUZZ_CHECK(tree.has_value() == !syntax);
  if (tree) FUZZ_CHECK(document.has_value() == (tree->root().first_fault() == nullptr));
  if (!tree) FUZZ_CHECK(!document);

  if (tree) {
    // Nothing but white space may follow the value (a digit after a bare number only makes it longer).
    for (char b : {'\0', size > 0 ? input[size / 2] : 'x', size > 0 ? input[0] : '{'}) {
      if (is_space(b) || (is_digit(b) && is_digit(input.back()))) continue;
      std::string longer(input);
      longer.push_back(b);
      FUZZ_CHECK(!json::parse_tree(longer, options));
      FUZZ_CHECK(!json::parse_document(longer, options));
      FUZZ_CHECK(json::check_syntax(longer, options));
    }
  }

  // The input as the value of unknown members, one level down (so within the limit here).
  if (!json::check_syntax(input, {.nesting_limit = options.nesting_limit - 2})) {
    const std::string v(input);
    const Probe expected{"n", 7, "l"};
    for (const std::string& text : {
             R"({"zz":)" + v + R"(,"kind":"probe","name":"n","status":7,"inner":{"label":"l"}})",
             R"({"kind":"probe","name":"n","zz":)" + v + R"(,"status":7,"inner":{"label":"l","zz":)" + v + "}}",
         }) {
      auto probe = json::read<Probe>(text, options);
      FUZZ_CHECK(probe && *probe == expected);
    }
  }

  if (document) {
    auto text = json::dump(*document);
    auto again = json::parse_document(text, options);
    FUZZ_CHECK(again && *again == *document);
    FUZZ_CHECK(json::dump(*again) == text);
    if (document->is_number_float()) check_double(document->get<double>(), options);
  }
  if (size >= sizeof(double)) {
    double v;
    std::memcpy(&v, data, sizeof v);
    check_double(v, options);
  }

  (void)json::read<std::vector<std::optional<std::int32_t>>>(input, options);
  (void)json::read<std::map<std::string, std::uint8_t>>(input, options);
  (void)json::read<std::vector<double>>(input, options);
  (void)json::read<std::map<std::string, std::vector<bool>>>(input, options);
  (void)json::read<std::vector<nlohmann::json>>(input, options);
  return 0;
}
