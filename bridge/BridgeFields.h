#pragma once
// The record's field keys as the bridge names them in requests and grants.
//
//   field_keys()       the 21 keys in record order
//   is_field(key)      whether `key` is one of them
//
// The list of them for a message is the card module's valid_keys() (ReadRequest.h).

#include <string>
#include <string_view>
#include <vector>

namespace bridge {

const std::vector<std::string>& field_keys();
bool is_field(std::string_view key);

}  // namespace bridge
