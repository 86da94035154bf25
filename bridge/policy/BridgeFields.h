#pragma once
// The record's field keys as the bridge names them in requests and grants.
//
//   field_keys()       the 21 keys in record order
//   is_field(key)      whether `key` is one of them
//   valid_fields()     "name, gmpc_name, ..." for error messages

#include <string>
#include <string_view>
#include <vector>

namespace bridge {

const std::vector<std::string>& field_keys();
bool is_field(std::string_view key);
std::string valid_fields();

}  // namespace bridge
