// The sound system over the audio device, sounds as sets of buffers filled from their WAV
// source, the WAV source itself and the record manager.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/os/os.h"
#include "sound/sound_internal.h"

namespace korvo::sound {

using namespace audio;

// The table is built on the first call, so code running during static initialisation can use it
// whatever the order of the source files.
std::vector<WaveResource>& WaveResourceTable() {
    static std::vector<WaveResource> table;
    return table;
}

// ---- CWaveFileIO ---------------------------------------------------------------------------
namespace {

// Name and type are compared without regard to case and the first match wins. The pointer leads
// into the table's vector and is good until that vector changes.
const WaveResource* FindResource(const std::string& name, const char* type) {
    for (const WaveResource& r : WaveResourceTable())
        if (strcasecmp(r.name.c_str(), name.c_str()) == 0 && strcasecmp(r.type.c_str(), type) == 0) return &r;
    return nullptr;
}

// write may take fewer bytes than it was given, so the loop goes on from where it stopped. On
// failure part of the data may already be in the file.
bool WriteAll(int fd, const void* data, size_t n) {
    auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// The bytes are laid out low to high whatever the host's order, as RIFF wants: 0x1234 becomes 34
// 12 00 00. pwrite leaves the file position where it was.
bool WriteU32At(int fd, uint64_t offset, uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return pwrite(fd, b, 4, off_t(offset)) == 4;
}

// The character after the prefix must be a slash, so with the folder /tmp/a the path /tmp/a/x
// matches and /tmp/ab/x does not. An empty folder name matches nothing.
bool InTempFolder(const std::string& path) {
    const std::string& t = os::PrivateTempFolder();
    return !t.empty() && path.compare(0, t.size(), t) == 0 && path.size() > t.size() && path[t.size()] == '/';
}

}  // namespace

CWaveFileIO::~CWaveFileIO() { Close(); }

// memoryData points into ownedMemory, so it is set after the move. fromMemory stays false, which
// marks the bytes as this object's own and lets FreeMemoryData drop them.
void CWaveFileIO::SetOwnedMemory(std::vector<uint8_t> bytes) {
    ownedMemory = std::move(bytes);
    memoryData = ownedMemory.data();
    memorySize = static_cast<uint32_t>(ownedMemory.size());
    memoryCursor = 0;
}

void CWaveFileIO::FreeMemoryData() {
    ownedMemory = {};
    // The pointer is cleared when it led into ownedMemory, which has just gone. Memory lent
    // through OpenFromMemory belongs to the caller, so its pointer is left alone.
    if (!fromMemory) {
        memoryData = nullptr;
        memorySize = 0;
    }
}

// Mode 1 reads, and other modes create or empty a file for writing. A file that cannot be opened
// still gives HrOk, so callers have to look at format (reading) or meet HrNotInitialized from
// Write to learn that nothing is open.
HResult CWaveFileIO::Open(const std::string& name, const WaveFormat* fmt, int openMode) {
    mode = openMode;
    if (openMode == 1) {
        format.reset();
        Close();
        auto file = std::make_unique<FileSource>(name);
        if (file->Ok()) {
            source = std::move(file);
        } else {
            const WaveResource* r = FindResource(name, "WAVE");
            if (!r) r = FindResource(name, "WAV");
            if (!r || r->bytes.empty()) return HrOk;  // no format, no handle
            // The source is given the address of this object's own copy, so later changes to the
            // resource table do not reach it. Close drops the source before the copy.
            resourceCopy = r->bytes;
            source = std::make_unique<MemorySource>(resourceCopy.data(), resourceCopy.size());
        }
        HResult hr = ReadFormat();
        // Finding the data chunk sets dataOffset and dataLeft, so Read can follow straight after a
        // successful Open.
        if (!Failed(hr)) hr = ResetToData();
        if (Failed(hr)) {
            Close();
            return hr;
        }
        dataSize = dataLeft;
        return HrOk;
    }
    if (!fmt) return HrInvalidArg;
    Close();
    // Files in the private temporary folder are readable by their owner alone and are opened
    // through OpenNoFollow; others get the usual 0644, less the umask.
    fd = InTempFolder(name) ? os::OpenNoFollow(name, O_RDWR | O_CREAT | O_TRUNC, 0600)
                            : open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return HrOk;
    HResult hr = WriteHeader(*fmt);
    // In write mode this appends the data chunk's header, so it has to follow WriteHeader.
    if (!Failed(hr)) hr = ResetToData();
    return hr;
}

// Keeps the caller's pointer without copying, so the memory must last until the reading is done or
// the pointer is cleared. Modes other than 1 are refused, although the fields have been set by
// then.
HResult CWaveFileIO::OpenFromMemory(const uint8_t* data, uint32_t size, const WaveFormat& fmt, int openMode) {
    format = fmt;
    memoryData = data;
    memorySize = size;
    memoryCursor = 0;
    dataSize = size;
    fromMemory = true;
    mode = openMode;
    return openMode == 1 ? HrOk : HrNotImpl;
}

HResult CWaveFileIO::ReadFormat() {
    if (!source) return HrNotInitialized;
    // Parsed into a local first, so format holds either a complete description or nothing.
    WaveFormat f;
    if (Failed(ReadWaveFormat(*source, &f))) {
        format.reset();
        return HrFail;
    }
    format = std::move(f);
    return HrOk;
}

// Rewinds a sound being read, but in write mode it appends a new data header and moves dataStart,
// so Open calls it once there. Read mode parses the file on the first call and keeps the layout
// until Close, which makes later rewinds cheap enough for looping streams.
HResult CWaveFileIO::ResetToData() {
    if (fromMemory) {
        memoryCursor = 0;
        return HrOk;
    }
    if (mode == 1) {
        if (!source) return HrNotInitialized;
        if (!dataFound) {
            WaveLayout layout;
            if (Failed(ParseWave(*source, &layout))) return HrFail;
            dataOffset = layout.dataOffset;
            dataSize = layout.dataSize;
            dataFound = true;
        }
        dataLeft = dataSize;
        return HrOk;
    }
    if (fd < 0) return HrNotInitialized;
    // The "data" chunk starts where the header ended; its size is written at Close.
    const uint8_t header[8] = {'d', 'a', 't', 'a', 0, 0, 0, 0};
    // Taken before the header is written, so it marks the chunk's name, with the size at +4 and
    // the samples at +8. After a PCM header of 48 bytes these are 48, 52 and 56.
    dataStart = uint64_t(lseek(fd, 0, SEEK_END));
    if (!WriteAll(fd, header, 8)) return HrFail;
    return HrOk;
}

// Gives at most what is left and returns HrOk with a short count at the end of the data. Callers
// that loop must therefore treat a count of 0 as the end.
HResult CWaveFileIO::Read(uint8_t* destination, uint32_t count, uint32_t* read) {
    if (!destination || !read) return HrInvalidArg;
    *read = 0;
    if (fromMemory || (memoryData && !source)) {
        // The inner min keeps the unsigned subtraction from wrapping if the cursor lies past the
        // end. With size 100, cursor 80 and count 50 the result is 20.
        uint32_t n = std::min(count, memorySize - std::min(memoryCursor, memorySize));
        if (n) std::memcpy(destination, memoryData + memoryCursor, n);
        memoryCursor += n;
        *read = n;
        return HrOk;
    }
    if (!source) return HrNotInitialized;
    uint32_t n = std::min(count, dataLeft);
    // The file position comes from what has been used so far: offset 44, size 1000 and 400 left
    // read at 644. dataLeft changes after success, so a failed read can be tried again at the same
    // place.
    if (n && !source->ReadAt(dataOffset + (dataSize - dataLeft), destination, n)) return HrFail;
    dataLeft -= n;
    *read = n;
    return HrOk;
}

// Appends after what has been written so far. The count is either 0 or the full amount, though
// after a failure some bytes may have reached the file.
HResult CWaveFileIO::Write(uint32_t count, const uint8_t* src, uint32_t* written) {
    if (fromMemory) return HrNotImpl;
    if (!src || !written) return HrInvalidArg;
    *written = 0;
    if (fd < 0) return HrNotInitialized;
    if (!WriteAll(fd, src, count)) return HrFail;
    *written = count;
    return HrOk;
}

// Builds the header in memory and writes it in one go. The RIFF size stays 0 here because it is
// not known until Close.
HResult CWaveFileIO::WriteHeader(const WaveFormat& f) {
    if (fd < 0) return HrNotInitialized;
    std::vector<uint8_t> h = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    auto put16 = [&](uint16_t v) { h.insert(h.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto put32 = [&](uint32_t v) {
        h.insert(h.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    };
    const bool pcm = f.formatTag == WaveFormatPcm;
    // A non-PCM format needs 18 bytes, the last two holding the length of the extra data, plus
    // that data. Five extra bytes give 23; the padding byte added below keeps the next chunk on an
    // even offset and is not counted in the size.
    const uint32_t fmtSize = pcm ? 16 : 18 + uint32_t(f.extra.size());
    put32(fmtSize);
    put16(f.formatTag);
    put16(f.channels);
    put32(f.samplesPerSec);
    put32(f.avgBytesPerSec);
    put16(f.blockAlign);
    put16(f.bitsPerSample);
    if (!pcm) {
        put16(static_cast<uint16_t>(f.extra.size()));
        h.insert(h.end(), f.extra.begin(), f.extra.end());
        if (fmtSize & 1) h.push_back(0);
    }
    h.insert(h.end(), {'f', 'a', 'c', 't', 4, 0, 0, 0});
    // The header starts the file, so an offset within h is also the file offset: 44 for PCM. Close
    // writes over the placeholder put there next.
    factValue = h.size();
    put32(0xFFFFFFFFu);
    riffStart = 0;
    format = f;
    return WriteAll(fd, h.data(), h.size()) ? HrOk : HrFail;
}

// Open calls this too, to let go of an earlier file. format, dataSize and the memory pointers
// survive, so a closed source can still tell its format and length.
HResult CWaveFileIO::Close() {
    source.reset();
    resourceCopy = {};
    dataFound = false;
    if (fd < 0) return HrOk;
    // Sizes of the data and RIFF chunks, and the "fact" value 0.
    const uint64_t end = uint64_t(lseek(fd, 0, SEEK_END));
    bool ok = true;
    // A dataStart of 0 means that no data chunk was begun. With 1000 sample bytes after a 48-byte
    // PCM header the end is 1056, so the data size is 1056 - 48 - 8 = 1000 and the RIFF size 1048.
    if (dataStart) ok = WriteU32At(fd, dataStart + 4, uint32_t(end - dataStart - 8));
    ok = ok && WriteU32At(fd, riffStart + 4, uint32_t(end - 8));
    if (factValue) ok = ok && WriteU32At(fd, factValue, 0);
    // close stands first in the expression so that the descriptor is released even when a size
    // could not be written.
    ok = close(fd) == 0 && ok;
    fd = -1;
    return ok ? HrOk : HrFail;
}

// ---- CSound --------------------------------------------------------------------------------

CSound::CSound() = default;

// Filling the first buffer serves the whole set, because the others are duplicates that share its
// samples. The source must still hold its data at this point; the creating functions let it go
// afterwards.
CSound::CSound(std::vector<std::shared_ptr<Buffer>> b, uint32_t bytes, std::shared_ptr<CWaveFileIO> src,
               bool fill)
    : buffers(std::move(b)), bufferBytes(bytes), waveSource(std::move(src)) {
    bufferCount = static_cast<uint32_t>(buffers.size());
    if (fill && !buffers.empty()) FillBuffer(buffers[0].get(), false);
    for (auto& buf : buffers) buf->SetCurrentPosition(0);
}

Buffer* CSound::GetBuffer(uint32_t i) const { return i < buffers.size() ? buffers[i].get() : nullptr; }

HResult CSound::Get3DBuffer(uint32_t i, std::shared_ptr<Buffer>* out) const {
    if (!out) return HrInvalidArg;
    // Cleared first, so callers may test the pointer instead of the result. On success it is the
    // same buffer object, seen through its 3-D settings, and shares its ownership.
    out->reset();
    if (i >= buffers.size() || !buffers[i]) return HrInvalidArg;
    if (!(buffers[i]->Flags() & CapsCtrl3D)) return HrNotImpl;  // no 3-D interface on this buffer
    *out = buffers[i];
    return HrOk;
}

HResult CSound::Stop() {
    if (buffers.empty()) return HrNotInitialized;
    for (auto& b : buffers) b->Stop();
    return HrOk;
}

HResult CSound::Reset() {
    if (buffers.empty()) return HrNotInitialized;
    for (auto& b : buffers) b->SetCurrentPosition(0);
    return HrOk;
}

bool CSound::IsPlaying() const {
    for (auto& b : buffers) {
        uint32_t s = 0;
        b->GetStatus(&s);
        if (s & StatusPlaying) return true;
    }
    return false;
}

// HrFalse means nothing was lost. A restored buffer has its memory back but not its samples, so
// callers use the flag to decide on a refill. While the device keeps answering HrBufferLost the
// calling thread waits here in steps of 10 ms.
HResult CSound::RestoreBuffer(Buffer* buffer, bool* restored) {
    if (!buffer) return HrNotInitialized;
    if (restored) *restored = false;
    uint32_t status = 0;
    HResult hr = buffer->GetStatus(&status);
    if (Failed(hr)) return hr;
    if (!(status & StatusBufferLost)) return HrFalse;
    while ((hr = buffer->Restore()) == HrBufferLost) os::SleepMilliseconds(10);
    if (Failed(hr)) return hr;
    if (restored) *restored = true;
    return HrOk;
}

// Takes the first buffer that is not playing. When they are all busy a random one is chosen, so a
// new play can take over a buffer in use; with a single buffer it is that one.
Buffer* CSound::GetFreeBuffer() {
    if (buffers.empty()) return nullptr;
    for (auto& b : buffers) {
        if (!b) continue;  // an empty slot counts as busy
        uint32_t s = 0;
        b->GetStatus(&s);
        if (!(s & StatusPlaying)) return b.get();
    }
    return buffers[size_t(os::Random()) % buffers.size()].get();
}

// Tries three sources in turn: memory, the open file, then the bytes placed last time. They are
// gathered in a separate vector, so the lock receives one finished block and the same bytes can be
// kept for a later refill.
HResult CSound::FillBuffer(Buffer* buffer, bool repeat) {
    if (!buffer) return HrNotInitialized;
    HResult hr = RestoreBuffer(buffer, nullptr);
    if (Failed(hr)) return hr;
    BufferLock lock;
    hr = buffer->Lock(0, bufferBytes, &lock);
    if (Failed(hr)) return hr;
    const uint32_t size = lock.Size();
    auto copy = std::make_shared<std::vector<uint8_t>>(size);
    uint32_t read = 0;
    CWaveFileIO* src = waveSource.get();
    if (src && src->memoryData) {
        read = std::min(size, src->memorySize);
        std::memcpy(copy->data(), src->memoryData, read);
    } else if (src && !src->fromMemory && !Failed(src->ResetToData())) {
        src->Read(copy->data(), size, &read);
    } else if (sampleCopy) {
        // The file is closed, and a caller's memory let go, once the sound exists: a refill
        // takes back the bytes last placed.
        read = std::min<uint32_t>(size, static_cast<uint32_t>(sampleCopy->size()));
        std::memcpy(copy->data(), sampleCopy->data(), read);
    }
    // 8-bit PCM is unsigned with its middle at 0x80, while 16-bit samples are signed and rest at
    // 0.
    const uint8_t silence = src && src->format && src->format->bitsPerSample == 8 ? 0x80 : 0;
    if (read < size) {
        // Repeats the file until the buffer is full: 1500 bytes into a buffer of 4000 go in as
        // 1500, 1500 and 1000. Stopping when nothing was read keeps an empty or closed file from
        // looping forever, and silence covers the rest.
        if (repeat && read > 0 && src && !src->memoryData) {
            uint32_t filled = read;
            while (filled < size) {
                uint32_t got = 0;
                if (Failed(src->ResetToData()) ||
                    Failed(src->Read(copy->data() + filled, size - filled, &got)) || got == 0)
                    break;
                filled += got;
            }
            std::fill(copy->begin() + filled, copy->end(), silence);
        } else {
            std::fill(copy->begin() + read, copy->end(), silence);
        }
    }
    std::memcpy(lock.Data(), copy->data(), size);
    lock.Unlock();
    // Replaced by a new vector, not written over, because duplicates may hold the old one through
    // the same shared pointer.
    sampleCopy = std::move(copy);
    return HrOk;
}

HResult CSound::Play(uint32_t priority, uint32_t flags) {
    if (buffers.empty()) return HrNotInitialized;
    Buffer* b = GetFreeBuffer();
    if (!b) return HrNotInitialized;
    bool restored = false;
    HResult hr = RestoreBuffer(b, &restored);
    if (Failed(hr)) return hr;
    if (restored && !sharesWaveSource) {
        // A restored buffer is filled again and every buffer rewound. A duplicate shares its
        // source's samples and never refills them.
        FillBuffer(b, false);
        Reset();
    }
    // Starts from the buffer's current position. Resuming relies on this, and callers that want
    // the beginning have to call Reset first.
    return b->Play(0, priority, flags);
}

// ---- CStreamingSound ----------------------------------------------------------------------

CStreamingSound::CStreamingSound(std::shared_ptr<Buffer> buffer, uint32_t bytes,
                                 std::shared_ptr<CWaveFileIO> src, uint32_t segment)
    : CSound({std::move(buffer)}, bytes, std::move(src)), notifySize(segment) {}

// Refills one segment per call and is meant to follow each signal of the notification event. Once
// a sound that does not loop runs out of file, the segments get silence until what was heard
// covers the data, and then the buffer stops.
HResult CStreamingSound::RefillNext(bool looped) {
    Buffer* b = GetBuffer(0);
    if (!b || !waveSource) return HrNotInitialized;
    bool restored = false;
    HResult hr = RestoreBuffer(b, &restored);
    if (Failed(hr)) return hr;
    if (restored) return FillBuffer(b, false);
    // A segment that would wrap past the end of the buffer needs a second region.
    if (uint64_t(nextWriteOffset) + notifySize > bufferBytes) return HrUnexpected;
    BufferLock lock;
    hr = b->Lock(nextWriteOffset, notifySize, &lock);
    if (Failed(hr)) return hr;
    const uint8_t silence = waveSource->format && waveSource->format->bitsPerSample == 8 ? 0x80 : 0;
    uint8_t* dst = lock.Data();
    const uint32_t size = lock.Size();
    if (fillingSilence) {
        std::fill(dst, dst + size, silence);
    } else {
        uint32_t filled = 0, got = 0;
        if (!Failed(waveSource->Read(dst, size, &got))) filled = got;
        while (filled < size) {
            // A looping stream goes back to the start of the file within the same segment, which
            // leaves no gap at the seam. Otherwise the rest is silence, and fillingSilence makes
            // later calls skip the file until ResetStream.
            if (looped) {
                got = 0;
                if (Failed(waveSource->ResetToData()) ||
                    Failed(waveSource->Read(dst + filled, size - filled, &got)) || got == 0)
                    break;
                filled += got;
            } else {
                std::fill(dst + filled, dst + size, silence);
                filled = size;
                fillingSilence = 1;
            }
        }
        if (filled < size) std::fill(dst + filled, dst + size, silence);
    }
    lock.Unlock();
    uint32_t cursor = 0;
    b->GetCurrentPosition(&cursor, nullptr);
    // The cursor runs round the buffer: from 7000 to 1000 in one of 8000 bytes is 1000 + 8000 -
    // 7000 = 2000. This holds as long as less than a full turn passes between calls.
    bytesPlayed += cursor >= lastPlayCursor ? cursor - lastPlayCursor : cursor + bufferBytes - lastPlayCursor;
    lastPlayCursor = cursor;
    // Reading ends before hearing does, since segments already written are still to be played. The
    // stop therefore waits for the bytes played, not for the end of the file.
    if (fillingSilence && bytesPlayed >= waveSource->dataSize) b->Stop();
    // The buffer is a whole number of segments, so the offset lands exactly on its end and returns
    // to 0: with 8000 bytes and segments of 2000, 6000 + 2000 gives 0.
    nextWriteOffset = bufferBytes ? (nextWriteOffset + size) % bufferBytes : 0;
    return HrOk;
}

HResult CStreamingSound::ResetStream() {
    Buffer* b = GetBuffer(0);
    if (!b || !waveSource) return HrNotInitialized;
    // The counters, the file and the play cursor go back together. RefillNext measures progress
    // from them, so resetting a part would stop the stream too early or too late.
    lastPlayCursor = bytesPlayed = nextWriteOffset = fillingSilence = 0;
    bool restored = false;
    HResult hr = RestoreBuffer(b, &restored);
    if (Failed(hr)) return hr;
    if (restored) FillBuffer(b, false);
    waveSource->ResetToData();
    return b->SetCurrentPosition(0);
}

// ---- CSoundSystem --------------------------------------------------------------------------

HResult CSoundSystem::Initialize(void* window, uint32_t level, int channels, int rate, int bits) {
    // The old device goes first, and a failed start leaves directSound null, which the other
    // methods test before doing anything.
    directSound.reset();
    initialised = false;
    directSound = CreateDevice();
    if (!directSound) return HrFail;
    HResult hr = directSound->SetCooperativeLevel(window, level);
    if (!Failed(hr)) hr = SetPrimaryBufferFormat(channels, rate, bits);
    if (Failed(hr)) {
        directSound.reset();
        return hr;
    }
    initialised = true;
    return HrOk;
}

HResult CSoundSystem::SetPrimaryBufferFormat(int channels, int rate, int bits) {
    if (!directSound) return HrNotInitialized;
    // The upper limits matter because of the casts to 16 bits: 65537 channels would otherwise pass
    // as 1.
    if (channels <= 0 || channels > 0xFFFF || rate <= 0 || bits <= 0 || bits > 0xFFFF) return HrInvalidArg;
    return directSound->SetPrimaryFormat(
        WaveFormat::Pcm(static_cast<uint16_t>(channels), uint32_t(rate), static_cast<uint16_t>(bits)));
}

HResult CSoundSystem::GetListener(std::shared_ptr<Listener>* out) {
    if (!out) return HrInvalidArg;
    if (!directSound) return HrNotInitialized;
    *out = directSound->GetListener();
    return HrOk;
}

// Loads the whole file: open, convert if needed, create and duplicate the buffers, fill them, then
// let the file go. The output is set after the last step that can return a failure, so it is
// untouched on error.
HResult CSoundSystem::CreateSound(std::unique_ptr<CSound>* out, const std::string& fileName, uint32_t flags,
                                  uint32_t count) {
    if (!directSound) return HrNotInitialized;
    if (fileName.empty() || !out || count == 0) return HrInvalidArg;
    auto src = std::make_shared<CWaveFileIO>();
    // Success here does not show that a file was found; the size and format tests that follow do.
    src->Open(fileName, nullptr, 1);
    if (src->dataSize == 0 || !src->format) return HrFail;
    if (src->dataSize > BufferBytesMax) return HrFail;
    uint32_t bytes = src->dataSize;
    // Buffers hold 8- or 16-bit PCM; other PCM sample sizes (24 and 32 bits) convert like the
    // compressed and float formats do.
    const WaveFormat& fmt = *src->format;
    if (fmt.formatTag != WaveFormatPcm || (fmt.bitsPerSample != 8 && fmt.bitsPerSample != 16)) {
        std::vector<uint8_t> data(bytes);
        uint32_t read = 0;
        if (Failed(src->Read(data.data(), bytes, &read)) || read != bytes) return HrFail;
        WaveFormat pcmFormat;
        auto pcm = ConvertToPcm(data.data(), bytes, *src->format, &pcmFormat);
        if (!pcm || pcm->size() > BufferBytesMax) return HrFail;
        // The converted format replaces the file's own, so the buffer description and FillBuffer's
        // choice of silence match the new samples. fmt refers to this same object and changes with
        // it.
        src->format = pcmFormat;
        // Read before the move below, which takes the vector's contents away.
        bytes = static_cast<uint32_t>(pcm->size());
        src->SetOwnedMemory(std::move(*pcm));
    }
    BufferDesc desc{flags, bytes, *src->format};
    std::vector<std::shared_ptr<Buffer>> buffers(count);
    HResult hr = directSound->CreateBuffer(desc, &buffers[0]);
    if (Failed(hr)) return hr;
    for (uint32_t i = 1; i < count; ++i) {
        HResult d = directSound->DuplicateBuffer(*buffers[0], &buffers[i]);
        if (Failed(d)) return d;
    }
    *out = std::make_unique<CSound>(std::move(buffers), bytes, src);
    // The constructor has filled the buffer, so the converted samples and the file can go. A later
    // refill uses sampleCopy.
    src->FreeMemoryData();
    src->Close();
    return hr;
}

HResult CSoundSystem::CreateSoundFromMemory(std::unique_ptr<CSound>* out, const uint8_t* data, uint32_t size,
                                            const WaveFormat& format, uint32_t flags, uint32_t count) {
    if (!directSound) return HrNotInitialized;
    if (!data || !out || count == 0) return HrInvalidArg;
    auto src = std::make_shared<CWaveFileIO>();
    src->OpenFromMemory(data, size, format, 1);
    std::vector<std::shared_ptr<Buffer>> buffers(count);
    HResult hr = directSound->CreateBuffer(BufferDesc{flags, size, format}, &buffers[0]);
    if (Failed(hr)) return hr;
    for (uint32_t i = 1; i < count; ++i) {
        HResult d = directSound->DuplicateBuffer(*buffers[0], &buffers[i]);
        if (Failed(d)) return d;
    }
    *out = std::make_unique<CSound>(std::move(buffers), size, src);
    // The caller's memory is not kept past the fill.
    src->memoryData = nullptr;
    // Cleared by hand because FreeMemoryData leaves lent memory alone. FillBuffer then falls back
    // on its own copy.
    src->memorySize = 0;
    return hr;
}

HResult CSoundSystem::CreateStreamingSound(std::unique_ptr<CStreamingSound>* out, const std::string& fileName,
                                           uint32_t flags, uint32_t notifyCount, uint32_t notifySize,
                                           const std::shared_ptr<os::AutoResetEvent>& event) {
    if (!directSound) return HrNotInitialized;
    if (fileName.empty() || !out || !event) return HrInvalidArg;
    // Multiplied in 64 bits, since 65536 segments of 65536 bytes would wrap to 0 in 32 bits and
    // pass.
    if (notifyCount == 0 || notifySize == 0 || uint64_t(notifyCount) * notifySize > BufferBytesMax)
        return HrInvalidArg;
    auto src = std::make_shared<CWaveFileIO>();
    src->Open(fileName, nullptr, 1);
    if (!src->format) return HrFail;
    const uint32_t bytes = notifyCount * notifySize;
    std::shared_ptr<Buffer> buffer;
    HResult hr = directSound->CreateBuffer(
        BufferDesc{flags | CapsCtrlPositionNotify | CapsGetCurrentPosition2, bytes, *src->format}, &buffer);
    if (Failed(hr)) return hr;
    // The end of every segment signals the event: the segment just played can then be refilled.
    std::vector<PositionNotify> positions(notifyCount);
    // Three segments of 2000 bytes signal at 1999, 3999 and 5999, and they all share one event.
    for (uint32_t i = 0; i < notifyCount; ++i) positions[i] = {notifySize * (i + 1) - 1, event};
    HResult notified = buffer->SetNotificationPositions(positions);
    if (Failed(notified)) return notified;
    // The file stays open: the buffer is filled from it as it plays.
    *out = std::make_unique<CStreamingSound>(std::move(buffer), bytes, src, notifySize);
    return hr;
}

// Copies the buffer set without reloading: the first buffer is duplicated from the source and the
// rest from that one. A failure part way gives null and releases those already made.
std::unique_ptr<CSound> CSoundSystem::DuplicateSound(const CSound& source) {
    if (!directSound || source.buffers.empty() || !source.buffers[0]) return nullptr;
    std::vector<std::shared_ptr<Buffer>> buffers(source.buffers.size());
    if (Failed(directSound->DuplicateBuffer(*source.buffers[0], &buffers[0]))) return nullptr;
    for (size_t i = 1; i < buffers.size(); ++i)
        if (Failed(directSound->DuplicateBuffer(*buffers[0], &buffers[i]))) return nullptr;
    // No fill, because the duplicates play the source's samples. sharesWaveSource makes Play keep
    // to that after a buffer has been restored.
    auto dup = std::make_unique<CSound>(std::move(buffers), source.bufferBytes, source.waveSource, false);
    dup->sharesWaveSource = true;
    dup->sampleCopy = source.sampleCopy;
    return dup;
}

// ---- Records -------------------------------------------------------------------------------

SoundRecord SoundRecord::CopyFields() const {
    // sound and buffer3D are left out, because a copied record must get buffers of its own.
    // CloneSound sets them afterwards.
    SoundRecord r;
    r.is3D = is3D;
    r.playing = playing;
    r.looping = looping;
    r.paused = paused;
    r.volume = volume;
    r.recorded = recorded;
    r.loopStart = loopStart;
    r.loopEnd = loopEnd;
    std::copy(std::begin(position), std::end(position), r.position);
    std::copy(std::begin(committedPosition), std::end(committedPosition), r.committedPosition);
    return r;
}

CSoundManager::~CSoundManager() { RemoveAll(); }

// The manager owns the record once the list accepts it, and a refused one is deleted here. Nothing
// is returned, so callers test for a taken number beforehand and look the record up afterwards.
void CSoundManager::Add(int32_t number, SoundRecord fields) {
    auto* r = new SoundRecord(std::move(fields));
    if (!sounds.Add(number, r)) delete r;
}

SoundRecord* CSoundManager::Find(int32_t number) const {
    return static_cast<SoundRecord*>(sounds.Find(number));
}

void CSoundManager::Remove(int32_t number) {
    SoundRecord* r = Find(number);
    // Unlinked before it is deleted, so the list does not keep a pointer to freed memory. Deleting
    // the record also releases its share of the buffers.
    sounds.Remove(number);
    delete r;
}

// Takes the head anew each time, since Remove frees the node and a walk through the list would
// step from a dead one.
void CSoundManager::RemoveAll() {
    while (KeyedListNode* n = sounds.Head()) Remove(n->key);
}

}  // namespace korvo::sound
