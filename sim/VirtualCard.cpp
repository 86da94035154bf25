#include "sim/VirtualCard.h"

namespace sim {

struct VirtualCard::Impl {
    std::string reader;
};

VirtualCard::VirtualCard(std::uint16_t, std::string reader_name)
    : impl_(std::make_unique<Impl>(Impl{std::move(reader_name)})) {}
VirtualCard::~VirtualCard() = default;
void VirtualCard::insert(const Profile&, const Faults&) {}
void VirtualCard::pull() {}
void VirtualCard::connect() {}
void VirtualCard::disconnect() {}
void VirtualCard::set_profile(const Profile&) {}
void VirtualCard::set_faults(const Faults&) {}
void VirtualCard::clear_log() {}
std::vector<Bytes> VirtualCard::log() const {
    return {};
}
bool VirtualCard::inserted() const {
    return false;
}
bool VirtualCard::wait_until_present(std::chrono::milliseconds) const {
    return false;
}
bool VirtualCard::wait_until_absent(std::chrono::milliseconds) const {
    return false;
}
const std::string& VirtualCard::reader_name() const {
    return impl_->reader;
}

}  // namespace sim
