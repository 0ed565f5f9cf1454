// The RIFF WAVE reader and writer. Every size a file declares is checked against the bytes that
// are there before anything is read or allocated for it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/audio/audio.h"
#include "platform/os/os.h"

namespace korvo::audio {
namespace {

// Assembled byte by byte, low byte first, so the result does not depend on the host's byte order
// or on p's alignment: 44 AC (hex) gives 0xAC44, 44100.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
    // Each byte is widened before the shift; left as a promoted int, a top byte of 0x80 or more
    // would be shifted into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void PutId(std::vector<uint8_t>& v, const char* id) { v.insert(v.end(), id, id + 4); }

bool InTempFolder(const std::string& path) {
    const std::string& temp = os::PrivateTempFolder();
    // The separator after the prefix is required, so with a temp folder /t/ab the path /t/abc/x
    // does not count as inside it, nor does the folder itself. The comparison is purely textual.
    return !temp.empty() && path.size() > temp.size() && path.compare(0, temp.size(), temp) == 0 &&
           path[temp.size()] == '/';
}

struct Chunk {
    char id[4];
    // 64 bits wide, so that body + size cannot wrap for any declared 32-bit size.
    uint64_t body;  // offset of the chunk's bytes
    uint32_t size;
};

// Finds the first chunk with the id inside the RIFF chunk. A chunk that runs past the end of the
// RIFF chunk (or of the file) ends the search; when it is the one looked for, it is refused.
bool FindChunk(const ByteSource& src, uint64_t riffEnd, const char* id, Chunk* out, bool* overflow) {
    // The first chunk follows the RIFF id, the size field and the WAVE id, 4 bytes each.
    uint64_t off = 12;
    *overflow = false;
    while (off + 8 <= riffEnd) {
        uint8_t h[8];
        if (!src.ReadAt(off, h, 8)) return false;
        Chunk c;
        std::memcpy(c.id, h, 4);
        c.size = U32(h + 4);
        c.body = off + 8;
        const bool fits = c.body + c.size <= riffEnd;
        if (std::memcmp(c.id, id, 4) == 0) {
            if (!fits) {
                *overflow = true;
                return false;
            }
            *out = c;
            return true;
        }
        if (!fits) return false;
        // Chunk bodies are padded to an even length and the pad byte is not part of the size: a
        // chunk at 12 with size 5 has its body at 20 and the next header at 26.
        off = c.body + c.size + (c.size & 1);
    }
    return false;
}

// The declared size leaves out the first 8 bytes, so 36 means an end at 44. The sum is made in 64
// bits and capped at the source's real size, which bounds every later chunk search.
HResult RiffExtent(const ByteSource& src, uint64_t* riffEnd) {
    uint8_t h[12];
    if (src.Size() < 12 || !src.ReadAt(0, h, 12)) return HrFail;
    if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0) return HrFail;
    *riffEnd = std::min<uint64_t>(uint64_t(U32(h + 4)) + 8, src.Size());
    return HrOk;
}

}  // namespace

bool MemorySource::ReadAt(uint64_t offset, void* dst, size_t n) const {
    // Compared by subtraction once offset is known to be within size, since offset + n could wrap.
    if (offset > size || n > size - offset) return false;
    if (n) std::memcpy(dst, data + offset, n);
    return true;
}

FileSource::FileSource(const std::string& path) {
    fd = InTempFolder(path) ? os::OpenNoFollow(path, O_RDONLY) : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    // Only a regular file has an st_size that bounds its reads. Anything else leaves fd at -1,
    // which makes every ReadAt fail.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        fd = -1;
        return;
    }
    size = uint64_t(st.st_size);
}

FileSource::~FileSource() {
    if (fd >= 0) close(fd);
}

bool FileSource::ReadAt(uint64_t offset, void* dst, size_t n) const {
    if (fd < 0 || offset > size || n > size - offset) return false;
    auto* p = static_cast<uint8_t*>(dst);
    // pread may return fewer bytes than asked, so the loop goes on until n is used up; end of
    // file, should the file have shrunk since it was opened, fails the read.
    while (n > 0) {
        ssize_t r = pread(fd, p, n, off_t(offset));
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
        offset += uint64_t(r);
    }
    return true;
}

// Fills a local format and moves it out only at the end, so a failure leaves the caller's
// untouched.
HResult ReadWaveFormat(const ByteSource& src, WaveFormat* format) {
    if (!format) return HrInvalidArg;
    uint64_t riffEnd;
    if (RiffExtent(src, &riffEnd) != HrOk) return HrFail;
    Chunk fmt;
    bool overflow;
    if (!FindChunk(src, riffEnd, "fmt ", &fmt, &overflow) || fmt.size < 16) return HrFail;
    uint8_t b[18];
    if (!src.ReadAt(fmt.body, b, 16)) return HrFail;
    WaveFormat f;
    f.formatTag = U16(b);
    f.channels = U16(b + 2);
    f.samplesPerSec = U32(b + 4);
    f.avgBytesPerSec = U32(b + 8);
    f.blockAlign = U16(b + 12);
    f.bitsPerSample = U16(b + 14);
    if (f.formatTag != WaveFormatPcm && fmt.size >= 18) {
        // The extra bytes must lie inside the chunk. A non-PCM format whose chunk ends after 16
        // bytes has none.
        if (!src.ReadAt(fmt.body + 16, b + 16, 2)) return HrFail;
        const uint16_t extra = U16(b + 16);
        // With a chunk of 50 bytes, 32 extra bytes just fit and 33 are refused, before anything is
        // allocated for them.
        if (18u + extra > fmt.size) return HrFail;
        f.extra.resize(extra);
        if (extra && !src.ReadAt(fmt.body + 18, f.extra.data(), extra)) return HrFail;
    }
    // Fields that every later step divides by.
    if (f.channels == 0 || f.samplesPerSec == 0 || f.blockAlign == 0) return HrFail;
    *format = std::move(f);
    return HrOk;
}

// Only locates the samples; their bytes are not read. Each search starts again at the first chunk,
// so the order of the format and data chunks does not matter.
HResult ParseWave(const ByteSource& src, WaveLayout* out) {
    if (!out) return HrInvalidArg;
    WaveLayout w;
    if (ReadWaveFormat(src, &w.format) != HrOk) return HrFail;
    uint64_t riffEnd;
    if (RiffExtent(src, &riffEnd) != HrOk) return HrFail;
    Chunk data;
    bool overflow;
    if (!FindChunk(src, riffEnd, "data", &data, &overflow)) return HrFail;
    w.dataOffset = data.body;
    w.dataSize = data.size;
    *out = std::move(w);
    return HrOk;
}

std::vector<uint8_t> BuildWaveFile(const WaveFormat& f, const void* data, uint32_t size) {
    std::vector<uint8_t> v;
    v.reserve(44 + size_t(size));
    PutId(v, "RIFF");
    // The 44 header bytes less the 8 that the RIFF size leaves out: 100 bytes of samples give 136.
    Put32(v, size + 36);
    PutId(v, "WAVE");
    PutId(v, "fmt ");
    Put32(v, 16);
    Put16(v, f.formatTag);
    Put16(v, f.channels);
    Put32(v, f.samplesPerSec);
    Put32(v, f.avgBytesPerSec);
    Put16(v, f.blockAlign);
    Put16(v, f.bitsPerSample);
    PutId(v, "data");
    Put32(v, size);
    if (size) v.insert(v.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return v;
}

bool WriteWaveFile(const std::string& path, const WaveFormat& format, const void* data, uint32_t size) {
    std::vector<uint8_t> bytes = BuildWaveFile(format, data, size);
    int fd = os::OpenNoFollow(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    const uint8_t* p = bytes.data();
    size_t left = bytes.size();
    bool ok = true;
    // write may take only part of what is left, so p and left advance by what it accepted.
    while (left > 0) {
        ssize_t w = write(fd, p, left);
        if (w <= 0) {
            ok = false;
            break;
        }
        p += w;
        left -= size_t(w);
    }
    // close comes first in the condition so that the descriptor is released after a failed write
    // too; its own failure also counts as a failed save.
    return close(fd) == 0 && ok;
}

}  // namespace korvo::audio
