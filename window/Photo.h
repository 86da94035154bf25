#pragma once
// The photo preview's image support: Qt's JPEG image plugin, which Qt loads at run time and which
// may be missing. Without it the photo is still read and can still be saved.
//
//   IMAGE_SUPPORT_NAME         how the install notes name the plugin
//   THUMBNAIL_BOX              the box a thumbnail fits in
//   PREVIEW_LIMIT              the largest declared size the preview decodes at all
//   fit_within(size, box)      the size an image is shown at: shrunk to fit, never enlarged
//   load_jpeg_support()        the decoder and converter, or two empty handles without the plugin

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <functional>
#include <utility>

#include <tl/expected.hpp>

namespace tavrin {

/// The image-support component as the window's install notes name it.
inline constexpr const char* IMAGE_SUPPORT_NAME = "Qt JPEG plugin";

/// The largest thumbnail: 220 pixels wide, 280 high.
inline constexpr QSize THUMBNAIL_BOX{220, 280};

/// The largest picture the preview decodes, far beyond the card's 240 by 320. A few bytes of
/// JPEG can declare 45000 by 45000 pixels, which would take hundreds of megabytes and seconds to
/// decode; beyond this the preview declines from the declared size, before decoding anything.
inline constexpr QSize PREVIEW_LIMIT{4000, 4000};

/// A decoded photo, or the reason it could not be decoded, worded for the window.
using DecodedPhoto = tl::expected<QImage, QString>;

/// Decodes JPEG bytes into an image that fits `box`; the reason when the bytes cannot be decoded
/// or declare a size beyond PREVIEW_LIMIT.
using ImageDecoder = std::function<DecodedPhoto(const QByteArray& jpeg, QSize box)>;

/// Turns a decoded image into what a label shows.
using PhotoConverter = std::function<QPixmap(const QImage& image)>;

/// `size` shrunk to fit within `box` with its proportions kept; unchanged when it already fits.
QSize fit_within(QSize size, QSize box);

/// The decoder and converter when Qt can read JPEG now; two empty handles when it cannot.
std::pair<ImageDecoder, PhotoConverter> load_jpeg_support();

}  // namespace tavrin
