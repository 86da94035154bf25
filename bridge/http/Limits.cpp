/*
 * Words a byte count in KiB only when exact: 4096 gives "4 KiB", 1500 "1500 bytes".
 */
#include "bridge/http/Limits.h"

namespace bridge {

std::string size_text(std::size_t bytes) {
    if (bytes >= 1024 && bytes % 1024 == 0) {
        return std::to_string(bytes / 1024) + " KiB";
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace bridge
