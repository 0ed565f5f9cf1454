// Internal records of the multiplayer module: the connection and session lists, the player
// table, event records, the receive queue and current message, the services bound from other
// modules, and the hooks the tests and the peer program use. Internal to src/multiplayer.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/core_data.h"
#include "platform/net/net.h"

namespace korvo::multiplayer {

constexpr int MaxConnections = 64;
constexpr int MaxSessions = 256;
constexpr int MaxPlayerIndex = 255;
constexpr int ScratchMemblock = 257;
constexpr int MaxSharedMemblock = 255;
constexpr size_t MessageHeaderBytes = 8;   // type, payload length
constexpr size_t MaxEventRecords = 65536;  // player arrivals or departures kept unread
constexpr const char* ConnectionName = "Internet TCP/IP Connection";

// The application's GUID {7D2F0893-0B73-48FF-AE7F-6683EC726B21} in its memory layout.
extern const net::Guid ApplicationGuid;

// The memblock commands and conversions, bound at PassCoreData; each is called only when bound.
struct MemblockServices {
    void (*MakeMemblock)(int memblock, int size) = nullptr;
    void (*DeleteMemblock)(int memblock) = nullptr;
    int (*MemblockExists)(int memblock) = nullptr;
    intptr_t (*GetMemblockPointer)(int memblock) = nullptr;
    int (*GetMemblockSize)(int memblock) = nullptr;
    void (*MakeMemblockFromBitmap)(int memblock, int bitmap) = nullptr;
    int (*MakeBitmapFromMemblock)(int bitmap, int memblock) = nullptr;
    void (*MakeMemblockFromImage)(int memblock, int image) = nullptr;
    int (*MakeImageFromMemblock)(int image, int memblock) = nullptr;
    void (*MakeMemblockFromSound)(int memblock, int sound) = nullptr;
    int (*MakeSoundFromMemblock)(int sound, int memblock) = nullptr;
    void (*MakeMemblockFromMesh)(int memblock, int mesh) = nullptr;
    int (*MakeMeshFromMemblock)(int mesh, int memblock) = nullptr;
};

// The existence tests of the image, bitmap and sound modules.
struct ResourceServices {
    int (*ImageExists)(int image) = nullptr;
    int (*BitmapExists)(int bitmap) = nullptr;
    int (*SoundExists)(int sound) = nullptr;
};

struct SessionRecord {
    net::SessionInfo info;
    std::string text;  // "name (players/maximum)", at most 255 characters
};

struct ReceivedNetMessage {
    std::vector<uint8_t> message;  // the whole NetMessage: type, length, payload
    uint32_t sender = 0, receiver = 0;
    net::WaitingCredit credit;  // counted against its sender until taken
};

struct CurrentNetMessage {
    int32_t type = 0;
    uint32_t sender = 0, receiver = 0;
    int32_t present = 0;
    int32_t value = 0;        // types 1 and 2
    bool hasPayload = false;  // types 3 to 8: a copy of the payload
    std::vector<uint8_t> payload;
};

struct MultiplayerModule {
    CoreData* core = nullptr;
    void (*warn)(int32_t code) = nullptr;  // the silent warning sink

    // The NetConnection.
    bool connectionMade = false;
    std::vector<std::string> connections;
    int chosenConnection = -1;
    std::optional<net::Address> target;  // where sessions are asked for; none: broadcast
    std::vector<SessionRecord> sessions;
    int chosenSession = 0;
    bool justListed = false;  // the connection was made with a listing a moment ago

    std::unique_ptr<net::Session> session;
    int32_t state = 0;  // 0 none, 1 created here, 2 joined
    uint32_t localPlayer = 0;
    uint32_t playerTable[MaxPlayerIndex + 1] = {};

    // Event records, read once each.
    bool sessionLost = false, nowHosting = false;
    std::deque<uint32_t> created, destroyed;

    std::deque<ReceivedNetMessage> queue;
    CurrentNetMessage current;

    MemblockServices memblocks;
    ResourceServices resources;
};

MultiplayerModule& Module();
void Warn(int32_t code);

// The index of a player id: the one holding it, else the lowest free index now given it; -1 when
// all 255 are taken, 0 for id 0 (no player).
int NetPlayerIndexOf(uint32_t dpid);
// Moves what has arrived into the queue and the event records: every message up to the first
// system event, which is taken too.
void ReceiveNetMessages();
// Builds and sends one NetMessage; warnings 8513 and 8514.
void SendNetMessage(int type, int player, const uint8_t* data, int64_t length, int guaranteed);
// Whether a NetMessage body may be taken: at least the header, a type 1 to 8, a length field that
// matches the bytes, 4 bytes for integers and floats, at most net::MaxMessageBytes.
bool CheckNetMessage(const uint8_t* body, size_t size);
// Makes the connection when there is none; with `list` it lists the sessions by broadcast.
bool InitNetwork(bool list);
// Ends the session object and what it left (events, queue) before a new one.
void DropSession();

// ---- Hooks for tests and the peer program --------------------------------------------------
// Replaces the bound services (null: those of the modules again, at the next PassCoreData).
void OverrideServices(const MemblockServices* memblocks, const ResourceServices* resources);
void SetWarningSink(void (*sink)(int32_t code));  // null: the engine's silent sink
void SetListWaitMs(uint32_t ms);                  // how long a listing waits (1000 by default)
uint32_t ListWaitMs();

}  // namespace korvo::multiplayer
