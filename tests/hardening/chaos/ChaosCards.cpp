/*
 * Supplies the labels of the soak's steps and makes card holders that differ by number. Each
 * holder is built on a copy of the demo profile, so one demo serves for every card.
 */
#include "tests/hardening/chaos/ChaosCards.h"

namespace chaos {

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::Good:
            return "good card, left in";
        case Kind::Brief:
            return "good card, pulled at once";
        case Kind::Garbage:
            return "card answering garbage";
        case Kind::Mute:
            return "card that stops answering";
        case Kind::PulledMidRead:
            return "card pulled mid-read";
        case Kind::ServiceMidRead:
            return "good card, pcscd restarted or frozen mid-read";
        case Kind::Restart:
            return "pcscd restarted";
        case Kind::Freeze:
            return "pcscd frozen (SIGSTOP)";
        case Kind::ReadersAway:
            return "readers removed and added";
    }
    return "?";
}

sim::Profile numbered_profile(const sim::Profile& demo, int number) {
    sim::Profile profile = demo;
    // Adding 100000 and dropping the first digit keeps leading zeros: 42 becomes 100042, then
    // "00042", and the NRIC "900101100042". Card 100042 would get the same one.
    const std::string serial = std::to_string(100000 + number % 100000).substr(1);
    profile.fields["nric"] = "9001011" + serial;  // twelve digits, distinct for 100000 cards
    profile.fields["name"] = "CHAOS HOLDER " + std::to_string(number);
    profile.fields["address1"] = "NO " + std::to_string(number) + " JALAN RAWAK";
    profile.fields["postcode"] = serial;
    const std::string note = "chaos card " + std::to_string(number);
    // A JPEG segment's length counts its own two bytes but not the FF FE marker, high byte first.
    // "chaos card 42" has 13 characters, so the length is 15, written 00 0F.
    const std::size_t length = note.size() + 2;
    sim::Bytes comment = {0xFF, 0xFE, static_cast<std::uint8_t>(length >> 8),
                          static_cast<std::uint8_t>(length & 0xFF)};
    comment.insert(comment.end(), note.begin(), note.end());
    // Right after the start-of-image marker, where a comment segment is always allowed.
    profile.photo.insert(profile.photo.begin() + 2, comment.begin(), comment.end());
    return profile;
}

}  // namespace chaos
