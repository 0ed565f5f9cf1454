// The scripted FTP server of the misbehaviour tests.
#include "ftp/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace korvo::test {
namespace {

// The port in the zeroed address is 0, so the system picks a free one and getsockname tells which.
// On failure it returns -1 and leaves *port alone.
int ListenLoopback(uint16_t* port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof(a);
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), n) != 0 || listen(s, 4) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        if (s >= 0) close(s);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return s;
}

// Returns -1 when nobody connects in time, so a client that never comes can't block the script's
// thread.
int AcceptWithin(int listener, int ms) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return -1;
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// send may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into an
// error return instead of a SIGPIPE that would end the test program.
bool SendAllBytes(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Resetting to -1 lets the destructor close again what a script has already closed.
void CloseFd(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

}  // namespace

// One recv may bring half a command or several, so leftovers stay in pending for the next call.
// The 20 seconds start anew with each wait.
std::string ScriptedServer::Connection::Read() {
    for (;;) {
        auto nl = pending.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        pollfd p{control, POLLIN, 0};
        if (control < 0 || poll(&p, 1, 20000) <= 0) return {};
        char buffer[4096];
        ssize_t n = recv(control, buffer, sizeof(buffer), 0);
        if (n <= 0) return {};
        pending.append(buffer, size_t(n));
    }
}

// The matching command is left unanswered; that reply is the script's task.
bool ScriptedServer::Connection::ReadUntil(const std::string& verb) {
    for (;;) {
        std::string line = Read();
        if (line.empty()) return false;
        if (line.compare(0, verb.size(), verb) == 0) return true;
        Reply("200 OK");
    }
}

void ScriptedServer::Connection::Reply(const std::string& line) { Send(line + "\r\n"); }

bool ScriptedServer::Connection::Send(const std::string& bytes) {
    return control >= 0 && SendAllBytes(control, bytes);
}

// A command out of this order ends the login without an answer to it.
void ScriptedServer::Connection::Login(bool mlsd) {
    Reply("220 scripted server");
    if (Read().rfind("USER", 0) != 0) return;
    Reply("331 password please");
    if (Read().rfind("PASS", 0) != 0) return;
    Reply("230 in");
    if (Read().rfind("TYPE", 0) != 0) return;
    Reply("200 binary");
    if (Read().rfind("FEAT", 0) != 0) return;
    if (mlsd)
        Send("211-Features:\r\n MLST type*;size*;modify*;\r\n EPSV\r\n211 End\r\n");
    else
        Send("211-Features:\r\n EPSV\r\n211 End\r\n");
}

// Replaces the previous data listener; 0 means that none could be opened.
uint16_t ScriptedServer::Connection::Listen() {
    CloseFd(&listener);
    uint16_t port = 0;
    listener = ListenLoopback(&port);
    return port;
}

// The client may connect before this call, as the listening socket queues it.
bool ScriptedServer::Connection::AcceptData() {
    CloseFd(&data);
    data = AcceptWithin(listener, 20000);
    return data >= 0;
}

bool ScriptedServer::Connection::SendData(const std::string& bytes) {
    return data >= 0 && SendAllBytes(data, bytes);
}

void ScriptedServer::Connection::CloseData() { CloseFd(&data); }

bool ScriptedServer::Connection::AnswerEpsv() {
    uint16_t port = Listen();
    Reply("229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)");
    return port != 0;
}

bool ScriptedServer::Connection::AnswerAbort() {
    if (!ReadUntil("ABOR")) return false;
    Reply("426 cut");
    Reply("226 abort done");
    return true;
}

void ScriptedServer::Connection::CloseControl() { CloseFd(&control); }

ScriptedServer::Connection::~Connection() {
    CloseFd(&data);
    CloseFd(&listener);
    CloseFd(&control);
}

// The listener opens before the thread starts, so Address is valid once the constructor returns.
// The Connection lives on the thread, and its sockets close when the script returns.
ScriptedServer::ScriptedServer(Script script) {
    listener = ListenLoopback(&port);
    thread = std::thread([this, script = std::move(script)] {
        Connection c;
        c.control = AcceptWithin(listener, 20000);
        if (c.control >= 0) script(c);
    });
}

void ScriptedServer::Join() {
    if (thread.joinable()) thread.join();
}

// The thread still uses the listener while accepting, so it is joined before the socket closes.
ScriptedServer::~ScriptedServer() {
    Join();
    if (listener >= 0) close(listener);
}

}  // namespace korvo::test
