#include "card/MyKadData.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "card/MyKadError.h"

namespace mykad {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

/// The error for a photo file that was not wholly written, with the system's reason.
std::system_error write_error(const std::string& path) {
    // A short fwrite need not set errno; EIO then stands for "the data did not all go out".
    const int error = errno != 0 ? errno : EIO;
    return std::system_error(error, std::generic_category(),
                             "Could not write the photo to \"" + path + "\"");
}

}  // namespace

nlohmann::ordered_json MyKadData::as_dict(IncludePhoto include_photo) const {
    nlohmann::ordered_json dict;
    dict["name"] = name;
    dict["gmpc_name"] = gmpc_name;
    dict["kpt_name"] = kpt_name;
    dict["nric"] = nric;
    dict["gender"] = gender;
    dict["old_ic"] = old_ic;
    dict["dob"] = dob;
    dict["age"] = age ? nlohmann::ordered_json(*age) : nlohmann::ordered_json(nullptr);
    dict["birth_place"] = birth_place;
    dict["date_issued"] = date_issued;
    dict["citizenship"] = citizenship;
    dict["race"] = race;
    dict["religion"] = religion;
    dict["address1"] = address1;
    dict["address2"] = address2;
    dict["address3"] = address3;
    dict["postcode"] = postcode;
    dict["city"] = city;
    dict["state"] = state;
    dict["socso"] = socso;
    dict["locality"] = locality;
    if (include_photo == IncludePhoto::Yes) {
        dict["photo_jpeg_bytes"] = photo_jpeg.size();
    }
    return dict;
}

std::string MyKadData::save_photo(const std::string& path) const {
    if (photo_jpeg.empty()) {
        throw MyKadError("No JPEG photo was read from the card.");
    }
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        throw write_error(path);
    }
    if (std::fwrite(photo_jpeg.data(), 1, photo_jpeg.size(), file.get()) != photo_jpeg.size() ||
        std::fflush(file.get()) != 0) {
        throw write_error(path);
    }
    // The close is where a full disk can first show on some file systems, so it is checked too.
    if (std::fclose(file.release()) != 0) {
        throw write_error(path);
    }
    return path;
}

}  // namespace mykad
