// Typed messages: the NetMessage body (type, payload length, payload; little-endian), sending
// integers, floats, texts and memblocks, and images, bitmaps, sounds and meshes through the
// scratch memblock 257; taking received messages and turning them back into values, memblocks
// and resources through the memblock module's checked conversions.
#include <bit>
#include <cstring>

#include "core/core_data.h"
#include "core/errors.h"
#include "multiplayer/multiplayer.h"
#include "multiplayer/multiplayer_internal.h"

namespace korvo::multiplayer {
namespace {

// The same limits as in the memblock conversions, so a number refused there is refused here before
// the scratch memblock is touched.
constexpr int MaxImageNumber = 22000000;
constexpr int MaxBitmapNumber = 21999999;
constexpr int MaxSoundNumber = 21999999;
constexpr int MaxMeshNumber = 21999999;

uint32_t ReadLE32(const uint8_t* p) {
    // Put together byte by byte, so neither the machine's byte order nor the alignment of p
    // matters: bytes 1, 2, 0, 0 give 513. The casts come before the shifts so that a high top byte
    // does not run into an int's sign bit.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void WriteLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

char* NewString(const char* text, size_t length) {
    CoreData* core = Module().core;
    void* block = nullptr;
    const uint64_t size = uint64_t(length) + 1;
    // The allocators take a 32-bit size, so a longer text gives null instead of a block cut short.
    if (size > UINT32_MAX) return nullptr;
    if (core && core->allocateBlock)
        core->allocateBlock(&block, uint32_t(size));
    else
        AllocateBlock(&block, uint32_t(size));
    if (!block) return nullptr;
    if (length) std::memcpy(block, text, length);
    static_cast<char*>(block)[length] = '\0';
    return static_cast<char*>(block);
}

void ReleasePayload() {
    CurrentNetMessage& c = Module().current;
    // Only the payload goes. Type, sender and receiver stay readable, while a second attempt to
    // take the content finds nothing.
    c.payload.clear();
    c.payload.shrink_to_fit();
    c.hasPayload = false;
}

// Memblock 257 made from a resource by `convert`, then sent as `type`. The scratch block is let
// go first, so that a conversion that fails cannot send what an earlier one left there.
template <class Convert>
void SendThroughScratch(int type, int player, int guaranteed, Convert convert) {
    const MemblockServices& mb = Module().memblocks;
    // The needed services are tested before the old scratch block is deleted, so an incomplete set
    // changes nothing.
    if (!mb.MemblockExists || !mb.DeleteMemblock || !mb.GetMemblockPointer || !mb.GetMemblockSize) return;
    if (mb.MemblockExists(ScratchMemblock)) mb.DeleteMemblock(ScratchMemblock);
    // False means only that the converter is not bound. The converters return nothing, so whether
    // one worked is read from the existence of the scratch memblock on the next line.
    if (!convert(mb)) return;
    if (!mb.MemblockExists(ScratchMemblock)) return;
    const auto* data = reinterpret_cast<const uint8_t*>(mb.GetMemblockPointer(ScratchMemblock));
    // The data is copied into the message body, and the scratch memblock stays allocated until its
    // next use.
    SendNetMessage(type, player, data, mb.GetMemblockSize(ScratchMemblock), guaranteed);
}

// Memblock 257 rebuilt from the current payload; false when it cannot be made.
bool RebuildScratch() {
    MultiplayerModule& m = Module();
    const MemblockServices& mb = m.memblocks;
    if (!mb.MakeMemblock || !mb.MemblockExists || !mb.DeleteMemblock || !mb.GetMemblockPointer ||
        !mb.GetMemblockSize)
        return false;
    const std::vector<uint8_t>& payload = m.current.payload;
    if (payload.size() > size_t(INT32_MAX)) return false;
    // MakeMemblock refuses a number in use, so the previous block has to go first; anything a
    // program keeps under the scratch number is lost here.
    if (mb.MemblockExists(ScratchMemblock)) mb.DeleteMemblock(ScratchMemblock);
    // The payload must not be empty, since a size of 0 would record an error. The callers make
    // sure of that through CurrentCarries.
    mb.MakeMemblock(ScratchMemblock, int(payload.size()));
    if (!mb.MemblockExists(ScratchMemblock) || mb.GetMemblockSize(ScratchMemblock) < int(payload.size()))
        return false;
    auto* data = reinterpret_cast<uint8_t*>(mb.GetMemblockPointer(ScratchMemblock));
    if (!data) return false;
    std::memcpy(data, payload.data(), payload.size());
    return true;
}

// A conversion back is for the current message of `type` with a payload.
bool CurrentCarries(int type) {
    const CurrentNetMessage& c = Module().current;
    return c.type == type && c.hasPayload && !c.payload.empty();
}

}  // namespace

bool CheckNetMessage(const uint8_t* body, size_t size) {
    if (!body || size < MessageHeaderBytes || size > net::MaxMessageBytes) return false;
    const int32_t type = int32_t(ReadLE32(body));
    const int32_t length = int32_t(ReadLE32(body + 4));
    // The sign is tested before the cast, which would turn a negative length into a huge one. The
    // length must match the bytes present exactly; neither missing nor trailing bytes are
    // accepted.
    if (type < 1 || type > 8 || length < 0 || size_t(length) != size - MessageHeaderBytes) return false;
    // Integers and floats are always four bytes, which GetNetMessage reads as one value.
    if ((type == 1 || type == 2) && length != 4) return false;
    return true;
}

void SendNetMessage(int type, int player, const uint8_t* data, int64_t length, int guaranteed) {
    MultiplayerModule& m = Module();
    // The connection is judged first, so without a session a bad player number gives 8513 and not
    // 8514.
    if (!m.connectionMade || !m.session || m.state <= 0) return Warn(8513);
    uint32_t to = 0;
    if (player != 0) {
        // The range test has to precede the table lookup. An entry of 0 is an unused player slot;
        // player 0 skips the lookup and goes to the session as 0.
        if (player < 1 || player > MaxPlayerIndex || !m.playerTable[player]) return Warn(8514);
        to = m.playerTable[player];
    }
    // A message past the size a session carries is not sent (sending reports nothing).
    if (length < 0 || uint64_t(length) + MessageHeaderBytes > net::MaxMessageBytes || (length && !data))
        return;
    // The size was bounded just above, so the sum cannot wrap. The body is a copy of its own: type
    // at 0, length at 4, then the payload.
    std::vector<uint8_t> body(MessageHeaderBytes + size_t(length));
    WriteLE32(body.data(), uint32_t(type));
    WriteLE32(body.data() + 4, uint32_t(length));
    if (length) std::memcpy(body.data() + MessageHeaderBytes, data, size_t(length));
    // Only exactly 1 asks for guaranteed delivery; any other value counts as not guaranteed.
    m.session->Send(m.localPlayer, to, body.data(), body.size(), guaranteed == 1);
}

// ---- Sending -----------------------------------------------------------------------------------

void SendNetMessageInteger(int player, int value) {
    uint8_t bytes[4];
    WriteLE32(bytes, uint32_t(value));
    SendNetMessage(1, player, bytes, 4, 0);
}

void SendNetMessageFloat(int player, float value) {
    uint8_t bytes[4];
    // The bit pattern travels, not a rounded number: 1.0 is sent as the bytes 0, 0, 128, 63.
    WriteLE32(bytes, std::bit_cast<uint32_t>(value));
    SendNetMessage(2, player, bytes, 4, 0);
}

void SendNetMessageString(int player, const char* text) {
    if (!text) text = "";
    // The closing NUL is sent too, so "Hi" has a payload of 3 bytes and even an empty text has one
    // of 1, which lets the receiver see a payload.
    SendNetMessage(3, player, reinterpret_cast<const uint8_t*>(text), int64_t(std::strlen(text)) + 1, 0);
}

void SendNetMessageMemblock(int player, int memblock, int guaranteed) {
    const MemblockServices& mb = Module().memblocks;
    // The limit of 255 also keeps the scratch memblock from being sent by its number.
    if (memblock < 1 || memblock > MaxSharedMemblock) return RecordRuntimeError(5101);
    if (!mb.MemblockExists || !mb.MemblockExists(memblock)) return RecordRuntimeError(5103);
    if (!mb.GetMemblockPointer || !mb.GetMemblockSize) return;
    const auto* data = reinterpret_cast<const uint8_t*>(mb.GetMemblockPointer(memblock));
    SendNetMessage(4, player, data, mb.GetMemblockSize(memblock), guaranteed);
}

void SendNetMessageMemblock(int player, int memblock) { SendNetMessageMemblock(player, memblock, 0); }

void SendNetMessageImage(int player, int image, int guaranteed) {
    const ResourceServices& r = Module().resources;
    if (image < 1 || image > MaxImageNumber) return RecordRuntimeError(501);
    // A missing image is reported here, before the scratch block is given up. While the image
    // module's test is not bound, each image counts as missing.
    if (!r.ImageExists || !r.ImageExists(image)) return RecordRuntimeError(502);
    SendThroughScratch(5, player, guaranteed, [&](const MemblockServices& mb) {
        if (!mb.MakeMemblockFromImage) return false;
        mb.MakeMemblockFromImage(ScratchMemblock, image);
        return true;
    });
}

void SendNetMessageBitmap(int player, int bitmap, int guaranteed) {
    const ResourceServices& r = Module().resources;
    if (bitmap < 0 || bitmap > MaxBitmapNumber) return RecordRuntimeError(1001);
    // Bitmap 0 is the screen and needs no existence test. If its pixels cannot be read, the
    // conversion still makes a header, and that alone is sent.
    if (bitmap != 0 && (!r.BitmapExists || !r.BitmapExists(bitmap))) return RecordRuntimeError(1002);
    SendThroughScratch(6, player, guaranteed, [&](const MemblockServices& mb) {
        if (!mb.MakeMemblockFromBitmap) return false;
        mb.MakeMemblockFromBitmap(ScratchMemblock, bitmap);
        return true;
    });
}

void SendNetMessageSound(int player, int sound, int guaranteed) {
    const ResourceServices& r = Module().resources;
    if (sound < 1 || sound > MaxSoundNumber) return RecordRuntimeError(3001);
    if (!r.SoundExists || !r.SoundExists(sound)) return RecordRuntimeError(3004);
    SendThroughScratch(7, player, guaranteed, [&](const MemblockServices& mb) {
        if (!mb.MakeMemblockFromSound) return false;
        mb.MakeMemblockFromSound(ScratchMemblock, sound);
        return true;
    });
}

// The mesh itself is what must exist: the conversion reads mesh n and makes nothing when there
// is none (nor while no mesh library is bound), which is reported as a missing mesh.
void SendNetMessageMesh(int player, int mesh, int guaranteed) {
    if (mesh < 1 || mesh > MaxMeshNumber) return RecordRuntimeError(7001);
    bool made = false;
    SendThroughScratch(8, player, guaranteed, [&](const MemblockServices& mb) {
        if (!mb.MakeMemblockFromMesh) return false;
        mb.MakeMemblockFromMesh(ScratchMemblock, mesh);
        // Noted inside the callback, so it tells whether the conversion worked and not whether the
        // message went out. It stays false when the callback is not reached.
        made = mb.MemblockExists(ScratchMemblock) != 0;
        return true;
    });
    if (!made) RecordRuntimeError(7003);
}

// ---- Receiving ---------------------------------------------------------------------------------

void GetNetMessage() {
    MultiplayerModule& m = Module();
    if (!m.connectionMade || !m.session || m.state <= 0) return Warn(8513);
    // Runs before the queue is tested, so a message that it adds can be taken by this same call.
    ReceiveNetMessages();
    CurrentNetMessage& c = m.current;
    if (m.queue.empty()) {
        // Clears the previous message, so that a program polling in a loop does not handle it
        // twice.
        c = CurrentNetMessage{};
        return;
    }
    ReceivedNetMessage r = std::move(m.queue.front());
    m.queue.pop_front();
    // Content of the previous message that was not taken is lost at this point.
    c = CurrentNetMessage{};
    // Every queued body passed CheckNetMessage on arrival; the length is taken from the bytes.
    if (r.message.size() < MessageHeaderBytes) return;
    c.type = int32_t(ReadLE32(r.message.data()));
    c.sender = r.sender;
    c.receiver = r.receiver;
    c.present = 1;
    const size_t length = r.message.size() - MessageHeaderBytes;
    if (c.type == 1 || c.type == 2) {
        // A float is kept as its raw bits in the same field; NetMessageFloat turns them back.
        if (length >= 4) c.value = int32_t(ReadLE32(r.message.data() + MessageHeaderBytes));
    } else if (c.type >= 3 && c.type <= 8 && length > 0) {
        // With the header cut off, the buffer itself becomes the payload, so byte 0 of the payload
        // is the first byte of content. A message without content leaves hasPayload unset.
        r.message.erase(r.message.begin(), r.message.begin() + MessageHeaderBytes);
        c.payload = std::move(r.message);
        c.hasPayload = true;
    }
}

int NetMessageExists() {
    const MultiplayerModule& m = Module();
    return m.state > 0 ? m.current.present : 0;
}

int CurrentNetMessageType() { return Module().current.type; }
// The message holds session ids; programs work with player indexes, so the id is translated on
// each call.
int NetMessagePlayerFrom() { return NetPlayerIndexOf(Module().current.sender); }
int NetMessagePlayerTo() { return NetPlayerIndexOf(Module().current.receiver); }

int NetMessageInteger() {
    const CurrentNetMessage& c = Module().current;
    // Another type gives 0 with no error. Reading does not use the value up, unlike a text, so it
    // can be asked for repeatedly.
    return c.type == 1 ? c.value : 0;
}

float NetMessageFloat() {
    const CurrentNetMessage& c = Module().current;
    return c.type == 2 ? std::bit_cast<float>(c.value) : 0.0f;
}

// The text ends at its NUL or at the payload's end, whichever comes first, and is returned whole.
char* NetMessageString() {
    MultiplayerModule& m = Module();
    CurrentNetMessage& c = m.current;
    // The caller gets a newly allocated empty text here, the same kind of block as for a real one.
    if (c.type != 3 || m.state <= 0 || !c.hasPayload) return NewString("", 0);
    const auto* text = reinterpret_cast<const char*>(c.payload.data());
    // Bounded by the payload's size, because a received text need not contain a NUL.
    const size_t length = strnlen(text, c.payload.size());
    char* result = NewString(text, length);
    // Must follow the copy, since text points into the payload. A second call for the same message
    // gives an empty text.
    ReleasePayload();
    return result;
}

int NetMessageQueueCount() {
    const MultiplayerModule& m = Module();
    // Adds what was already fetched to what still waits in the session. The current message has
    // left the queue and is not counted.
    return int(m.queue.size() + (m.session ? m.session->WaitingMessages() : 0));
}

void MakeMemblockFromNetMessage(int memblock) {
    MultiplayerModule& m = Module();
    // Another type is ignored silently, even when the memblock number is bad as well.
    if (m.current.type != 4) return;
    if (memblock < 1 || memblock > MaxSharedMemblock) return RecordRuntimeError(5101);
    // The type is known to match here, so this catches a message with no content or one whose
    // content was already taken. It comes before the delete, so an existing memblock survives a
    // repeated call.
    if (!CurrentCarries(4) || m.current.payload.size() > size_t(INT32_MAX)) return RecordRuntimeError(5104);
    const MemblockServices& mb = m.memblocks;
    if (!mb.MakeMemblock || !mb.MemblockExists || !mb.DeleteMemblock || !mb.GetMemblockPointer ||
        !mb.GetMemblockSize)
        return RecordRuntimeError(5104);
    const int size = int(m.current.payload.size());
    if (mb.MemblockExists(memblock)) mb.DeleteMemblock(memblock);
    mb.MakeMemblock(memblock, size);
    auto* data =
        mb.MemblockExists(memblock) ? reinterpret_cast<uint8_t*>(mb.GetMemblockPointer(memblock)) : nullptr;
    if (!data || mb.GetMemblockSize(memblock) < size) return RecordRuntimeError(5104);
    std::memcpy(data, m.current.payload.data(), size_t(size));
    // Reached only on success: after an error the payload is still there and can be taken with
    // another call.
    ReleasePayload();
}

void MakeImageFromNetMessage(int image) {
    if (!CurrentCarries(5)) return;
    if (image < 1 || image > MaxImageNumber) return RecordRuntimeError(501);
    // The payload is not released, so the same message can be turned into a second image as well.
    if (!RebuildScratch()) return RecordRuntimeError(7000);
    // The conversion compares the received header with the block's size, so one that promises more
    // pixels than arrived records 5105 and makes no image.
    if (auto make = Module().memblocks.MakeImageFromMemblock) make(image, ScratchMemblock);
}

void MakeBitmapFromNetMessage(int bitmap) {
    if (!CurrentCarries(6)) return;
    // 0 is accepted, so a received bitmap can be put on the screen.
    if (bitmap < 0 || bitmap > MaxBitmapNumber) return RecordRuntimeError(1001);
    if (!RebuildScratch()) return RecordRuntimeError(7000);
    if (auto make = Module().memblocks.MakeBitmapFromMemblock) make(bitmap, ScratchMemblock);
}

void MakeSoundFromNetMessage(int sound) {
    if (!CurrentCarries(7)) return;
    if (sound < 1 || sound > MaxSoundNumber) return RecordRuntimeError(3001);
    // A failed rebuild has its own code for sounds; images, bitmaps and meshes share 7000.
    if (!RebuildScratch()) return RecordRuntimeError(3000);
    if (auto make = Module().memblocks.MakeSoundFromMemblock) make(sound, ScratchMemblock);
}

void MakeMeshFromNetMessage(int mesh) {
    if (!CurrentCarries(8)) return;
    if (mesh < 1 || mesh > MaxMeshNumber) return RecordRuntimeError(7001);
    if (!RebuildScratch()) return RecordRuntimeError(7000);
    // While no mesh library is bound, the conversion itself records 7003.
    if (auto make = Module().memblocks.MakeMeshFromMemblock) make(mesh, ScratchMemblock);
}

}  // namespace korvo::multiplayer
