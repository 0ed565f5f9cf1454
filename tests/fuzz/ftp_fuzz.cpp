// libFuzzer entry of the FTP client against a hostile server: a fake server inside the target,
// on 127.0.0.1, answers the client's control connection and passive data connections with the
// input. The input is a list of records separated by the byte 0x1E: the greeting, then one record
// for each command line the client sends, as it stands (line ends included); after the reply to
// a transfer command (LIST, MLSD, RETR, STOR) the next record goes over the data connection
// (STOR's data is read instead) and the one after it is the reply that ends the transfer. A client
// that stays silent gets the next record too. In a record "%p" stands for the data port, "%a" for
// "127,0,0,1,p1,p2". The server closes the control connection when the records run out. The client
// logs in, asks for the folder, changes it, lists, downloads a file whole and one piecewise,
// uploads one, deletes one and quits. Checks: every listed name is an entry of the folder, a
// failed download leaves no file behind (and no partial file beside it), a whole download is as
// long as the server announced. No real network: every connect of the process is refused but
// those to the fake server's two sockets. Declared in cmake/KorvoFuzzEngine.cmake (the seed
// corpus comes from tests/fuzz/seed_writer.cpp).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/ftp/ftp.h"
#include "platform/os/files.h"
#include "platform/os/os.h"

namespace {

using namespace korvo::ftpclient;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

int Listener(uint16_t* port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Check(fd >= 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Check(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 8) == 0);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    *port = ntohs(a.sin_port);
    return fd;
}

// The fake server's two listening sockets, made once and kept for the whole run.
struct Sockets {
    uint16_t controlPort = 0, dataPort = 0;
    int control = -1, data = -1;
    Sockets() {
        control = Listener(&controlPort);
        data = Listener(&dataPort);
    }
};
Sockets& Server() {
    static Sockets s;
    return s;
}

// A connection waiting on `listener` within `ms`, else -1. Small replies go out at once (no
// Nagle delay waiting for the client's delayed acknowledgement).
int AcceptWithin(int listener, int ms) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return -1;
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    int one = 1;
    if (fd >= 0) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void SendAll(int fd, std::string_view bytes) {
    timeval t{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
    while (!bytes.empty()) {
        ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes.remove_prefix(size_t(n));
    }
}

class Script {
  public:
    Script(const uint8_t* data, size_t size) {
        std::string_view all(reinterpret_cast<const char*>(data), size);
        for (;;) {
            // At most MaxRecords: the rest stays in the last.
            size_t cut = records.size() + 1 < MaxRecords ? all.find('\x1e') : std::string_view::npos;
            records.emplace_back(all.substr(0, cut));
            if (cut == std::string_view::npos) break;
            all.remove_prefix(cut + 1);
        }
    }
    bool Next(std::string* out) {
        if (next == records.size()) return false;
        *out = records[next++];
        const uint16_t port = Server().dataPort;
        Replace(out, "%p", std::to_string(port));
        Replace(out, "%a", "127,0,0,1," + std::to_string(port >> 8) + "," + std::to_string(port & 255));
        return true;
    }

  private:
    static constexpr size_t MaxRecords = 64;
    static void Replace(std::string* s, const std::string& from, const std::string& to) {
        for (size_t at = s->find(from); at != std::string::npos; at = s->find(from, at + to.size()))
            s->replace(at, from.size(), to);
    }
    std::vector<std::string> records;
    size_t next = 0;
};

// What the server heard from the client within 5 ms (a client that has what it waits for answers
// at once): a command line (without its line end), nothing, or the end of the connection.
enum class Heard { Command, Silence, End };
Heard Listen(int fd, std::string* pending, std::string* line) {
    for (;;) {
        size_t nl = pending->find('\n');
        if (nl != std::string::npos) {
            *line = pending->substr(0, nl);
            if (!line->empty() && line->back() == '\r') line->pop_back();
            pending->erase(0, nl + 1);
            return Heard::Command;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5) <= 0) return Heard::Silence;
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return Heard::End;
        pending->append(buffer, size_t(n));
    }
}

void Transfer(Script& script, bool upload) {
    // The client connects before it sends the transfer command, so the connection is waiting.
    int data = AcceptWithin(Server().data, 50);
    if (data < 0) return;
    std::string record;
    if (upload) {
        char buffer[65536];
        for (size_t total = 0; total < (size_t(1) << 20);) {
            pollfd p{data, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) break;
            ssize_t n = recv(data, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            total += size_t(n);
        }
    } else if (script.Next(&record)) {
        SendAll(data, record);
    }
    close(data);
}

// A client that stays silent is waiting for more of a reply (a record that ends inside a line or
// inside a multi-line reply): it gets the next record, as from a server that sends its replies in
// pieces, so that no input waits out the client's timeouts.
void Serve(Script& script) {
    int control = AcceptWithin(Server().control, 3000);
    if (control < 0) return;
    std::string record, pending, line;
    if (script.Next(&record)) {
        SendAll(control, record);
        for (Heard h; (h = Listen(control, &pending, &line)) != Heard::End && script.Next(&record);) {
            SendAll(control, record);
            if (h != Heard::Command) continue;
            const std::string verb = line.substr(0, line.find(' '));
            if (verb == "LIST" || verb == "MLSD" || verb == "RETR" || verb == "STOR") {
                Transfer(script, verb == "STOR");
                if (script.Next(&record)) SendAll(control, record);
            }
        }
    }
    close(control);
    // A data connection the client made but no transfer took is dropped.
    for (int left; (left = AcceptWithin(Server().data, 0)) >= 0;) close(left);
}

std::atomic<int> controlConnects{0};

const std::string& Folder() {
    static const std::string folder = [] {
        std::string f = korvo::os::PrivateTempFolder() + "/ftp";
        mkdir(f.c_str(), 0700);
        return f;
    }();
    return folder;
}

std::vector<std::string> FolderNames() {
    std::vector<std::string> names;
    if (auto entries = korvo::os::ListFolder(Folder()))
        for (const korvo::os::FolderEntry& e : *entries)
            if (e.name != "." && e.name != "..") names.push_back(e.name);
    return names;
}

void RunClient() {
    const std::string local = Folder() + "/a.bin", upload = Folder() + "/up.bin";
    Session s;
    s.SetTimeouts({1000, 1000});
    s.SetGetLimit(1 << 20);
    if (s.Open({"127.0.0.1", Server().controlPort}, "user", "secret")) {
        std::string folder;
        s.CurrentFolder(&folder);
        s.ChangeFolder("games");
        std::vector<ListEntry> entries;
        if (s.List(&entries))
            for (const ListEntry& e : entries)
                Check(IsEntryName(e.name) && !e.name.empty() && e.name.find('\0') == std::string::npos);
        const bool got = s.Retrieve("a.bin", local);
        struct stat st {};
        const bool there = stat(local.c_str(), &st) == 0;
        Check(got == there);
        if (got && s.AnnouncedSize() >= 0) Check(st.st_size == s.AnnouncedSize());
        if (s.BeginRetrieve("b.bin")) {
            char buffer[4096];
            for (int piece = 0; piece < 64; ++piece) {
                Piece p = s.ReadPiece(buffer, sizeof buffer, 100);
                if (p.ended || p.failed || p.bytes == 0) break;
            }
            s.FinishRetrieve();
        }
        s.Store(upload, "up.bin");
        s.Delete("a.bin");
    }
    s.Close();
    unlink(local.c_str());
    // Nothing else is left: no partial download beside the target.
    Check(FolderNames() == std::vector<std::string>{"up.bin"});
}

}  // namespace

// The process's connects: only to the fake server (its control socket once an input), so that no
// reply can send the client anywhere else.
extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
    bool allowed = false;
    if (address && address->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in))) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        const uint16_t port = ntohs(in->sin_port);
        allowed = in->sin_addr.s_addr == htonl(INADDR_LOOPBACK) &&
                  (port == Server().dataPort || (port == Server().controlPort && controlConnects++ == 0));
    }
    if (!allowed) {
        errno = ECONNREFUSED;
        return -1;
    }
    return int(syscall(SYS_connect, fd, address, length));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Server();
    static const bool uploadMade = korvo::os::WriteWholeFile(Folder() + "/up.bin", "upload\n", 7);
    Check(uploadMade);
    Script script(data, size);
    controlConnects = 0;
    std::thread server([&script] { Serve(script); });
    RunClient();
    server.join();
    return 0;
}
