#include "sim/Card.h"

namespace sim {

bool Target::matches(int file_no, long at) const {
    return file_no == file && (!offset || *offset == at);
}

struct Card::State {};

Card::Card(JpnFiles, Faults) : state_(std::make_unique<State>()) {}
Card::~Card() = default;
Bytes Card::respond(const Bytes&) {
    return {0x6D, 0x00};
}
Bytes Card::atr() const {
    return {0x3B, 0x68, 0x00, 0x00, 0x4D, 0x59, 0x4B, 0x41, 0x44, 0x53, 0x49, 0x4D};
}
void Card::power_on() {}
void Card::reset() {}
void Card::set_files(JpnFiles) {}
void Card::set_faults(Faults) {}
void Card::clear_log() {}
std::vector<Bytes> Card::log() const {
    return {};
}
bool Card::gone() const {
    return false;
}

}  // namespace sim
