// The image module's commands against the table in image/image.h.
#include <array>

#include "image/image.h"
#include "startup/bad_calls.h"

namespace korvo::image {
namespace {

using test::BadCall;
using test::BadCalls;
using test::Gives;
using test::Scratch;
using Pixels = std::array<uint8_t, 64>;

// Runs the image commands on numbers that are missing, freed or out of range, then on image 8
// while it is unlocked, locked and unlocked again, and last on bad areas, sizes and files. The
// lock state of image 8 carries from one table to the next, so the LockImage and UnlockImage calls
// between the tables decide what each one tests. Image 9 is the target of calls that must all
// fail, and it is checked twice to be still absent.
TEST_F(BadCalls, Images) {
    // The other arguments are ordinary values or scratch places to write to, so the image number n
    // is what makes each call bad.
    const BadCall uses[] = {
        KORVO_BAD_CALL(DeleteImage, n),
        KORVO_BAD_CALL(DeleteImageAnyNumber, n),
        KORVO_BAD_CALL(ImageExists, n),
        KORVO_BAD_CALL(ImageExistsAnyNumber, n),
        KORVO_BAD_CALL(ImageIsCubeMap, n),
        KORVO_BAD_CALL(SaveImage, "bad.x", n),
        KORVO_BAD_CALL(SaveImageWithCompression, "bad.x", n, 1),
        KORVO_BAD_CALL(LockImage, n),
        KORVO_BAD_CALL(UnlockImage, n),
        KORVO_BAD_CALL(WriteImagePixel, n, 1, 1, 1, 1, 1, 1),
        KORVO_BAD_CALL(ReadImagePixel, n, 1, 1, Scratch<int>(), Scratch<int>(), Scratch<int>()),
        KORVO_BAD_CALL(SetImageTranslucency, n, 1),
        KORVO_BAD_CALL(StretchImageToSize, n, 1, 1),
        KORVO_BAD_CALL(GetImageData, n, Scratch<int>(), Scratch<int>(), Scratch<int>(), Scratch<uint8_t*>(),
                       Scratch<int>(), 1),
        KORVO_BAD_CALL(PasteImage, n, 1, 1),
        KORVO_BAD_CALL(PasteImageWithTransparency, n, 1, 1, 1),
        KORVO_BAD_CALL(SetImageLink, n, Scratch<int>(), 1),
        KORVO_BAD_CALL(GetImageLink, n, Scratch<void*>(), Scratch<int>()),
        KORVO_BAD_CALL(GetImageTexture, n),
        KORVO_BAD_CALL(GetImageWidth, n),
        KORVO_BAD_CALL(GetImageHeight, n),
        KORVO_BAD_CALL(GetImageURatio, n),
        KORVO_BAD_CALL(GetImageVRatio, n),
        KORVO_BAD_CALL(GetImageName, n),
    };
    // The services and the commands the table names: nothing recorded, or their own answer.
    const test::Exceptions services = {
        {"DeleteImageAnyNumber", {}}, {"ImageExistsAnyNumber", {}}, {"ImageIsCubeMap", {}},
        {"GetImageData", {}},         {"SetImageLink", {}},         {"GetImageLink", {}},
        {"GetImageTexture", {}},      {"GetImageWidth", {0, -1}},   {"GetImageHeight", {0, -1}},
        {"GetImageURatio", {0, 1}},   {"GetImageVRatio", {0, 1}},   {"GetImageName", {}},
        {"ImageExists", {}},
    };
    // Starts from the same exceptions and replaces two. ImageExists and GetImageName are silent
    // for a missing image but record 501 when the number itself is out of range.
    test::Exceptions outside = services;
    outside["GetImageName"] = {501};
    outside["ImageExists"] = {501};
    // Asks through ImageExistsAnyNumber because ImageExists would record 501 of its own for the
    // numbers out of range.
    const auto none = [](int n) { return [n] { return ImageExistsAnyNumber(n) == 0; }; };
    test::ExpectGives("missing", uses, 5, {502}, services, none(5));
    MakeImage(6, 4, 4);
    DeleteImage(6);
    test::ExpectGives("freed", uses, 6, {502}, services, none(6));
    // 0 and -7 lie below the range and 22000001 above it. Commands without an exception now record
    // 501 where a missing image gave 502.
    for (int n : {0, -7, 22000001}) test::ExpectGives("out of range", uses, n, {501}, outside, none(n));

    // Calls out of order and values out of range.
    MakeImage(8, 4, 4);
    const BadCall order[] = {
        KORVO_BAD_CALL(UnlockImage, n),
        KORVO_BAD_CALL(WriteImagePixel, n, 0, 0, 1, 2, 3, 4),
        KORVO_BAD_CALL(ReadImagePixel, n, 0, 0, Scratch<int>(), Scratch<int>(), Scratch<int>()),
    };
    // {0, 0, true} expects no number and an answer of 0, with the report made by a box instead.
    // UnlockImage on an image that is not locked is silent.
    test::ExpectGives("not locked", order, 8, {0, 0, true}, {{"UnlockImage", {}}});
    // Image 8 stays locked for the next two tables. A second lock and a change of translucency are
    // both refused with a box.
    LockImage(8);
    const BadCall locked[] = {KORVO_BAD_CALL(LockImage, n), KORVO_BAD_CALL(SetImageTranslucency, n, 1)};
    test::ExpectGives("locked", locked, 8, {0, 0, true});
    // An image the program holds locked does not take pixels from a memory block.
    const BadCall lockedData[] = {KORVO_BAD_CALL(SetImageData, n, 4, 4, 32, Scratch<Pixels>()->data(), 64)};
    // The data itself fits: 4 by 4 pixels of 32 bits are 4 * 4 * 4 = 64 bytes, the size of Pixels.
    // That leaves the lock as the reason for the 500.
    test::ExpectGives("locked", lockedData, 8, {500});
    // Without this unlock the grabs into image 8 below would meet a locked image as well as their
    // bad areas.
    UnlockImage(8);
    const BadCall values[] = {
        KORVO_BAD_CALL(GrabImage, n, 10, 10, 5, 20),
        KORVO_BAD_CALL(GrabImage, n, 0, 0, 0, 0),
        KORVO_BAD_CALL(GrabImageWithMode, n, 0, 0, 100000, 10, 1),
        KORVO_BAD_CALL(MakeImage, 9, 0, 4),
        KORVO_BAD_CALL(SetImageData, 9, 0, 4, 32, Scratch<uint8_t>(), 1),
        KORVO_BAD_CALL(SetImageMemoryMode, 3),
    };
    // The default 504 covers the three grabs: one reversed (10 back to 5), one empty and one
    // reaching out to 100000. The other three commands report in their own ways and are listed by
    // name.
    test::ExpectGives(
        "values", values, 8, {504},
        {{"MakeImage", {0, 0, true}}, {"SetImageData", {500}}, {"SetImageMemoryMode", {0, 0, true}}});
    // Image 9 was asked for with a width of 0 by both MakeImage and SetImageData, and neither may
    // leave it half made.
    EXPECT_EQ(ImageExists(9), 0);

    // Loads and grabs into a number out of range, loads of a picture not there, a filter mode
    // out of range.
    const test::Expected more[] = {
        {KORVO_BAD_CALL(LoadImageFile, "none.png", n), {501}},
        {KORVO_BAD_CALL(LoadImageWithMode, "none.png", n, 1), {501}},
        {KORVO_BAD_CALL(GrabImage, n, 0, 0, 10, 10), {501}},
        {KORVO_BAD_CALL(LoadImageFile, "none.png", 9), {506}},
        {KORVO_BAD_CALL(LoadImageWithMode, "none.png", 9, 1), {506}},
        {KORVO_BAD_CALL(SetMipmapFilter, 99), {}},
    };
    // Here n is 0. The first two rows have a bad number and a missing file together and expect
    // 501, so the number is reported ahead of the file. With the usable number 9 the missing file
    // gives 506.
    test::ExpectEach("loads", more, 0);
    EXPECT_EQ(ImageExists(9), 0);
}

}  // namespace
}  // namespace korvo::image
