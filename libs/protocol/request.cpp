#include "protocol/request.hpp"

namespace tovik_protocol {

tovik::Status serialize(const Request& request, std::string& out) {
  std::visit([&]<class V>(const V& v) { tovik_json::serialize_tagged(out, "type", V::tag, v); },
             request.message);
  return {};
}

}  // namespace tovik_protocol
