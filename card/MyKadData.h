#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "pcsc/Bytes.h"

namespace mykad {

/// Whether as_dict adds "photo_jpeg_bytes" (the photo's length) after "locality".
enum class IncludePhoto { No, Yes };

/// The identity record of one card read: 21 fields and the photo, in this order.
/// What save_photo does with a link (or device) already at the path: writes where it leads, as
/// a path the user gave asks, or replaces the link itself.
enum class Links { Follow, Replace };

struct MyKadData {
    std::string name;
    std::string gmpc_name;
    std::string kpt_name;
    std::string nric;
    std::string gender;
    std::string old_ic;
    std::string dob;
    std::optional<int> age;
    std::string birth_place;
    std::string date_issued;
    std::string citizenship;
    std::string race;
    std::string religion;
    std::string address1;
    std::string address2;
    std::string address3;
    std::string postcode;
    std::string city;
    std::string state;
    std::string socso;
    std::string locality;
    pcsc::Bytes photo_jpeg;

    bool operator==(const MyKadData&) const = default;

    /// The 21 fields in order (age a number or null); never the photo bytes themselves. Driven
    /// by the field table, it is defined beside the record's JSON (RecordJson.cpp).
    nlohmann::ordered_json as_dict(IncludePhoto include_photo = IncludePhoto::No) const;

    /// Writes the photo bytes unchanged to `path` and returns it. The bytes go to a new file in
    /// the same folder, which then replaces `path` at once: a failed write leaves no file behind
    /// and an old file at `path` as it was. A new file is the user's alone (0600 on POSIX,
    /// whatever the umask; the folder's inherited ACL on Windows); a replaced one keeps its
    /// permissions; a link keeps pointing where it did. Devices such as /dev/null are written in
    /// place. Raises MyKadError "No JPEG photo was read from the card." for an empty photo;
    /// throws std::system_error when the file cannot be wholly written (a short write, a full
    /// disk, a failed close or rename).
    ///
    /// Every link on the way is followed only as the kernel's fs.protected_symlinks would: in a
    /// folder anyone may write to (sticky and world-writable, as /tmp), a link that neither the
    /// user nor the folder's owner made is refused (std::system_error, permission denied, naming
    /// the link) and nothing is written; so is another user's pipe there.
    ///
    /// With Links::Replace (for a name the program chose itself in a folder others may write
    /// to) nothing at `path` is followed or written in place: whatever is there, a link planted
    /// to another file included, is replaced by the new file, and the link's target is untouched.
    std::string save_photo(const std::string& path = "photo.jpg",
                           Links links = Links::Follow) const;
};

}  // namespace mykad
