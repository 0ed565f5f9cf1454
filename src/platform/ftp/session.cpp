// The FTP session: the control connection with its reply reader, passive data connections to the
// control connection's peer, and the transfers built on them. Every wait has a deadline on the
// steady clock (not the engine's replaceable millisecond clock, which tests stop).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/ftp/ftp.h"

namespace korvo::ftpclient {
namespace {

// Runs an FTP session over non-blocking sockets. Open connects, logs in and learns the features;
// Command then drops stale replies, sends one line and reads one reply, all before the deadline
// that StartWindow set. A transfer opens its passive data connection before its command is sent,
// and transferOpen stays true until FinishTransfer or AbortTransfer has dealt with the final
// reply. Fail records a reason and leaves the connections alone, while Broken also closes them.
// Downloads go into a temporary file that is renamed over the target at the end.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Keeps the wait within what poll takes: a passed deadline gives 0, as a negative value would wait
// forever, and a distant one cannot overflow the int.
int Remaining(int64_t deadline) {
    int64_t left = deadline - NowMs();
    return left < 0 ? 0 : int(left > 1000000 ? 1000000 : left);
}

// Waits for the descriptor to become ready; false when the deadline passed first.
bool WaitReady(int fd, short events, int64_t deadline) {
    // An interrupted poll starts again with the time that is left, so signals do not stretch the
    // wait.
    for (;;) {
        pollfd p{fd, events, 0};
        int r = poll(&p, 1, Remaining(deadline));
        // An error or a hang-up also counts as ready; the next socket call then reports it.
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return true;  // let the following call report the error
    }
}

// Also true when the peer has closed, in which case the read that follows finds the end.
bool ReadableNow(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

// A non-blocking stream socket connected to the address within the time.
Descriptor ConnectTo(const sockaddr* address, socklen_t length, uint32_t timeoutMs, std::string* error) {
    // Non-blocking, so that connect returns at once and the wait below can be limited; the send
    // and receive loops rely on it as well.
    Descriptor s(socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s.Valid()) {
        *error = std::strerror(errno);
        return {};
    }
    if (connect(s.Get(), address, length) != 0) {
        if (errno != EINPROGRESS) {
            *error = std::strerror(errno);
            return {};
        }
        // The time is counted per address: Open tries several in turn, and each gets the whole of
        // it.
        if (!WaitReady(s.Get(), POLLOUT, NowMs() + timeoutMs)) {
            *error = "timed out";
            return {};
        }
        // A socket turns writable when connecting fails, too; SO_ERROR tells which of the two
        // happened.
        int soError = 0;
        socklen_t n = sizeof(soError);
        if (getsockopt(s.Get(), SOL_SOCKET, SO_ERROR, &soError, &n) != 0 || soError != 0) {
            *error = std::strerror(soError ? soError : errno);
            return {};
        }
    }
    // Short command lines leave at once instead of waiting to be joined with later data. A failure
    // here costs only speed, so the result is ignored.
    int one = 1;
    setsockopt(s.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return s;
}

bool SafeArgument(std::string_view text) {
    // A line break would end the command and begin another. The length 3 is given because the set
    // itself holds a NUL.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

void AppendCapped(std::string* text, std::string_view more, size_t cap) {
    // The test also keeps the subtraction from wrapping. With a cap of 4096 and 4090 bytes held,
    // six more are taken and the rest is dropped.
    if (text->size() < cap) text->append(more.substr(0, cap - text->size()));
}

// The port of "229 Entering Extended Passive Mode (|||port|)", 0 when there is none.
uint16_t EpsvPort(const std::string& text) {
    auto open = text.find('(');
    if (open == std::string::npos || open + 4 >= text.size()) return 0;
    // The delimiter is whatever character follows the parenthesis, and it has to appear three
    // times before the port and once after it.
    char d = text[open + 1];
    if (text[open + 2] != d || text[open + 3] != d) return 0;
    size_t i = open + 4;
    uint32_t port = 0;
    size_t digits = 0;
    // Six digits at most keep the number from overflowing; a longer one then fails the delimiter
    // test below.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 6)
        port = port * 10 + uint32_t(text[i++] - '0'), ++digits;
    if (digits == 0 || i >= text.size() || text[i] != d || port == 0 || port > 65535) return 0;
    return uint16_t(port);
}

// The port of "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)", 0 when there is none. The
// address in the reply is never used: data connections go to the control connection's peer.
uint16_t PasvPort(const std::string& text) {
    // Starts behind the three digits of the reply code and takes the first number after it, with
    // or without a parenthesis.
    size_t i = 3;
    while (i < text.size() && !(text[i] >= '0' && text[i] <= '9')) ++i;
    uint32_t numbers[6];
    for (int k = 0; k < 6; ++k) {
        size_t digits = 0;
        uint32_t v = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4)
            v = v * 10 + uint32_t(text[i++] - '0'), ++digits;
        if (digits == 0 || v > 255) return 0;
        numbers[k] = v;
        if (k < 5) {
            if (i >= text.size() || text[i] != ',') return 0;
            ++i;
        }
    }
    // The port comes as two bytes: 195,80 gives 195 * 256 + 80 = 50000. Both are at most 255, so
    // the result fits 16 bits.
    uint32_t port = numbers[4] * 256 + numbers[5];
    return port == 0 ? 0 : uint16_t(port);
}

// The size a reply announces: the digits of "213 5000" (SIZE), or of "(5000 bytes)" in a 150
// reply. -1 when it announces none.
int64_t AnnouncedBytes(const std::string& text, bool sizeReply) {
    // Position 4 is just behind "213 ".
    size_t at = 4;
    if (!sizeReply) {
        // The last parenthesis is used because the file name in the reply may hold some of its
        // own, as in "150 Opening a(1).txt (5000 bytes)".
        at = text.rfind('(');
        if (at == std::string::npos) return -1;
        ++at;
    }
    int64_t value = 0;
    size_t digits = 0;
    // 18 digits always fit int64_t. A longer number stops in front of another digit, which the
    // tests below refuse, so the size counts as not announced.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 18)
        value = value * 10 + (text[at++] - '0'), ++digits;
    if (digits == 0) return -1;
    if (sizeReply) return at == text.size() || text[at] == ' ' || text[at] == '\r' ? value : -1;
    return text.compare(at, 7, " bytes)") == 0 ? value : -1;
}

// A new file beside `target` for a download that replaces the target only once it is complete.
Descriptor OpenBeside(const std::string& target, std::string* temporary) {
    Descriptor file;
    // O_EXCL makes sure the file is new. A name already taken leads to the next number, as in
    // "a.bin.part77-0", then "a.bin.part77-1"; another error would only repeat, so it ends the
    // loop.
    for (int attempt = 0; attempt < 100 && !file.Valid(); ++attempt) {
        *temporary = target + ".part" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        file.Reset(::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (!file.Valid() && errno != EEXIST) break;
    }
    return file;
}

}  // namespace

uint64_t DefaultGetLimit() {
    const char* text = std::getenv("KORVO_FTP_MAX_GET");
    if (!text || !*text) return DefaultGetLimitBytes;
    char* end = nullptr;
    // Cleared first because strtoull reports an overflow through errno.
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    // Trailing text such as in "5G", zero and overflow all lead to the default. The minus sign is
    // tested because strtoull accepts it and wraps the value.
    if (errno != 0 || *end != '\0' || v == 0 || text[0] == '-') return DefaultGetLimitBytes;
    return uint64_t(v);
}

// ---- Descriptor and LocalFile --------------------------------------------------------------------

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    // Reset closes the descriptor held so far, after the other object has given up its own.
    if (this != &other) Reset(other.Release());
    return *this;
}

// The caller owns the descriptor from here on and has to close it.
int Descriptor::Release() {
    int f = fd;
    fd = -1;
    return f;
}

// newFd must not be the descriptor already held, which would be closed and then kept.
void Descriptor::Reset(int newFd) {
    if (fd >= 0) ::close(fd);
    fd = newFd;
}

bool LocalFile::Create(const std::string& target) {
    // One object tracks one temporary file, so an unfinished earlier one is deleted first.
    Remove();
    file = OpenBeside(target, &temporary);
    if (!file.Valid()) return false;
    path = target;
    return true;
}

bool LocalFile::Write(const void* bytes, size_t size) {
    const char* p = static_cast<const char*>(bytes);
    // write may take fewer bytes than offered, so the loop carries on behind them; a result of 0
    // counts as failure and cannot loop forever.
    while (size > 0) {
        ssize_t n = ::write(file.Get(), p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool LocalFile::Commit() {
    if (!file.Valid()) return false;
    // Written through to the disk before it takes the target's place.
    const bool ok = ::fdatasync(file.Get()) == 0 && ::rename(temporary.c_str(), path.c_str()) == 0;
    // Remove needs the file still open, as it does nothing without one.
    if (!ok) return Remove(), false;
    // After the rename the temporary name no longer exists, so the file is only closed.
    file.Reset();
    path.clear();
    temporary.clear();
    return true;
}

void LocalFile::Remove() {
    // Without an open file there is nothing of ours to delete: Create failed, or Commit or Remove
    // has already run.
    if (!file.Valid()) return;
    file.Reset();
    ::unlink(temporary.c_str());
    path.clear();
    temporary.clear();
}

// ---- Session: control connection -----------------------------------------------------------------

Session::~Session() { Close(); }

bool Session::Fail(std::string text) {
    lastCode = 0;
    lastText = std::move(text);
    return false;
}

bool Session::Broken(std::string text) {
    // The data connection goes too, since nobody could confirm its transfer any more, and the
    // pending bytes must not be read as replies of a later session.
    data.Reset();
    control.Reset();
    pending.clear();
    transferOpen = false;
    return Fail(std::move(text));
}

void Session::Remember(const Reply& reply) {
    lastCode = reply.code;
    lastText = reply.text;
}

void Session::StartWindow() { deadline = NowMs() + timeouts.replyMs; }

bool Session::SendAll(int fd, const char* bytes, size_t size, uint32_t stallMs, int64_t until) {
    // The stall limit starts afresh whenever bytes move, while `until` stays fixed. Store passes
    // INT64_MAX there and so has just the stall limit.
    int64_t wait = std::min(until, NowMs() + stallMs);
    while (size > 0) {
        // MSG_NOSIGNAL turns a connection closed by the peer into an error instead of a SIGPIPE,
        // which would end the process.
        ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n > 0) {
            bytes += n;
            size -= size_t(n);
            wait = std::min(until, NowMs() + stallMs);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitReady(fd, POLLOUT, wait)) return false;
            continue;
        }
        return false;
    }
    return true;
}

bool Session::SendLine(std::string_view line) {
    std::string out(line);
    out += "\r\n";
    // Part of the line may already be out, so the connection cannot be used for another command.
    if (!SendAll(control.Get(), out.data(), out.size(), timeouts.replyMs, deadline))
        return Broken("The connection to the server was lost.");
    return true;
}

// Takes one line out of `pending`, receiving more as needed. The budget is shared by all lines of
// a reply and counts the bytes dropped by the line cap too.
Session::ReadStatus Session::ReadLine(std::string* line, size_t* budget, int64_t deadline) {
    line->clear();
    for (;;) {
        auto nl = pending.find('\n');
        // Without a line end everything pending is consumed, so an endless line does not pile up
        // in memory.
        size_t take = nl == std::string::npos ? pending.size() : nl + 1;
        // Tested before the subtraction, which would wrap around.
        if (take > *budget) return ReadStatus::TooLong;
        *budget -= take;
        AppendCapped(line, std::string_view(pending).substr(0, nl == std::string::npos ? take : nl),
                     ReplyLineCap);
        pending.erase(0, take);
        if (nl != std::string::npos) {
            // Done on the finished line, because the '\r' and the '\n' may arrive in different
            // reads.
            if (!line->empty() && line->back() == '\r') line->pop_back();
            return ReadStatus::Ok;
        }
        // `pending` is empty here. Reading is tried before waiting, so data that has already
        // arrived is taken even at the deadline.
        char buffer[4096];
        ssize_t n = ::recv(control.Get(), buffer, sizeof(buffer), 0);
        if (n > 0) {
            pending.append(buffer, size_t(n));
            continue;
        }
        if (n == 0) return ReadStatus::Closed;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return ReadStatus::Broken;
        if (!WaitReady(control.Get(), POLLIN, deadline)) return ReadStatus::TimedOut;
    }
}

// Reads one whole reply, of one line or several. On an open connection every failure goes through
// Broken, because the place in the reply stream is lost.
bool Session::ReadReply(Reply* reply, int64_t until) {
    if (!control.Valid()) return Fail("Not connected to the server.");
    size_t budget = ReplyCap;
    std::string line;
    auto failed = [&](ReadStatus s) {
        switch (s) {
            case ReadStatus::TimedOut:
                return Broken("The server did not answer in time.");
            case ReadStatus::TooLong:
                return Broken("The server's reply was too long.");
            default:
                return Broken("The connection to the server was lost.");
        }
    };
    ReadStatus s = ReadLine(&line, &budget, until);
    if (s != ReadStatus::Ok) return failed(s);
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // "220", "220 text" and "220-text" pass; "2201" does not.
    if (line.size() < 3 || !isDigit(line[0]) || !isDigit(line[1]) || !isDigit(line[2]) ||
        (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
        return Broken("The server sent something that is not an FTP reply.");
    reply->code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    reply->text = line;
    // A hyphen opens a reply of several lines. It ends at a line with the same code followed by a
    // blank or by nothing: "211-Features", " MLST type*;", "211 End".
    if (line.size() > 3 && line[3] == '-') {
        // Copied because `line` is reused for the lines that follow.
        const std::string code = line.substr(0, 3);
        // Counts from 1 because the first line has been read, so 1000 lines in all are accepted.
        for (int lines = 1;; ++lines) {
            if (lines >= ReplyLineCount) return Broken("The server's reply was too long.");
            s = ReadLine(&line, &budget, until);
            if (s != ReadStatus::Ok) return failed(s);
            // The cap holds for the joined text of all lines; what lies past it is read but not
            // kept.
            AppendCapped(&reply->text, "\n", ReplyLineCap);
            AppendCapped(&reply->text, line, ReplyLineCap);
            if (line.compare(0, 3, code) == 0 && (line.size() == 3 || line[3] == ' ')) break;
        }
    }
    Remember(*reply);
    return true;
}

// Replies still waiting belong to earlier exchanges (a late answer to an abort, say): they are
// read and dropped so that the next command reads its own. A server that keeps sending replies
// nobody asked for is not waited out: past a few the connection is given up.
void Session::DrainStaleReplies() {
    for (int stale = 0; control.Valid() && (!pending.empty() || ReadableNow(control.Get())); ++stale) {
        // Sixteen stale replies are dropped; if more is waiting after them, the session ends.
        if (stale == MaxStaleReplies) {
            Broken("The server keeps sending replies nobody asked for.");
            return;
        }
        Reply r;
        // A failure has closed the control connection, which is what Command and Open check after
        // this call.
        if (!ReadReply(&r, deadline)) return;
    }
}

// True means that a reply came, even a refusal such as 550; callers have to look at the code. The
// window must have been started before.
bool Session::Command(std::string_view verb, std::string_view argument, Reply* reply) {
    if (!control.Valid()) return Fail("Not connected to the server.");
    if (!SafeArgument(argument)) return Fail("The text holds a line break.");
    // Has to come before sending: afterwards a late reply could not be told from the answer to
    // this command.
    DrainStaleReplies();
    if (!control.Valid()) return false;
    std::string line(verb);
    if (!argument.empty()) {
        line += ' ';
        line += argument;
    }
    if (!SendLine(line)) return false;
    return ReadReply(reply, deadline);
}

bool Session::Open(const ServerAddress& server, std::string_view user, std::string_view password) {
    Close();
    // What was learnt about the previous server does not hold for this one.
    mlsd = epsvRefused = false;
    if (!SafeArgument(user) || !SafeArgument(password))
        return Fail("The user name or password holds a line break.");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is given in digits, so no service name is looked up.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string port = std::to_string(server.port);
    int gai = getaddrinfo(server.host.c_str(), port.c_str(), &hints, &found);
    if (gai != 0) return Fail("The server " + server.host + " cannot be found: " + gai_strerror(gai));
    std::string error = "no address";
    // Stops at the first address that accepts; if none does, the error of the last one is
    // reported.
    for (addrinfo* a = found; a && !control.Valid(); a = a->ai_next) {
        control = ConnectTo(a->ai_addr, a->ai_addrlen, timeouts.connectMs, &error);
        // Copied because the address list is freed below, while OpenData needs the peer for each
        // data connection.
        if (control.Valid())
            peer.assign(reinterpret_cast<unsigned char*>(a->ai_addr),
                        reinterpret_cast<unsigned char*>(a->ai_addr) + a->ai_addrlen);
    }
    freeaddrinfo(found);
    if (!control.Valid()) return Fail("No connection to " + server.host + ":" + port + ": " + error + ".");

    // The greeting and the login share one window, however the server spreads its replies.
    StartWindow();
    Reply r;
    for (int preliminary = 0;; ++preliminary) {
        if (!ReadReply(&r, deadline)) return false;
        if (r.code / 100 != 1) break;  // 120: ready in a while
        // Four preliminary replies are accepted; the fifth ends the session.
        if (preliminary == MaxPreliminaryReplies) return Broken("The server keeps putting the greeting off.");
    }
    if (r.code != 220) return Broken(r.text);
    if (!Command("USER", user, &r)) return false;
    // A server that needs no password answers USER with 230, and PASS is then left out.
    if (r.code == 331) {
        // The one line that carries the password: built here, sent, wiped.
        std::vector<char> line;
        // "PASS " takes 5 bytes and the line end 2. With all the room reserved the vector does not
        // move while it grows, which would leave an unwiped copy behind.
        line.reserve(password.size() + 7);
        const char verb[] = "PASS ";
        line.insert(line.end(), verb, verb + 5);
        line.insert(line.end(), password.begin(), password.end());
        line.push_back('\r');
        line.push_back('\n');
        // This line goes round Command and SendLine, which would copy it into strings nobody
        // wipes, so the stale replies have to be drained here.
        DrainStaleReplies();
        bool sent =
            control.Valid() && SendAll(control.Get(), line.data(), line.size(), timeouts.replyMs, deadline);
        // An ordinary memset on memory about to be freed could be left out by the compiler.
        explicit_bzero(line.data(), line.size());
        // Comes before the test of `sent`, so that the reason recorded while draining is not
        // replaced.
        if (!control.Valid()) return false;
        if (!sent) return Broken("The connection to the server was lost.");
        if (!ReadReply(&r, deadline)) return false;
    }
    if (r.code != 230 && r.code != 202) {
        // Close sends QUIT and its reply overwrites LastCode and LastText, so the refusal is put
        // back afterwards.
        std::string refused = r.text;
        Close();
        lastCode = r.code;
        lastText = refused;
        return false;
    }
    // Binary mode keeps the server from converting line ends, which would change files and their
    // sizes.
    if (!Command("TYPE", "I", &r)) return false;
    if (r.code / 100 != 2) {
        std::string refused = r.text;
        int code = r.code;
        Close();
        lastCode = code;
        lastText = refused;
        return false;
    }
    // FEAT lists " MLST type*;size*;..." when the server has MLSD; a server without FEAT is fine.
    if (!Command("FEAT", "", &r)) return false;
    if (r.code == 211) {
        size_t at = 0;
        // Walks the lines that ReadReply joined with '\n'.
        while (at < r.text.size()) {
            size_t end = r.text.find('\n', at);
            std::string_view l =
                std::string_view(r.text).substr(at, end == std::string::npos ? std::string::npos : end - at);
            while (!l.empty() && l.front() == ' ') l.remove_prefix(1);
            // The word has to end after four letters: "MLST type*;" counts, "MLSTX" does not.
            if (l.size() >= 4 && strncasecmp(l.data(), "MLST", 4) == 0 && (l.size() == 4 || l[4] == ' '))
                mlsd = true;
            if (end == std::string::npos) break;
            at = end + 1;
        }
    }
    // Set by hand because the last reply was the one to FEAT, which may be a refusal although the
    // login succeeded.
    lastCode = 230;
    lastText = "230 Logged in.";
    return true;
}

// Replaces LastCode and LastText when it talks to the server, so callers that need them save them
// first. A second call finds nothing open and sends nothing.
void Session::Close() {
    if (transferOpen) AbortTransfer();
    data.Reset();
    if (control.Valid()) {
        // QUIT has its own short window, and its outcome does not matter because the connection is
        // closed either way.
        deadline = NowMs() + QuitWaitMs;
        Reply r;
        if (SendLine("QUIT")) ReadReply(&r, deadline);
    }
    control.Reset();
    pending.clear();
    transferOpen = false;
}

// ---- Simple commands -----------------------------------------------------------------------------

bool Session::ChangeFolder(std::string_view folder) {
    // During a transfer its final reply is still due, and Command would drop it as stale or take
    // it for its own.
    if (transferOpen) return Fail("A transfer is in progress.");
    StartWindow();
    Reply r;
    return Command("CWD", folder, &r) && r.code / 100 == 2;
}

bool Session::CurrentFolder(std::string* folder) {
    if (transferOpen) return Fail("A transfer is in progress.");
    StartWindow();
    Reply r;
    if (!Command("PWD", "", &r) || r.code != 257) return false;
    // 257 "name" with any quote inside the name doubled.
    auto open = r.text.find('"');
    if (open == std::string::npos) return Fail("The server's folder reply names no folder.");
    std::string name;
    for (size_t i = open + 1; i < r.text.size(); ++i) {
        // A doubled quote stands for one in the name and a single one ends it: "a""b" gives a"b.
        if (r.text[i] == '"') {
            if (i + 1 < r.text.size() && r.text[i + 1] == '"') {
                name += '"';
                ++i;
                continue;
            }
            *folder = name;
            return true;
        }
        // The name has to close on its own line of the reply.
        if (r.text[i] == '\n') break;
        name += r.text[i];
    }
    return Fail("The server's folder reply names no folder.");
}

bool Session::Delete(std::string_view remoteName) {
    if (transferOpen) return Fail("A transfer is in progress.");
    StartWindow();
    Reply r;
    return Command("DELE", remoteName, &r) && r.code / 100 == 2;
}

// ---- Data connections and transfers --------------------------------------------------------------

bool Session::OpenData() {
    data.Reset();
    dataEnded = false;
    uint16_t port = 0;
    Reply r;
    if (!epsvRefused) {
        if (!Command("EPSV", "", &r)) return false;
        if (r.code == 229) port = EpsvPort(r.text);
        // These codes mean that the command is not known, so EPSV is not tried again in this
        // session; other refusals lead to PASV just this once.
        if (r.code >= 500 && r.code <= 504) epsvRefused = true;
    }
    if (port == 0) {
        if (!Command("PASV", "", &r)) return false;
        if (r.code != 227) return false;
        port = PasvPort(r.text);
        if (port == 0) return Fail("The server's passive reply names no port.");
    }
    // A copy of the peer's address in which only the port changes, written in network byte order.
    std::vector<unsigned char> address = peer;
    if (address.size() >= sizeof(sockaddr_in) &&
        reinterpret_cast<sockaddr*>(address.data())->sa_family == AF_INET)
        reinterpret_cast<sockaddr_in*>(address.data())->sin_port = htons(port);
    else if (address.size() >= sizeof(sockaddr_in6))
        reinterpret_cast<sockaddr_in6*>(address.data())->sin6_port = htons(port);
    else
        return Fail("The server's address is unknown.");
    std::string error;
    data = ConnectTo(reinterpret_cast<sockaddr*>(address.data()), socklen_t(address.size()),
                     timeouts.connectMs, &error);
    if (!data.Valid()) return Fail("No data connection to the server: " + error + ".");
    return true;
}

// The caller has to start the window: the passive command, the transfer command and their replies
// share it.
bool Session::BeginTransfer(std::string_view verb, std::string_view argument) {
    if (transferOpen) return Fail("A transfer is in progress.");
    if (!control.Valid()) return Fail("Not connected to the server.");
    // Checked here as well as in Command, so that a bad name does not first open a data
    // connection.
    if (!SafeArgument(argument)) return Fail("The text holds a line break.");
    if (!OpenData()) {
        data.Reset();
        return false;
    }
    Reply r;
    // Only a preliminary reply (1xx) starts a transfer; with any other the data connection is
    // dropped.
    if (!Command(verb, argument, &r) || r.code / 100 != 1) {
        data.Reset();
        return false;
    }
    // From here on the server owes a final reply, which FinishTransfer or AbortTransfer has to
    // read.
    transferOpen = true;
    return true;
}

bool Session::FinishTransfer() {
    // Closing comes before the wait, as it also marks the end of an upload. The reply gets a fresh
    // window because a long transfer may have outlived the first.
    data.Reset();
    transferOpen = false;
    StartWindow();
    Reply r;
    return ReadReply(&r, deadline) && r.code / 100 == 2;
}

// The replies read here overwrite LastText, so callers record their own reason with Fail after
// this call.
void Session::AbortTransfer() {
    if (!transferOpen) return;
    // Closed first, so that a server still sending is stopped and turns to the control connection.
    data.Reset();
    transferOpen = false;
    if (!control.Valid()) return;
    // ABOR answers with 426 (transfer cut) and then 226, or with 226 or 225 alone when the
    // transfer had ended; a 226 for the transfer itself may come first and the answer to ABOR
    // after it, which the next command drops as stale.
    StartWindow();
    if (!SendLine("ABOR")) return;
    Reply r;
    if (!ReadReply(&r, deadline)) return;
    // A 4xx or 1xx reply is not the last one, so one more is read.
    if (r.code / 100 == 4 || r.code / 100 == 1) ReadReply(&r, deadline);
}

Piece Session::ReadPiece(void* buffer, size_t size, uint32_t waitMs) {
    Piece p;
    // After the end the data connection is closed but the transfer still open, so further calls
    // report the end again; without a transfer that ended they report failure.
    if (!transferOpen || !data.Valid()) {
        p.ended = dataEnded;
        p.failed = !dataEnded;
        return p;
    }
    // What has arrived is taken at once; only when nothing has is there one wait, after which
    // whatever came is taken without waiting again.
    bool waited = false;
    char* out = static_cast<char*>(buffer);
    while (p.bytes < size) {
        ssize_t n = ::recv(data.Get(), out + p.bytes, size - p.bytes, 0);
        if (n > 0) {
            p.bytes += size_t(n);
            continue;
        }
        if (n == 0) {
            // The end can come together with bytes, so callers use those before they look at
            // `ended`. transferOpen stays true, as the final reply is still to be read.
            p.ended = dataEnded = true;
            data.Reset();
            break;
        }
        if (errno == EINTR) continue;
        // Bytes received before the break stay counted in the piece.
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            p.failed = true;
            Fail("The data connection broke.");
            break;
        }
        // Zero bytes with neither flag set therefore means that nothing came in time; what to do
        // about it is left to the caller.
        if (p.bytes > 0 || waited || waitMs == 0) break;
        waited = true;
        if (!WaitReady(data.Get(), POLLIN, NowMs() + waitMs)) break;
    }
    return p;
}

bool Session::BeginRetrieve(std::string_view remoteName) {
    StartWindow();
    // Cleared first, so that a failed start does not leave the size of an earlier file.
    announced = -1;
    if (!BeginTransfer("RETR", remoteName)) return false;
    // LastText is still the preliminary reply that BeginTransfer accepted.
    announced = AnnouncedBytes(lastText, false);
    return true;
}

bool Session::FinishRetrieve() {
    if (!transferOpen) return Fail("No transfer is in progress.");
    // Without a closed data connection the file cannot be complete. Fail comes after the abort,
    // whose replies would replace the text.
    if (!dataEnded) {
        AbortTransfer();
        return Fail("The transfer was cut short.");
    }
    return FinishTransfer();
}

// When this returns false, the entries read so far stay in the vector.
bool Session::List(std::vector<ListEntry>* entries) {
    entries->clear();
    skippedNames = 0;
    // The whole listing, data and replies, has one window: a server that trickles it out is cut
    // off as one that falls silent is.
    StartWindow();
    if (!BeginTransfer(mlsd ? "MLSD" : "LIST", "")) return false;
    std::string line;
    bool skipping = false;  // inside a line past its cap
    size_t total = 0;
    auto take = [&] {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto e = mlsd ? ParseMlsdLine(line) : ParseListLine(line);
        // Lines that are no entry, such as "total 12", are passed over without being counted.
        if (!e) return;
        // A listed name is one entry of this folder; one that reaches elsewhere is no entry.
        if (!IsEntryName(e->name)) {
            ++skippedNames;
            return;
        }
        entries->push_back(std::move(*e));
    };
    char buffer[65536];
    for (;;) {
        const int64_t left = deadline - NowMs();
        if (left <= 0) {
            AbortTransfer();
            return Fail("The listing took too long.");
        }
        Piece p = ReadPiece(buffer, sizeof(buffer), uint32_t(std::min<int64_t>(left, timeouts.replyMs)));
        if (p.failed) {
            AbortTransfer();
            return Fail("The data connection broke.");
        }
        // Counts all bytes received, including those of skipped lines.
        total += p.bytes;
        if (total > ListingCap) {
            AbortTransfer();
            return Fail("The listing is too long.");
        }
        // Pieces do not end at line ends: after "ab\ncd" the entry "ab" is taken and "cd" waits in
        // `line` for the next piece.
        for (size_t i = 0; i < p.bytes;) {
            const char* start = buffer + i;
            const char* nl = static_cast<const char*>(std::memchr(start, '\n', p.bytes - i));
            size_t n = nl ? size_t(nl - start) : p.bytes - i;
            if (!skipping) {
                // An overlong line is dropped whole, and its remaining bytes are passed over up to
                // the next line end.
                if (line.size() + n > ListingLineCap) {
                    skipping = true;
                    line.clear();
                } else {
                    line.append(start, n);
                }
            }
            i += n + (nl ? 1 : 0);
            if (nl) {
                if (!skipping) take();
                skipping = false;
                line.clear();
            }
        }
        // Tested after the bytes are used, since the last piece may carry some.
        if (p.ended) break;
        if (p.bytes == 0) {
            // Read before the abort, which takes time and sets a new deadline.
            const bool late = NowMs() >= deadline;
            AbortTransfer();
            return Fail(late ? "The listing took too long." : "The data connection timed out.");
        }
    }
    if (!skipping && !line.empty()) take();  // a last line without its line end
    return FinishTransfer();
}

bool Session::Retrieve(std::string_view remoteName, const std::string& localPath) {
    if (transferOpen) return Fail("A transfer is in progress.");
    // The download goes into a new file beside the target, which it replaces once complete.
    std::string temporary;
    // Made before anything is sent, so that a target that cannot be written costs no transfer.
    Descriptor file = OpenBeside(localPath, &temporary);
    if (!file.Valid()) return Fail("The local file " + localPath + " cannot be written.");
    // Hands its argument through, so that a failure can be recorded, cleaned up and returned in
    // one statement.
    auto discard = [&](bool result) {
        file.Reset();
        ::unlink(temporary.c_str());
        return result;
    };
    // The size the server gives (SIZE, else the 150 reply) is what the file may and must measure;
    // without one, the download may take the get limit at most.
    StartWindow();
    announced = -1;
    Reply r;
    // False here means that no reply came or the name was unusable. A server that merely refuses
    // SIZE gives true, and the download goes on.
    if (!Command("SIZE", remoteName, &r)) return discard(false);
    if (r.code == 213) announced = AnnouncedBytes(r.text, true);
    if (!BeginTransfer("RETR", remoteName)) return discard(false);
    if (announced < 0) announced = AnnouncedBytes(lastText, false);
    const uint64_t cap = announced >= 0 ? uint64_t(announced) : getLimit;
    uint64_t total = 0;
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        // The limit applies to each wait for data, so a long download may go on as long as bytes
        // keep coming.
        Piece p = ReadPiece(buffer.data(), buffer.size(), timeouts.replyMs);
        if (p.failed) {
            AbortTransfer();
            return discard(Fail("The data connection broke."));
        }
        // Checked before writing, so the file does not grow past the cap: with 5000 announced and
        // 4900 written, a piece of 200 stops the download.
        if (total + p.bytes > cap) {
            AbortTransfer();
            return discard(Fail(
                announced >= 0
                    ? "The server sent more than the " + std::to_string(announced) + " bytes it announced."
                    : "The file is larger than a download may be (" + std::to_string(getLimit) + " bytes)."));
        }
        total += p.bytes;
        const char* at = buffer.data();
        size_t left = p.bytes;
        while (left > 0) {
            ssize_t n = ::write(file.Get(), at, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                AbortTransfer();
                return discard(Fail("The local file " + localPath + " cannot be written."));
            }
            at += n;
            left -= size_t(n);
        }
        if (p.ended) break;
        if (p.bytes == 0) {
            AbortTransfer();
            return discard(Fail("The data connection timed out."));
        }
    }
    // The server's confirmation is needed first, because a closed data connection looks the same
    // for a complete file and a cut one.
    if (!FinishTransfer()) return discard(false);
    if (announced >= 0 && total != uint64_t(announced))
        return discard(Fail("The file ended at " + std::to_string(total) + " of " +
                            std::to_string(announced) + " bytes."));
    // Written through to the disk before it takes the target's place.
    if (::fdatasync(file.Get()) != 0 || ::rename(temporary.c_str(), localPath.c_str()) != 0)
        return discard(Fail("The local file " + localPath + " cannot be written."));
    // The temporary name is gone after the rename, so `discard` must not run any more.
    file.Reset();
    return true;
}

bool Session::Store(const std::string& localPath, std::string_view remoteName) {
    if (transferOpen) return Fail("A transfer is in progress.");
    StartWindow();
    Descriptor file(::open(localPath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // Tests the file that was opened, and does so before STOR, so that an unreadable file or a
    // folder starts no upload.
    if (!file.Valid() || fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return Fail("The local file " + localPath + " cannot be read.");
    if (!BeginTransfer("STOR", remoteName)) return false;
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        ssize_t n = ::read(file.Get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            AbortTransfer();
            return Fail("The local file " + localPath + " cannot be read.");
        }
        // An empty file gets here at once and is stored with no data.
        if (n == 0) break;
        // No overall deadline: the upload may last as long as bytes move within each reply time.
        if (!SendAll(data.Get(), buffer.data(), size_t(n), timeouts.replyMs, INT64_MAX)) {
            // The server may have refused the data and said why on the control connection.
            FinishTransfer();
            // A refusal such as 552 is kept as the reason. A success code cannot stand when bytes
            // were not sent, so it is replaced.
            if (lastCode / 100 == 2) Fail("The data connection broke.");
            return false;
        }
    }
    ::shutdown(data.Get(), SHUT_WR);
    // The shutdown tells the server that the file has ended; the upload counts once a 2xx reply
    // confirms it.
    return FinishTransfer();
}

}  // namespace korvo::ftpclient
