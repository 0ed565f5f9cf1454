// A small AVI writer of our own for the clip decoder's tests and the fuzz seeds: uncompressed
// 24-bit pictures (one colour each) and, optionally, 16-bit PCM sound, with the index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvo::media::test {

// Describes a small test clip, which the writer turns into a complete AVI file in memory. Chunks
// are built from the inside out, because each one stores its body's size ahead of the body: stream
// headers first, then the picture and sound data with its index, then the enclosing RIFF chunk.
// The defaults give three silent 16 by 8 pictures: red, green and blue.
struct AviRecipe {
    int32_t width = 16, height = 8;
    // Must not be zero: the main header divides by it.
    uint32_t framesPerSecond = 10;
    // One picture a colour, 0xRRGGBB.
    std::vector<uint32_t> colours{0xFF0000, 0x00FF00, 0x0000FF};
    uint32_t sampleRate = 0;  // 0: no sound
    uint16_t channels = 1;
    // Sound samples a picture, each a constant `level`.
    uint32_t samplesPerPicture = 0;
    int16_t level = 8000;
};

inline std::vector<uint8_t> WriteAvi(const AviRecipe& r) {
    using Bytes = std::vector<uint8_t>;
    // Both put helpers write the low byte first, whatever the host's byte order: 0x1234 becomes 34
    // 12.
    auto put16 = [](Bytes& b, uint32_t v) {
        for (int i = 0; i < 2; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    auto put32 = [](Bytes& b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    auto fourcc = [](Bytes& b, const char* c) { b.insert(b.end(), c, c + 4); };
    // The stored size leaves out the padding byte that keeps the next chunk on an even offset: a
    // 3-byte body records 3 but takes up 12 bytes with its 8-byte header.
    auto chunk = [&](const char* id, const Bytes& body) {
        Bytes b;
        fourcc(b, id);
        put32(b, uint32_t(body.size()));
        b.insert(b.end(), body.begin(), body.end());
        if (body.size() % 2) b.push_back(0);
        return b;
    };
    auto list = [&](const char* kind, const std::vector<Bytes>& parts) {
        Bytes body;
        fourcc(body, kind);
        for (const Bytes& p : parts) body.insert(body.end(), p.begin(), p.end());
        return chunk("LIST", body);
    };
    // Sound needs both a rate and samples for each picture; with either at zero the file has one
    // stream.
    const bool sound = r.sampleRate > 0 && r.samplesPerPicture > 0;
    // Rows are padded to a multiple of four bytes: width 5 needs 15 and takes 16, width 16 needs
    // exactly 48.
    const uint32_t pitch = (uint32_t(r.width) * 3 + 3) & ~3u;
    const uint32_t pictureBytes = pitch * uint32_t(r.height);
    const uint32_t soundBytes = r.samplesPerPicture * r.channels * 2u;
    const uint32_t frames = uint32_t(r.colours.size());

    // Rate divided by scale gives units a second: pictures for video, sample frames for sound. The
    // length counts those same units.
    auto streamHeader = [&](const char* type, uint32_t scale, uint32_t rate, uint32_t length,
                            uint32_t bufferSize, uint32_t sampleSize) {
        Bytes h;
        fourcc(h, type);
        put32(h, 0);  // handler
        put32(h, 0);  // flags
        put32(h, 0);  // priority, language
        put32(h, 0);  // initial frames
        put32(h, scale);
        put32(h, rate);
        put32(h, 0);  // start
        put32(h, length);
        put32(h, bufferSize);
        put32(h, 0xFFFFFFFF);  // quality
        put32(h, sampleSize);
        put16(h, 0), put16(h, 0), put16(h, uint32_t(r.width)), put16(h, uint32_t(r.height));
        return chunk("strh", h);
    };
    Bytes main;
    // Microseconds a picture, rounded down: 10 a second gives 100000, 30 gives 33333. The video
    // stream header keeps the exact rate.
    put32(main, 1000000 / r.framesPerSecond);
    put32(main, (pictureBytes + soundBytes) * r.framesPerSecond);
    put32(main, 0);
    put32(main, 0x10);  // has an index
    put32(main, frames);
    put32(main, 0);
    put32(main, sound ? 2 : 1);
    put32(main, pictureBytes);
    put32(main, uint32_t(r.width));
    put32(main, uint32_t(r.height));
    for (int i = 0; i < 4; ++i) put32(main, 0);

    Bytes bitmap;
    put32(bitmap, 40);
    put32(bitmap, uint32_t(r.width));
    put32(bitmap, uint32_t(r.height));  // positive: the bottom row first
    put16(bitmap, 1);
    put16(bitmap, 24);
    put32(bitmap, 0);  // uncompressed
    put32(bitmap, pictureBytes);
    for (int i = 0; i < 4; ++i) put32(bitmap, 0);
    std::vector<Bytes> header{chunk("avih", main),
                              list("strl", {streamHeader("vids", 1, r.framesPerSecond, frames, pictureBytes, 0),
                                            chunk("strf", bitmap)})};
    if (sound) {
        Bytes wave;
        put16(wave, 1);  // PCM
        put16(wave, r.channels);
        put32(wave, r.sampleRate);
        put32(wave, r.sampleRate * r.channels * 2u);
        put16(wave, r.channels * 2u);
        put16(wave, 16);
        put16(wave, 0);
        // With mono sound at 8000 Hz the scale is 2 and the rate 16000, so 8000 sample frames a
        // second.
        header.push_back(list("strl", {streamHeader("auds", r.channels * 2u, r.sampleRate * r.channels * 2u,
                                                    frames * r.samplesPerPicture, soundBytes, r.channels * 2u),
                                       chunk("strf", wave)}));
    }

    Bytes movie, index;
    fourcc(movie, "movi");
    // The index entry must be written before the chunk is appended, while the size of `movie` is
    // still the chunk's offset. The first entry is therefore 4, just past the tag.
    auto add = [&](const char* id, const Bytes& body, uint32_t flags) {
        fourcc(index, id);
        put32(index, flags);
        put32(index, uint32_t(movie.size()));  // from the "movi" tag
        put32(index, uint32_t(body.size()));
        const Bytes c = chunk(id, body);
        movie.insert(movie.end(), c.begin(), c.end());
    };
    for (uint32_t colour : r.colours) {
        Bytes picture;
        for (int32_t y = 0; y < r.height; ++y) {
            for (int32_t x = 0; x < r.width; ++x)
                picture.insert(picture.end(), {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16)});
            picture.resize(picture.size() + pitch - uint32_t(r.width) * 3);
        }
        // The digits in the chunk name are the stream number, so 00 and 01 must match the order of
        // the stream lists in the header.
        add("00db", picture, 0x10);
        if (sound) {
            Bytes samples;
            // The cast keeps the bit pattern of a negative level: -1 is written as FF FF. Each
            // channel gets the same value.
            for (uint32_t i = 0; i < r.samplesPerPicture * r.channels; ++i) put16(samples, uint16_t(r.level));
            add("01wb", samples, 0x10);
        }
    }
    Bytes body;
    fourcc(body, "AVI ");
    // `movie` already starts with its list tag, so it is wrapped by `chunk`; `list` would add a
    // second tag.
    for (const Bytes& p : {list("hdrl", header), chunk("LIST", movie), chunk("idx1", index)})
        body.insert(body.end(), p.begin(), p.end());
    return chunk("RIFF", body);
}

}  // namespace korvo::media::test
