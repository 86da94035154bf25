#include "sim/PrivateStack.h"

namespace sim {

std::optional<std::string> enter_private_namespaces() {
    return "not implemented yet";
}
PrivateStack::PrivateStack(Readers) {}
PrivateStack::~PrivateStack() = default;
void PrivateStack::stop_pcscd() {}
void PrivateStack::start_pcscd(Readers) {}
void PrivateStack::restart(Readers) {}
bool PrivateStack::running() const {
    return false;
}
Readers PrivateStack::readers() const {
    return readers_;
}
const std::filesystem::path& PrivateStack::dir() const {
    return dir_;
}
std::string PrivateStack::log() const {
    return {};
}

}  // namespace sim
