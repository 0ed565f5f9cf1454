// A chat between two programs on one machine or a network: one hosts the session, the other
// joins it at the host's address; each line typed (Return sends it) goes to the other side.
//
//   chat --host                  hosts "Korvo chat" as "host"
//   chat --join 127.0.0.1        joins the session there as "guest"
//   --name NAME                  another player name
// The port is the engine's (KORVO_NET_PORT names another). On joining, the host greets the
// guest and the guest answers; with --frames N a run ends N frames after that exchange, or fails
// when it has not happened within half a minute.
#include <string>
#include <vector>

#include "core/core.h"
#include "core/core_data.h"
#include "display/display.h"
#include "draw2d/draw2d.h"
#include "example_frames.h"
#include "input/input.h"
#include "multiplayer/multiplayer.h"
#include "startup/startup.h"
#include "system/system.h"
#include "text/text.h"

namespace {

using namespace korvo;

constexpr const char* GameName = "Korvo chat";
constexpr int MaxWaitFrames = 30 * 60;  // half a minute at 60 frames a second
constexpr int ListEvery = 30;           // frames between two looks for the host's session

struct Chat {
    bool hosting = false;
    std::string address, name;
    std::vector<std::string> lines;
    bool greeted = false, answered = false;
    bool returnWasDown = false;
};

// An engine string handed back to the engine's heap after it was copied.
std::string Take(char* text) {
    std::string s = text ? text : "";
    if (text) AllocateBlock(reinterpret_cast<void**>(&text), 0);
    return s;
}

void Say(Chat& c, const std::string& text) {
    const std::string line = c.name + ": " + text;
    multiplayer::SendNetMessageString(0, line.c_str());  // player 0: everyone else
    c.lines.push_back(line);
}

// The guest looks for the session at the host's address until it is there, then joins it. The
// sessions found are the rows of the checklist, read with the system module's checklist commands.
void TryJoin(Chat& c, int frame) {
    if (multiplayer::NetGameExists() || frame % ListEvery != 0) return;
    multiplayer::SetNetConnection(1, c.address.c_str());
    multiplayer::ListNetSessions();
    if (system::GetChecklistCount() > 0) multiplayer::JoinNetGame(1, c.name.c_str());
}

void Receive(Chat& c) {
    for (multiplayer::GetNetMessage(); multiplayer::NetMessageExists(); multiplayer::GetNetMessage()) {
        if (multiplayer::CurrentNetMessageType() != 3) continue;
        c.lines.push_back(Take(multiplayer::NetMessageString()));
        if (!c.hosting && !c.answered) {
            Say(c, "hello host, the guest is here");
            c.answered = true;
        }
        if (c.hosting) c.answered = true;
    }
}

// Typed text collects in the entry buffer; Return sends it.
void Type(Chat& c) {
    const bool down = input::ReturnKey() != 0;
    if (down && !c.returnWasDown && multiplayer::NetGameExists()) {
        std::string typed = Take(input::GetEntryBuffer());
        while (!typed.empty() && (typed.back() == '\r' || typed.back() == '\n')) typed.pop_back();
        if (!typed.empty()) Say(c, typed);
        input::ClearEntryBuffer();
    }
    c.returnWasDown = down;
}

void Draw(const Chat& c) {
    const int width = display::GetScreenWidth(), height = display::GetScreenHeight();
    draw2d::GradientBox(0, 0, width, height, 0xFF203020u, 0xFF102018u, 0xFF203020u, 0xFF102018u);
    std::string status = multiplayer::NetGameExists()
                             ? std::string("Talking in '") + GameName + "' as " + c.name
                             : "Looking for '" + std::string(GameName) + "'...";
    text::SetTextForeColor(255, 255, 220, 120);
    text::DrawTextAt(10, 10, status.c_str());
    text::SetTextForeColor(255, 230, 230, 230);
    int y = 40;
    const size_t first = c.lines.size() > 20 ? c.lines.size() - 20 : 0;
    for (size_t i = first; i < c.lines.size(); ++i, y += 18) text::DrawTextAt(10, y, c.lines[i].c_str());
    const std::string entry = "> " + Take(input::GetEntryBuffer());
    text::SetTextForeColor(255, 120, 220, 255);
    text::DrawTextAt(10, height - 30, entry.c_str());
}

Chat chat;

}  // namespace

void korvo::RunGame() {
    Chat& c = chat;
    SyncOn();
    SetSyncRate(60);
    input::ClearEntryBuffer();
    if (c.hosting) multiplayer::CreateNetGame(GameName, c.name.c_str(), 8);
    int frame = 0;
    while (true) {
        if (!(c.greeted && c.answered)) {
            // Before the exchange the frames are not counted, only bounded.
            if (!CheckLoopAlive()) break;
            if (examples::Opts().frames > 0 && frame > MaxWaitFrames) {
                examples::Fail("chat: no one to talk to");
                break;
            }
        } else if (!examples::KeepRunning()) {
            break;
        }
        ++frame;
        if (!c.hosting) TryJoin(c, frame);
        if (c.hosting && multiplayer::NetPlayerCreated() > 0 && !c.greeted) {
            Say(c, "welcome, guest");
            c.greeted = true;
        }
        if (!c.hosting && multiplayer::NetGameExists()) c.greeted = true;
        Receive(c);
        Type(c);
        Draw(c);
        Sync();
    }
    multiplayer::FreeNetGame();
}

int main(int argc, char** argv) {
    examples::ReadOptions(argc, argv);
    Chat& c = chat;
    const std::vector<std::string>& rest = examples::Opts().rest;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == "--host")
            c.hosting = true;
        else if (rest[i] == "--join" && i + 1 < rest.size())
            c.address = rest[++i];
        else if (rest[i] == "--name" && i + 1 < rest.size())
            c.name = rest[++i];
    }
    if (!c.hosting && c.address.empty()) {
        std::fprintf(stderr,
                     "usage: chat --host | --join ADDRESS [--name NAME] [--frames N --screenshot FILE]\n");
        return 2;
    }
    if (c.name.empty()) c.name = c.hosting ? "host" : "guest";
    return examples::Exit(korvo::RunEngine(argc, argv));
}
