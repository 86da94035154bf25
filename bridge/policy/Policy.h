#pragma once
// Who may ask the bridge for what: the port it answers on (for the Host check) and, per browser
// origin, the fields, whether the photo it is granted, and whether it may read from a frame in
// a page of an origin that is not granted.
//
//   origin_fault(origin)   why `origin` is not a scheme://host[:port] origin, or nothing
//   insecure_origin(o)     whether `o` is plain http:// from another computer
//   full_grant()           every field and the photo (what --allow-origin grants)

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "card/ReadRequest.h"

namespace bridge {

inline constexpr std::uint16_t DEFAULT_PORT = 24880;

enum class PhotoGrant { Refused, Granted };

/// Where a page of the origin may read from when it is a frame inside another page: only inside
/// a top-level page whose origin is granted as well, or (the config's "frames": true) inside any.
/// A granted page framed by a hostile one would read for itself while the frame's owner steers
/// the clerk's clicks.
enum class FrameGrant { GrantedTopOnly, AnyTop };

struct Grant {
    mykad::FieldSet fields;
    PhotoGrant photo = PhotoGrant::Refused;
    FrameGrant frames = FrameGrant::GrantedTopOnly;
    bool operator==(const Grant&) const = default;
};

struct Policy {
    std::uint16_t port = DEFAULT_PORT;
    std::map<std::string, Grant, std::less<>> origins;  // exact origin text -> its grant
};

/// Every field and the photo.
Grant full_grant();

/// Why `origin` is not an origin as a browser sends it (http or https, a host, an optional port,
/// nothing after), with the form it should have where that can be told; nothing when it is one.
std::optional<std::string> origin_fault(std::string_view origin);

/// Whether `origin` is plain http:// on another computer than this one (localhost, 127.0.0.1 and
/// [::1] are this one): a page that anyone on its network path can change.
bool insecure_origin(std::string_view origin);

}  // namespace bridge
