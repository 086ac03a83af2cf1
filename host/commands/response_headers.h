#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarn {

// Header fields of a response as handed over to the page: names in lower case, in the order they
// first arrived, the values of a repeated name joined with ", ".
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Collects the header block of the final response from the raw lines libcurl hands over one by
// one. A new status line (a redirect's next hop, an interim 1xx answer) starts a fresh block, so
// only the last response's fields remain.
class ResponseHeaders {
 public:
  void add_line(std::string_view line);
  const HeaderList& fields() const { return fields_; }

 private:
  void add_field(std::string name, std::string_view value);

  HeaderList fields_;
  std::unordered_map<std::string, std::size_t> index_;  // name -> position in fields_
};

}  // namespace quarn
