// Connections, sessions and players: the one connection and the address sessions are asked at,
// the session list, creating, joining and entering a session, the players with their indices,
// the checklists, the receive pump with its event records, and releasing everything.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/checklist.h"
#include "core/errors.h"
#include "multiplayer/multiplayer.h"
#include "multiplayer/multiplayer_internal.h"

namespace korvo::multiplayer {
namespace {

// Runs the life of one connection and at most one session, all kept in the Module() object.
// Connect and EnumerateSessions fill the session list, JoinGame picks an entry from it, and
// CreateGame hosts instead; both set state above 0, which the other commands test.
// ReceiveNetMessages moves arrivals from the session into the message queue and the event records,
// and the event queries call it before they read. DropSession clears one session's leftovers,
// while FreeNetGame also releases the connection. The listing commands reset the core's checklist
// first and raise its count as rows are filled.
void BeginChecklist(int hasValues) {
    CoreData* core = Module().core;
    if (!core) return;
    core->checklistPerformed = 1;
    core->checklistHasValues = uint8_t(hasValues);
    core->checklistHasStrings = 1;
    core->checklistCount = 0;
}

// Touches no network: it sets up the name list and empties the choices. Repeated calls return
// early, so an existing target and session list survive.
void MakeConnection() {
    MultiplayerModule& m = Module();
    if (m.connectionMade) return;
    m.connections.assign(1, ConnectionName);
    m.sessions.clear();
    m.chosenConnection = -1;
    m.chosenSession = 0;
    m.target.reset();
    m.justListed = false;
    m.connectionMade = true;
}

std::string SessionText(const net::SessionInfo& s) {
    char text[300];
    // A session "Arena" with 2 of 8 players gives "Arena (2/8)". Since the cut to 255 characters
    // falls at the end, a very long name loses the player counts.
    std::snprintf(text, sizeof text, "%s (%d/%d)", s.name.c_str(), s.currentPlayers, s.maxPlayers);
    std::string t = text;
    if (t.size() > 255) t.resize(255);
    return t;
}

// Asks for sessions at the connection's address; `reset` starts the list afresh, otherwise the
// answers are appended.
void EnumerateSessions(bool reset) {
    MultiplayerModule& m = Module();
    if (reset) m.sessions.clear();
    const net::Settings settings = net::CurrentSettings();
    for (net::SessionInfo& s : net::FindSessions(ApplicationGuid, m.target, settings, ListWaitMs())) {
        if (int(m.sessions.size()) >= MaxSessions) break;
        SessionRecord r;
        // The text is built before the move, which may leave the name in s empty.
        r.text = SessionText(s);
        r.info = std::move(s);
        m.sessions.push_back(std::move(r));
    }
}

// Connects the chosen connection to an address text: empty asks the local network, otherwise
// one host. False when the text names no reachable host.
bool Connect(const char* address) {
    MultiplayerModule& m = Module();
    const std::string text = address ? address : "";
    if (text.empty()) {
        m.target.reset();
    } else {
        auto a = net::ResolveAddress(text, net::CurrentSettings().port);
        // A text that does not resolve returns before anything is changed, so the previous target
        // and session list stay.
        if (!a) return false;
        m.target = a;
    }
    EnumerateSessions(true);
    // True means the address was usable; the list may still be empty.
    return true;
}

void ClearTable() {
    for (uint32_t& dpid : Module().playerTable) dpid = 0;
}

void PushRecord(std::deque<uint32_t>& records, uint32_t dpid) {
    // At 65536 unread records the oldest is dropped, so the newest arrivals or departures are
    // kept.
    if (records.size() >= MaxEventRecords) records.pop_front();
    records.push_back(dpid);
}

uint32_t FlagsFor(int mode) {
    if (mode == 1) return net::MigrateHost;
    if (mode == 2) return net::ClientServer;
    return 0;
}

// The checks run from state to arguments, and the first that fails decides the code. Null names
// give the silent 8504, empty ones a recorded error. existsCode lets the overload without a mode
// report 8515 for an existing session and the one with a mode 8504.
void CreateGame(const char* gameName, const char* playerName, int maxPlayers, uint32_t flags,
                int existsCode) {
    MultiplayerModule& m = Module();
    if (m.state > 0) return Warn(existsCode);
    if (!gameName || !playerName) return Warn(8504);
    if (!*gameName) return RecordRuntimeError(8509);
    if (!*playerName) return RecordRuntimeError(8508);
    if (maxPlayers < 2 || maxPlayers > 255) return RecordRuntimeError(8507);
    if (!InitNetwork(false)) return Warn(8504);
    // After a lost session state is 0 but the old session object remains, along with unread
    // events. They must go before a new session starts; if hosting then fails, they are gone all
    // the same.
    DropSession();
    auto session = net::Session::Host(ApplicationGuid, gameName, maxPlayers, flags, net::CurrentSettings(),
                                      &CheckNetMessage);
    if (!session) return Warn(8504);
    // The session is still a local here, so a failed player creation destroys it on return and
    // leaves the module without a session.
    const uint32_t player = session->CreatePlayer(playerName);
    if (!player) return Warn(8504);
    m.session = std::move(session);
    m.localPlayer = player;
    m.state = 1;
    // Indices from an earlier session would otherwise match new players whose ids repeat. The
    // local player gets its index when a command first asks for it.
    ClearTable();
}

void JoinGame(int number, const char* playerName, bool silent) {
    MultiplayerModule& m = Module();
    // In silent mode both reporters become empty functions, so EnterNetGame can try a join and
    // fall back without leaving a code. The unary plus turns each lambda into a plain function
    // pointer.
    void (*warn)(int32_t) = silent ? +[](int32_t) {} : &Warn;
    void (*error)(int32_t) = silent ? +[](int32_t) {} : &RecordRuntimeError;
    if (m.state > 0) return warn(8515);
    if (!playerName || !*playerName) return error(8508);
    if (number < 1 || number > MaxSessions) return error(8511);
    if (!InitNetwork(true)) return warn(8505);
    m.chosenSession = number - 1;
    // The list is asked again only when the entry is not there and the list is not fresh.
    if (m.chosenSession >= int(m.sessions.size()) && !m.justListed) EnumerateSessions(false);
    // The mark covers one join: a later join to a missing entry asks the network again.
    m.justListed = false;
    if (m.chosenSession >= int(m.sessions.size())) return warn(8505);
    // This leaves the session list alone, so the chosen entry can still be read for the join
    // below.
    DropSession();
    net::JoinStatus status;
    uint32_t player = 0;
    auto session = net::Session::Join(ApplicationGuid, m.sessions[size_t(m.chosenSession)].info, playerName,
                                      net::CurrentSettings(), &CheckNetMessage, &status, &player);
    if (!session) return warn(8505);
    m.session = std::move(session);
    m.localPlayer = player;
    m.state = 2;
    ClearTable();
}

}  // namespace

// With a connection already made, list is ignored and nothing is asked again.
bool InitNetwork(bool list) {
    MultiplayerModule& m = Module();
    if (m.connectionMade) return true;
    MakeConnection();
    m.chosenConnection = 0;
    if (list) {
        if (!Connect("")) return false;
        // Tells JoinGame that the list is fresh, so a missing entry does not cost a second wait
        // straight after the first.
        m.justListed = true;
    }
    m.chosenSession = 1;
    return true;
}

// Leaves state and the player table untouched: CreateGame and JoinGame set both after success, and
// FreeNetGame resets state itself.
void DropSession() {
    MultiplayerModule& m = Module();
    m.session.reset();
    m.queue.clear();
    m.sessionLost = m.nowHosting = false;
    m.created.clear();
    m.destroyed.clear();
    m.localPlayer = 0;
}

// ---- Connections and sessions ------------------------------------------------------------------

void ListNetConnections() {
    MakeConnection();
    MultiplayerModule& m = Module();
    BeginChecklist(0);
    if (!m.core) return;
    // Each row is reserved at the length of the longest name before any text is written.
    int32_t longest = 0;
    for (const std::string& name : m.connections) longest = std::max(longest, int32_t(name.size()));
    const int32_t count = int32_t(m.connections.size());
    for (int32_t i = 0; i < count; ++i) EnsureChecklistEntry(i, longest);
    for (int32_t i = 0; i < count; ++i) SetChecklistText(i, m.connections[size_t(i)].c_str());
    m.core->checklistCount = count;
}

void SetNetConnection(int connection, const char* address) {
    // Checked before the connection is made, so a number out of range changes nothing. With the
    // single name on offer, 1 is accepted and 2 to 64 give warning 8501.
    if (connection < 1 || connection > MaxConnections) return RecordRuntimeError(8510);
    MakeConnection();
    MultiplayerModule& m = Module();
    if (connection > int(m.connections.size())) return Warn(8501);
    m.chosenConnection = connection - 1;
    // Cleared even though Connect lists, so a join to an entry that is not there will ask once
    // more.
    m.justListed = false;
    if (!Connect(address)) Warn(8502);
}

void SetNetConnection(int connection) { SetNetConnection(connection, ""); }
void SetNetConnectionTwin(int connection) { SetNetConnection(connection, ""); }
void SetNetConnectionTwin(int connection, const char* address) { SetNetConnection(connection, address); }

void ListNetSessions() {
    MakeConnection();
    MultiplayerModule& m = Module();
    EnumerateSessions(true);
    m.justListed = false;
    BeginChecklist(0);
    if (!m.core) return;
    int32_t row = 0;
    for (const SessionRecord& s : m.sessions) {
        ChecklistEntry* e = EnsureChecklistEntry(row, int32_t(s.text.size()));
        if (!e) break;
        SetChecklistText(row, s.text.c_str());
        e = EnsureChecklistEntry(row, 0);
        e->values[0] = s.info.currentPlayers;
        e->values[1] = s.info.maxPlayers;
        // Raised once a row exists, so an empty listing reports no values.
        m.core->checklistHasValues = 1;
        // The count grows after the row is complete; if a later entry cannot be had, the finished
        // rows stay valid.
        m.core->checklistCount = ++row;
    }
}

void CreateNetGame(const char* gameName, const char* playerName, int maxPlayers) {
    CreateGame(gameName, playerName, maxPlayers, net::MigrateHost, 8515);
}

void CreateNetGame(const char* gameName, const char* playerName, int maxPlayers, int mode) {
    CreateGame(gameName, playerName, maxPlayers, FlagsFor(mode), 8504);
}

void JoinNetGame(int session, const char* playerName) { JoinGame(session, playerName, false); }

int EnterNetGame(const char* gameName, const char* playerName, int maxPlayers, int mode) {
    MultiplayerModule& m = Module();
    // Inside a session this join returns at once and the current local player's index is the
    // result. When it fails outside one, CreateNetGame checks the arguments again and reports in
    // the usual way.
    JoinGame(1, playerName, true);
    if (m.state > 0) {
        // The others are numbered before the local player. After a fresh join with ids 1, 5 and 9,
        // listed in that order and 9 local, the indices are 1, 2 and 3, and 3 is returned.
        for (const net::PlayerInfo& p : m.session->Players())
            if (p.id != m.localPlayer) NetPlayerIndexOf(p.id);
    } else {
        CreateNetGame(gameName, playerName, maxPlayers, mode);
    }
    return m.state > 0 ? NetPlayerIndexOf(m.localPlayer) : 0;
}

// ---- Players -----------------------------------------------------------------------------------

void ListNetPlayers() {
    MultiplayerModule& m = Module();
    // Reset before the session test, so a call without a session gives an empty checklist, not old
    // rows.
    BeginChecklist(1);
    if (!m.core || m.state <= 0 || !m.session) return;
    std::vector<net::PlayerInfo> players = m.session->Players();
    if (players.size() > size_t(MaxPlayerIndex)) players.resize(MaxPlayerIndex);
    bool listed[MaxPlayerIndex + 1] = {};
    int32_t row = 0;
    for (const net::PlayerInfo& p : players) {
        ChecklistEntry* e = EnsureChecklistEntry(row, 255);
        if (!e) break;
        SetChecklistText(row, p.name.c_str());
        const int index = NetPlayerIndexOf(p.id);
        // The index is -1 when the table is full, possibly with ids of departed players; such a
        // row is shown but must not be used as a subscript.
        if (index > 0) listed[index] = true;
        e->values[0] = index;
        e->values[1] = int32_t(p.id);
        e->values[2] = p.id == m.localPlayer ? 1 : 0;
        e->values[3] = p.id == 1 ? 1 : 0;
        m.core->checklistCount = ++row;
    }
    // Frees the indices of players no longer listed. If ids 1, 5 and 9 hold 1, 2 and 3 and 5 has
    // left, index 2 becomes free and goes to the next new id.
    for (int i = 1; i <= MaxPlayerIndex; ++i)
        if (!listed[i]) m.playerTable[i] = 0;
}

int CreateNetPlayerIndex(const char* name) {
    MultiplayerModule& m = Module();
    if (!m.session || m.state <= 0) return Warn(8513), 0;
    const uint32_t id = m.session->CreatePlayer(name ? name : "");
    if (!id) return Warn(8516), 0;
    // The local player stays as it was; the new one is an additional player. With all 255 indices
    // taken this gives -1, although the player exists.
    return NetPlayerIndexOf(id);
}

void CreateNetPlayer(const char* name) { CreateNetPlayerIndex(name); }

void DestroyNetPlayer(int player) {
    MultiplayerModule& m = Module();
    // Tested before the range, so a bad index without a session gives the silent 8513, not 8512.
    if (!m.session || m.state <= 0) return Warn(8513);
    if (player < 1 || player > MaxPlayerIndex) return RecordRuntimeError(8512);
    // Only ids already given an index can be found here; a player that no command has reported yet
    // gives 8514.
    const uint32_t dpid = m.playerTable[player];
    if (!dpid) return Warn(8514);
    // The server player stays for the life of the session.
    if (dpid == 1 || !m.session->DestroyPlayer(dpid)) return Warn(8517);
    // Freed at once, unlike the index of a player whose departure arrives as an event, which waits
    // for ListNetPlayers.
    m.playerTable[player] = 0;
    if (dpid == m.localPlayer) m.localPlayer = 0;
}

void DestroyNetPlayerTwin(int player) { DestroyNetPlayer(player); }

// ---- Session state and events ------------------------------------------------------------------

int NetGameExists() { return Module().state > 0 ? 1 : 0; }
int NetGameExistsTwin() { return NetGameExists(); }

void ReceiveNetMessages() {
    MultiplayerModule& m = Module();
    if (!m.session) return;
    // With message A, message B, a join and message C waiting, one call queues A and B, records
    // the join and stops. C stays in the session until the next call, so it is not queued ahead of
    // the join being recorded.
    while (std::optional<net::Event> e = m.session->Pop()) {
        switch (e->type) {
            case net::EventType::Message: {
                ReceivedNetMessage r;
                r.message = std::move(e->data);
                r.sender = e->from;
                r.receiver = e->to;
                r.credit = std::move(e->credit);
                m.queue.push_back(std::move(r));
                // Continues the while loop, whereas the breaks below leave the switch and reach
                // the return.
                continue;
            }
            case net::EventType::PlayerCreated:
                PushRecord(m.created, e->player);
                break;
            case net::EventType::PlayerDestroyed:
                PushRecord(m.destroyed, e->player);
                break;
            case net::EventType::SessionLost:
                m.sessionLost = true;
                // Commands that test state now act as if there were no session, but the object
                // stays so that later calls can still pop what remains.
                m.state = 0;
                break;
            case net::EventType::HostChanged:
                m.nowHosting = true;
                break;
        }
        return;  // the first system event ends the pump; the rest waits for the next
    }
}

int NetGameLost() {
    MultiplayerModule& m = Module();
    ReceiveNetMessages();
    if (!m.sessionLost) return 0;
    // A flag, not a count: losses or host changes that pile up before the query are reported once.
    m.sessionLost = false;
    return 1;
}
int NetGameLostTwin() { return NetGameLost(); }

int NetPlayerCreated() {
    MultiplayerModule& m = Module();
    // Takes at most one system event per call, so two joins in a row are reported by two calls.
    ReceiveNetMessages();
    if (m.created.empty()) return 0;
    const uint32_t dpid = m.created.front();
    m.created.pop_front();
    return NetPlayerIndexOf(dpid);
}

int NetPlayerDestroyed() {
    MultiplayerModule& m = Module();
    ReceiveNetMessages();
    if (m.destroyed.empty()) return 0;
    const uint32_t dpid = m.destroyed.front();
    m.destroyed.pop_front();
    // The departed id normally still holds its slot, so its old index is returned. An id that
    // never had one is given a free index here, kept until ListNetPlayers.
    return NetPlayerIndexOf(dpid);
}

int NetGameNowHosting() {
    MultiplayerModule& m = Module();
    ReceiveNetMessages();
    if (!m.nowHosting) return 0;
    m.nowHosting = false;
    return 1;
}

// ---- Releasing ---------------------------------------------------------------------------------

void FreeNetGame() {
    MultiplayerModule& m = Module();
    // Done before the connection test, so a payload held from an earlier session is released even
    // when nothing is connected.
    m.current.payload.clear();
    m.current.hasPayload = false;
    // Hosting and joining both make the connection first, so without one there is no session to
    // drop.
    if (!m.connectionMade) return;
    DropSession();
    m.connections.clear();
    m.sessions.clear();
    m.chosenConnection = -1;
    m.chosenSession = 0;
    m.target.reset();
    m.justListed = false;
    // The player table is kept, which is the difference from CloseNetGame.
    m.state = 0;
    m.connectionMade = false;
}
void FreeNetGameTwin() { FreeNetGame(); }

void CloseNetGame() {
    Module().state = 0;
    // Cleared here because FreeNetGame returns early without a connection and does not touch the
    // table.
    ClearTable();
    FreeNetGame();
}
void CloseNetGameTwin() { CloseNetGame(); }

// Built from the constant, so asking for the names does not make the connection.
std::vector<std::string> NetConnectionNames() { return {ConnectionName}; }

}  // namespace korvo::multiplayer
