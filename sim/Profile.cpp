#include "sim/Profile.h"

namespace sim {

Padding default_padding(const std::string&) {
    return Padding::Blank;
}
Profile demo_profile() {
    return {};
}
Profile load_profile(const std::filesystem::path&) {
    return {};
}
Profile parse_profile(const std::string&, const std::filesystem::path&) {
    return {};
}
JpnFiles jpn_files(const Profile&) {
    return {};
}
std::filesystem::path demo_dir() {
    return SIM_DEMO_DIR;
}

}  // namespace sim
