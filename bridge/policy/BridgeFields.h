#pragma once
// The record's field keys as the bridge names them in its messages.
//
//   valid_fields()     "name, gmpc_name, ..." for error messages

#include <string>

namespace bridge {

std::string valid_fields();

}  // namespace bridge
