// Another program of a session, for the multiplayer tests and the benchmark. It reads one
// command a line from standard input and answers one line on standard output:
//   create <game> <player> <max> [mode]   join <session> <player>   enter <game> <player> <max> <mode>
//   connect [address]   list   players   newplayer <name>   destroy <index>
//   int <to> <value>   float <to> <value>   string <to> <text...>   raw <type> <to> <guaranteed> <bytes>
//   get                 -> "msg <type> <from> <to> <value or text or payload size>" or "none"
//   next <ms>           -> GetNetMessage until a message arrives or <ms> pass
//   echo <count> <ms>   -> every message taken is sent back to its sender, same type and bytes
//   created | destroyed | lost | hosting | exists | queue   -> the command's result
//   warning             -> the last silent warning (then 0)
//   wait <what> <ms>    -> polls created/destroyed/lost/hosting until it is not 0
//   sleep <ms>   close   free   quit
// Names and texts are single words; "-" stands for the empty text.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/core_data.h"
#include "core/errors.h"
#include "multiplayer/multiplayer.h"
#include "multiplayer/multiplayer_internal.h"

using namespace korvo;
using namespace korvo::multiplayer;

namespace {

int32_t errorRecord = 0;
int32_t lastWarning = 0;

std::string Text(const std::string& word) { return word == "-" ? "" : word; }

uint32_t Now() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string Describe() {
    const CurrentNetMessage& c = Module().current;
    std::ostringstream out;
    out << "msg " << CurrentNetMessageType() << " " << NetMessagePlayerFrom() << " " << NetMessagePlayerTo()
        << " ";
    switch (c.type) {
        case 1:
            out << NetMessageInteger();
            break;
        case 2:
            out << NetMessageFloat();
            break;
        case 3: {
            char* s = NetMessageString();
            out << "[" << (s ? s : "") << "]";
            AllocateBlock(reinterpret_cast<void**>(&s), 0);
            break;
        }
        default:
            out << c.payload.size();
            break;
    }
    return out.str();
}

int Poll(const std::string& what) {
    if (what == "created") return NetPlayerCreated();
    if (what == "destroyed") return NetPlayerDestroyed();
    if (what == "lost") return NetGameLost();
    if (what == "hosting") return NetGameNowHosting();
    return 0;
}

// The current message sent back to its sender as it came.
void EchoCurrent() {
    const CurrentNetMessage& c = Module().current;
    const int from = NetMessagePlayerFrom();
    if (c.type == 1 || c.type == 2) {
        uint8_t v[4];
        std::memcpy(v, &c.value, 4);
        SendNetMessage(c.type, from, v, 4, 1);
    } else {
        SendNetMessage(c.type, from, c.payload.data(), int64_t(c.payload.size()), 1);
    }
}

std::string Run(std::istringstream& in, const std::string& cmd) {
    std::string a, b, c, d;
    if (cmd == "create") {
        in >> a >> b >> c;
        if (in >> d)
            CreateNetGame(Text(a).c_str(), Text(b).c_str(), std::stoi(c), std::stoi(d));
        else
            CreateNetGame(Text(a).c_str(), Text(b).c_str(), std::stoi(c));
        return "ok " + std::to_string(NetGameExists());
    }
    if (cmd == "join") {
        in >> a >> b;
        lastWarning = 0;
        JoinNetGame(std::stoi(a), Text(b).c_str());
        return "ok " + std::to_string(NetGameExists());
    }
    if (cmd == "enter") {
        in >> a >> b >> c >> d;
        return "ok " +
               std::to_string(EnterNetGame(Text(a).c_str(), Text(b).c_str(), std::stoi(c), std::stoi(d)));
    }
    if (cmd == "connect") {
        a.clear();
        in >> a;
        SetNetConnection(1, a.c_str());
        return "ok " + std::to_string(Module().sessions.size());
    }
    if (cmd == "list") {
        ListNetSessions();
        return "ok " + std::to_string(GetCoreData()->checklistCount);
    }
    if (cmd == "players") {
        ListNetPlayers();
        const CoreData* core = GetCoreData();
        std::ostringstream out;
        out << "ok " << core->checklistCount;
        for (int i = 0; i < core->checklistCount; ++i) {
            const ChecklistEntry& e = core->checklistEntries[i];
            out << " " << e.text << ":" << e.values[0] << ":" << e.values[1] << ":" << e.values[2] << ":"
                << e.values[3];
        }
        return out.str();
    }
    if (cmd == "newplayer") {
        in >> a;
        return "ok " + std::to_string(CreateNetPlayerIndex(Text(a).c_str()));
    }
    if (cmd == "destroy") {
        in >> a;
        lastWarning = 0;
        DestroyNetPlayer(std::stoi(a));
        return "ok " + std::to_string(lastWarning);
    }
    if (cmd == "int") {
        in >> a >> b;
        SendNetMessageInteger(std::stoi(a), std::stoi(b));
        return "ok";
    }
    if (cmd == "float") {
        in >> a >> b;
        SendNetMessageFloat(std::stoi(a), std::stof(b));
        return "ok";
    }
    if (cmd == "string") {
        in >> a;
        std::getline(in, b);
        if (!b.empty() && b[0] == ' ') b.erase(0, 1);
        SendNetMessageString(std::stoi(a), Text(b).c_str());
        return "ok";
    }
    if (cmd == "raw") {
        int type = 0, to = 0, guaranteed = 0;
        long long size = 0;
        in >> type >> to >> guaranteed >> size;
        std::vector<uint8_t> bytes(size_t(size), 0x5A);
        SendNetMessage(type, to, bytes.data(), size, guaranteed);
        return "ok";
    }
    if (cmd == "get") {
        GetNetMessage();
        return CurrentNetMessageType() ? Describe() : "none";
    }
    if (cmd == "next") {
        in >> a;
        const uint32_t end = Now() + uint32_t(std::stoul(a));
        do {
            GetNetMessage();
            if (CurrentNetMessageType()) return Describe();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (int32_t(Now() - end) < 0);
        return "none";
    }
    if (cmd == "echo") {
        in >> a >> b;
        const int count = std::stoi(a);
        const uint32_t end = Now() + uint32_t(std::stoul(b));
        int done = 0;
        while (done < count && int32_t(Now() - end) < 0) {
            GetNetMessage();
            if (!CurrentNetMessageType()) {
                std::this_thread::yield();
                continue;
            }
            EchoCurrent();
            ++done;
        }
        return "ok " + std::to_string(done);
    }
    if (cmd == "wait") {
        in >> a >> b;
        const uint32_t end = Now() + uint32_t(std::stoul(b));
        do {
            if (int v = Poll(a)) return "ok " + std::to_string(v);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (int32_t(Now() - end) < 0);
        return "ok 0";
    }
    if (cmd == "created" || cmd == "destroyed" || cmd == "lost" || cmd == "hosting")
        return "ok " + std::to_string(Poll(cmd));
    if (cmd == "warning") {
        const int32_t w = lastWarning;
        lastWarning = 0;
        return "ok " + std::to_string(w);
    }
    if (cmd == "exists") return "ok " + std::to_string(NetGameExists());
    if (cmd == "queue") return "ok " + std::to_string(NetMessageQueueCount());
    if (cmd == "sleep") {
        in >> a;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(a)));
        return "ok";
    }
    if (cmd == "close") {
        CloseNetGame();
        return "ok";
    }
    if (cmd == "free") {
        FreeNetGame();
        return "ok";
    }
    return "error unknown command " + cmd;
}

}  // namespace

int main() {
    ResetCoreData();
    RegisterErrorRecord(&errorRecord);
    SetWarningSink([](int32_t code) { lastWarning = code; });
    if (const char* wait = std::getenv("KORVO_TEST_LIST_WAIT")) SetListWaitMs(uint32_t(std::atoi(wait)));
    Constructor();
    SetErrorHandler(&errorRecord);
    PassCoreData(GetCoreData());
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd.empty()) continue;
        if (cmd == "quit") break;
        std::string answer;
        try {
            answer = Run(in, cmd);
        } catch (const std::exception& e) {
            answer = std::string("error ") + e.what();
        }
        std::cout << answer << std::endl;
    }
    Destructor();
    return 0;
}
