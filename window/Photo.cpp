#include "window/Photo.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <algorithm>

namespace tavrin {

namespace {

// Qt's reason for a failed decode, or a plain one where Qt has none to give.
QString reason_of(const QImageReader& reader) {
    if (reader.error() == QImageReader::UnknownError) {
        return QCoreApplication::translate("Photo", "damaged image data");
    }
    return reader.errorString();
}

DecodedPhoto decode_jpeg(const QByteArray& jpeg, QSize box) {
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        return tl::unexpected(reason_of(reader));
    }
    if (size.width() > PREVIEW_LIMIT.width() || size.height() > PREVIEW_LIMIT.height()) {
        return tl::unexpected(QCoreApplication::translate("Photo", "%1 x %2 pixels is too large")
                                  .arg(size.width())
                                  .arg(size.height()));
    }
    const QSize shown = fit_within(size, box);
    // The plugin decodes straight to the smaller size, which is both quicker and smoother than
    // decoding in full and scaling afterwards.
    if (shown != size) {
        reader.setScaledSize(shown);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return tl::unexpected(reason_of(reader));
    }
    return image;
}

}  // namespace

QSize fit_within(QSize size, QSize box) {
    if (size.width() <= box.width() && size.height() <= box.height()) {
        return size;
    }
    const QSize scaled = size.scaled(box, Qt::KeepAspectRatio);
    return {std::max(scaled.width(), 1), std::max(scaled.height(), 1)};
}

std::pair<ImageDecoder, PhotoConverter> load_jpeg_support() {
    if (!QImageReader::supportedImageFormats().contains("jpeg")) {
        return {};
    }
    return {decode_jpeg, [](const QImage& image) { return QPixmap::fromImage(image); }};
}

}  // namespace tavrin
