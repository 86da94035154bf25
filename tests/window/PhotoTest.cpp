// The photo preview's image support, through Qt's JPEG plugin as the window loads it: the demo
// card's photo, a damaged one, and the sizes a thumbnail takes. No display and no PC/SC: this
// program also runs under Wine, where it shows that the Windows build finds its plugin.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>

#include "window/Photo.h"

namespace {

QGuiApplication& application() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "window_photo_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

QByteArray demo_photo() {
    QFile file(QStringLiteral(TAVRIN_SOURCE_DIR "/sim/demo/photo.jpg"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.errorString().toStdString();
    return file.readAll();
}

TEST(Photo, AThumbnailShrinksToItsBoxKeepingItsShapeAndNeverGrows) {
    struct Case {
        QSize size;
        QSize shown;
    };
    const Case cases[] = {
        {{240, 320}, {210, 280}},    // the card's photo: as high as the box
        {{440, 280}, {220, 140}},    // wide: as wide as the box
        {{100, 120}, {100, 120}},    // small: as it is
        {{220, 280}, {220, 280}},    // the box itself
        {{4000, 1}, {220, 1}},       // never narrower than a pixel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height());
        EXPECT_EQ(tavrin::fit_within(c.size, tavrin::THUMBNAIL_BOX), c.shown);
    }
}

TEST(Photo, TheDemoCardsPhotoDecodesToItsThumbnail) {
    application();
    const auto [decoder, converter] = tavrin::load_jpeg_support();
    ASSERT_TRUE(decoder) << "no JPEG support: the image plugin was not found";
    ASSERT_TRUE(converter);
    const auto decoded = decoder(demo_photo(), tavrin::THUMBNAIL_BOX);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().toStdString();
    const QImage& image = *decoded;
    EXPECT_EQ(image.size(), tavrin::fit_within({240, 320}, tavrin::THUMBNAIL_BOX));
    // A picture, not a blank: the generated portrait has more than one colour.
    EXPECT_NE(image.pixel(0, 0), image.pixel(image.width() / 2, image.height() / 2));
    EXPECT_FALSE(converter(image).isNull());
}

TEST(Photo, DamagedBytesGiveAReasonNotAnImage) {
    application();
    const auto [decoder, converter] = tavrin::load_jpeg_support();
    ASSERT_TRUE(decoder);
    const QByteArray photo = demo_photo();
    for (const QByteArray& bytes : {QByteArray(), photo.left(2), QByteArray(64, '\x55')}) {
        SCOPED_TRACE(bytes.size());
        const auto decoded = decoder(bytes, tavrin::THUMBNAIL_BOX);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_FALSE(decoded.error().isEmpty());
    }
}

}  // namespace
