#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "pcsc/Bytes.h"

namespace mykad {

/// Whether as_dict adds "photo_jpeg_bytes" (the photo's length) after "locality".
enum class IncludePhoto { No, Yes };

/// The identity record of one card read: 21 fields and the photo, in this order.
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

    /// The 21 fields in order (age a number or null); never the photo bytes themselves.
    nlohmann::ordered_json as_dict(IncludePhoto include_photo = IncludePhoto::No) const;

    /// Writes the photo bytes unchanged to `path` and returns it. Raises MyKadError "No JPEG
    /// photo was read from the card." for an empty photo; throws std::system_error when the file
    /// cannot be wholly written (a short write, a full disk, a failed close).
    std::string save_photo(const std::string& path = "photo.jpg") const;
};

}  // namespace mykad
