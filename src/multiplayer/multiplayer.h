// The multiplayer module: one network connection ("Internet TCP/IP Connection"), sessions of
// this program listed on the local network or at an address, created and joined, the players in
// them with their indices 1 to 255, and typed messages (integers, floats, texts, memblocks,
// images, bitmaps, sounds, meshes) sent to one player or all and taken from a queue.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/core_data.h"
#include "core/link_table.h"

namespace korvo::multiplayer {

// Codes. Errors (recorded): 8507 maximum players outside 2..255, 8508 empty player name, 8509
// empty game name, 8510 connection outside 1..64, 8511 session outside 1..256, 8512 player index
// outside 1..255; the resource codes of the message commands (501/502 images, 1001/1002 bitmaps,
// 3001/3004 sounds, 7001/7003 meshes, 5101/5103/5104 memblocks, 7000/3000 no scratch memblock).
// Warnings (silent): 8501 no such connection, 8502 address not reachable, 8504 session not
// created, 8505 session not joined, 8513 no session, 8514 no player at the index, 8515 a session
// exists, 8516 player not created, 8517 player not destroyed.

// ---- Connections and sessions --------------------------------------------------------------
void ListNetConnections();  // the checklist: one row per connection name
// Chooses connection 1..64 and lists the sessions: an empty address asks the local network by a
// broadcast; "host" or "host:port" asks that host alone.
void SetNetConnection(int connection);
void SetNetConnection(int connection, const char* address);
void SetNetConnectionTwin(int connection);
void SetNetConnectionTwin(int connection, const char* address);
// The checklist: a row per session, "name (players/maximum)", values players and maximum.
void ListNetSessions();
// Hosts a session with this program's first player (the server player). Without a mode the
// host migrates; mode 1 migrates, 2 is client/server, any other neither. The host listens on
// every interface, or on the IPv4 address KORVO_NET_BIND names (a value that is none: 8504).
void CreateNetGame(const char* gameName, const char* playerName, int maxPlayers);
void CreateNetGame(const char* gameName, const char* playerName, int maxPlayers, int mode);
void JoinNetGame(int session, const char* playerName);  // session 1.. of the listed ones
// Joins the first listed session, or creates one when there is none; the local player's index.
int EnterNetGame(const char* gameName, const char* playerName, int maxPlayers, int mode);
// The checklist: a row per player: name; values index, id, local player (1/0), server player.
// Indices are this program's own: a player gets the lowest free one when a command first reports
// it (so a host that hears of its first guest before listing has it as 1 and itself as 2, and
// the guest, listing after it joins, has the host as 1 and itself as 2).
void ListNetPlayers();
void CreateNetPlayer(const char* name);
int CreateNetPlayerIndex(const char* name);  // the new player's index, 0 on failure
// A joined program whose players are all destroyed keeps its place to make another. Past 8 such
// programs from one address, or 32 in all, the host lets the one that joined last go (and it
// sees the session lost): one that was in the session first keeps its place under a crowd of
// later ones; connections that have not joined never count against it.
void DestroyNetPlayer(int player);
void DestroyNetPlayerTwin(int player);
int NetGameExists();  // 1 while in a session
int NetGameExistsTwin();
// Events, each reported once, in arrival order (these commands take what has arrived). When the
// host's program goes, a session that may move (no mode, or mode 1) passes to the program that
// joined first of those with a player, and all drop the host's players; any other is lost.
int NetGameLost();  // 1 once after the session was lost
int NetGameLostTwin();
int NetPlayerCreated();    // the index of a player that joined, else 0
int NetPlayerDestroyed();  // the index of a player that left (kept until ListNetPlayers), else 0
int NetGameNowHosting();   // 1 once after this program became the host
void FreeNetGame();        // leaves the session and releases the connection
void FreeNetGameTwin();
void CloseNetGame();  // the same, and every player index is freed
void CloseNetGameTwin();

// ---- Sending (player 0: every player but the sender) ----------------------------------------
void SendNetMessageInteger(int player, int value);
void SendNetMessageFloat(int player, float value);
void SendNetMessageString(int player, const char* text);
void SendNetMessageMemblock(int player, int memblock);  // not guaranteed
void SendNetMessageMemblock(int player, int memblock, int guaranteed);
void SendNetMessageImage(int player, int image, int guaranteed);
void SendNetMessageBitmap(int player, int bitmap, int guaranteed);  // bitmap 0: the screen
void SendNetMessageSound(int player, int sound, int guaranteed);
void SendNetMessageMesh(int player, int mesh, int guaranteed);

// ---- Receiving -----------------------------------------------------------------------------
void GetNetMessage();  // the oldest received message becomes the current one (or none)
int NetMessageExists();
int CurrentNetMessageType();  // 1 integer, 2 float, 3 text, 4 memblock, 5 image, 6 bitmap, 7 sound, 8 mesh
int NetMessagePlayerFrom();   // the sender's index
int NetMessagePlayerTo();     // the receiver's index
int NetMessageInteger();
float NetMessageFloat();
char* NetMessageString();    // a new string, whole; releases the text (a second call gives "")
int NetMessageQueueCount();  // received messages waiting to be taken
void MakeMemblockFromNetMessage(int memblock);  // type 4; releases the payload
void MakeImageFromNetMessage(int image);        // type 5
void MakeBitmapFromNetMessage(int bitmap);      // type 6
void MakeSoundFromNetMessage(int sound);        // type 7
void MakeMeshFromNetMessage(int mesh);          // type 8

// ---- What a bad call gives ----------------------------------------------------------------
// | bad call                                   | gives                                        |
// |--------------------------------------------|----------------------------------------------|
// | any command without a session              | nothing recorded (warning 8513), result 0 or |
// |                                            |   ""                                         |
// | connection outside 1 to 64; session        | 8510; 8511; 8512 (without a session 8513,    |
// |   outside 1 to 256; DestroyNetPlayer       |   silent)                                    |
// |   outside 1 to 255 in a session            |                                              |
// | a connection, session or player index that | nothing recorded (8501, 8505, 8514)          |
// |   holds nothing                            |                                              |
// | a message's image, bitmap, sound, mesh or  | its module's number (501/502, 1001/1002,     |
// |   memblock out of range or not there       |   3001/3004, 7001/7003, 5101/5103), checked  |
// |                                            |   before the session                         |
// | a make from a message when none is current | nothing                                      |
// | CreateNetGame or JoinNetGame in a session  | nothing recorded (8515, 8504)                |
// | an empty game or player name; maximum      | 8509; 8508; 8507                             |
// |   players outside 2 to 255                 |                                              |

// ==== Engine wiring: called by the start-up chain and other modules, not by programs ========

// ---- Module entry points (wired by the core) -----------------------------------------------
void Constructor(void* arg = nullptr);  // clears the current message
void Destructor();                      // FreeNetGame
void SetErrorHandler(int32_t* record);
void PassCoreData(CoreData* core);  // keeps the record; binds the memblock and existence services
void RefreshD3D(int mode);          // nothing: no device resources
// Stores the entry points into the table's `multiplayer` block and the empty RefreshMultiplayer slot.
void FillLinks(ModuleLinkTable& table);

// ---- Services other modules bind -----------------------------------------------------------
std::vector<std::string> NetConnectionNames();  // the connections offered, for system information

}  // namespace korvo::multiplayer
