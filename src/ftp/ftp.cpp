// The FTP module's commands over one ftpclient::Session: the connection, the remote folder and its
// listing, uploads, deletes, whole and piecewise downloads, the failure flag and text.
#include "ftp/ftp.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/core_data.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "core/media_hooks.h"
#include "platform/ftp/ftp.h"
#include "platform/os/os.h"

namespace korvo::ftp {
namespace {

constexpr int NoticeConnect = 8301, NoticeFolder = 8302, NoticePut = 8303, NoticeDelete = 8304,
              NoticeGet = 8305;
constexpr size_t TextSize = 256;     // server, user, password and the failure text
constexpr int ChunkSize = 3072;      // bytes one ProceedFtpTransfer step moves at most
constexpr int PieceSize = 1024;      // read in pieces of this size
constexpr uint32_t StepWaitMs = 20;  // a step waits once, this long at most, when nothing is there
constexpr uint32_t StallMs = 10000;  // no growth for longer than this ends a transfer

struct ModuleState {
    CoreData* core = nullptr;
    std::unique_ptr<ftpclient::Session> session;  // exists while connected
    int connected = 0;
    int windowFlag = 0;
    char server[TextSize] = {};
    char user[TextSize] = {};
    char password[TextSize] = {};

    // Listing and its current entry.
    std::vector<ftpclient::ListEntry> listing;
    size_t listIndex = 0;
    bool listingOpen = false;
    std::string entryName;
    int entryType = -1;
    int entrySize = 0;

    // A piecewise download.
    bool chunked = false;
    ftpclient::LocalFile localFile;
    std::string localName;
    int64_t written = 0, writtenAtGrowth = 0;
    int64_t expected = 0, total = 0;
    int64_t listedSize = -1;  // the size the listing gave for the file, -1 when none
    uint64_t cap = 0;         // the most the file may measure
    int progress = -1, progressAtGrowth = 0;
    uint32_t growthTime = 0;

    // The first failure since FtpFailed last cleared the flag.
    int failed = 0;
    int failureCode = 0;
    char failureText[TextSize] = {};
};

ModuleState& State() {
    static ModuleState state;
    return state;
}

void Wipe(char (&text)[TextSize]) { explicit_bzero(text, sizeof(text)); }

char* ReturnString(const std::string& text, char* previous) {
    ModuleState& m = State();
    auto allocate = m.core && m.core->allocateBlock ? m.core->allocateBlock : AllocateBlock;
    if (previous) {
        void* old = previous;
        allocate(&old, 0);
    }
    void* block = nullptr;
    allocate(&block, uint32_t(text.size() + 1));
    if (block) std::memcpy(block, text.c_str(), text.size() + 1);
    return static_cast<char*>(block);
}

// Keeps the first failure's response. A server that echoes the password never gets it into the
// text: every occurrence is blotted out before the text is kept.
void RecordFtpFailure(int code, std::string text) {
    ModuleState& m = State();
    if (m.failed) return;
    size_t pwLength = std::strlen(m.password);
    if (pwLength > 0)
        for (size_t at = text.find(m.password); at != std::string::npos; at = text.find(m.password, at + 3))
            text.replace(at, pwLength, "***");
    std::snprintf(m.failureText, sizeof(m.failureText), "%s", text.c_str());
    m.failureCode = code;
    m.failed = 1;
    m.entryType = -1;
}

void RecordSessionFailure() {
    ModuleState& m = State();
    if (m.session)
        RecordFtpFailure(m.session->LastCode(), m.session->LastText());
    else
        RecordFtpFailure(0, "Not connected to the server.");
}

void CloseListing() {
    ModuleState& m = State();
    m.listing.clear();
    m.listIndex = 0;
    m.listingOpen = false;
    m.entryName.clear();
    m.entryType = -1;
    m.entrySize = 0;
}

void SetEntry(const ftpclient::ListEntry& e) {
    ModuleState& m = State();
    m.entryName = e.name;
    m.entryType = e.folder ? 1 : 0;
    m.entrySize = e.size >= 0 && (uint64_t(e.size) >> 32) == 0 ? int(uint32_t(e.size)) : 0;
}

// Everything back to idle. A disconnect the module makes itself after a failed liveness check
// keeps the captured failure, so that the caller still learns why the connection went.
void ResetConnection(bool keepFailure) {
    ModuleState& m = State();
    TerminateFtpTransfer();
    if (m.session) m.session->Close();
    m.session.reset();
    CloseListing();
    m.localName.clear();
    m.progress = -1;
    m.connected = 0;
    m.windowFlag = 0;
    m.growthTime = os::Milliseconds();
    Wipe(m.password);
    Wipe(m.user);
    Wipe(m.server);
    if (!keepFailure) {
        m.failed = 0;
        m.failureCode = 0;
        std::memset(m.failureText, 0, sizeof(m.failureText));
    }
}

// After a failed step: is the connection still there? A session the client had to close, or one
// that no longer answers CWD ".", is disconnected.
void CheckFtpAlive() {
    ModuleState& m = State();
    if (!m.session) return;
    if (m.session->IsOpen() && m.session->ChangeFolder(".")) return;
    RecordSessionFailure();  // when no failure is kept yet: why the connection went
    ResetConnection(true);
}

// The common door of the commands that talk to the server: false (with the failure captured and
// the notice sent) when there is no connection or a piecewise download holds it.
bool Ready(int notice) {
    ModuleState& m = State();
    if (!m.session || !m.connected) {
        RecordFtpFailure(0, "Not connected to the server.");
    } else if (m.chunked) {
        RecordFtpFailure(0, "A transfer is in progress.");
    } else {
        return true;
    }
    if (notice) IgnoreRuntimeNotice(notice);
    return false;
}

// The step of a piecewise download failed: the failure is kept, the partial file goes and the
// connection is checked.
void FailTransfer(int code, const std::string& text) {
    RecordFtpFailure(code, text);
    TerminateFtpTransfer();
    CheckFtpAlive();
}

bool TextFits(const char* text) { return std::strlen(text) < TextSize; }

}  // namespace

// ---- Entry points --------------------------------------------------------------------------------

void Constructor() {}

void Destructor() {
    ModuleState& m = State();
    if (m.session) ResetConnection(false);
}

void SetErrorHandler(int32_t* record) {
    if (record && GetErrorRecord() != record) RegisterErrorRecord(record);
}

void PassCoreData(CoreData* core) { State().core = core; }

void FillLinks(ModuleLinkTable& table) {
    table.ftp.Constructor = [](void*) { Constructor(); };
    table.ftp.Destructor = Destructor;
    table.ftp.SetErrorHandler = SetErrorHandler;
    table.ftp.PassCoreData = PassCoreData;
    table.ftp.Update = nullptr;
}

// ---- Connection ----------------------------------------------------------------------------------

int ConnectFtp(const char* server, const char* user, const char* password) {
    return ConnectFtp(server, user, password, 0);
}

int ConnectFtp(const char* server, const char* user, const char* password, int windowFlag) {
    ModuleState& m = State();
    if (m.session) {
        IgnoreRuntimeNotice(NoticeConnect);
        return 0;
    }
    server = server ? server : "";
    user = user ? user : "";
    password = password ? password : "";
    if (!TextFits(server) || !TextFits(user) || !TextFits(password)) {
        RecordFtpFailure(0, "The server, user or password text is longer than 255 characters.");
        IgnoreRuntimeNotice(NoticeConnect);
        return 0;
    }
    std::snprintf(m.server, TextSize, "%s", server);
    std::snprintf(m.user, TextSize, "%s", user);
    std::snprintf(m.password, TextSize, "%s", password);
    m.windowFlag = windowFlag;
    m.connected = 0;
    auto address = ftpclient::ParseServerText(m.server);
    auto session = std::make_unique<ftpclient::Session>();
    if (!address) {
        RecordFtpFailure(0, "The server text is not a host name with an optional port.");
    } else if (!session->Open(*address, m.user, m.password)) {
        RecordFtpFailure(session->LastCode(), session->LastText());
    } else {
        m.session = std::move(session);
        m.connected = 1;
        return 1;
    }
    // Nothing is kept of a login that did not happen.
    Wipe(m.password);
    Wipe(m.user);
    Wipe(m.server);
    IgnoreRuntimeNotice(NoticeConnect);
    return 0;
}

void DisconnectFtp() { ResetConnection(false); }
void DisconnectFtp(int) { ResetConnection(false); }

int FtpConnected() { return State().connected; }

// ---- Remote folder and listing -------------------------------------------------------------------

int SetFtpFolder(const char* folder) {
    ModuleState& m = State();
    if (!Ready(NoticeFolder)) return 0;
    if (m.session->ChangeFolder(folder ? folder : "")) return 1;
    RecordSessionFailure();
    IgnoreRuntimeNotice(NoticeFolder);
    CheckFtpAlive();
    return 0;
}

char* FtpFolderText(char* previous) {
    ModuleState& m = State();
    std::string folder;
    if (m.session && m.connected && !m.chunked && !m.session->CurrentFolder(&folder)) {
        folder.clear();
        if (!m.session->IsOpen()) ResetConnection(true);
    }
    return ReturnString(folder, previous);
}

int FindFirstFtpEntry() {
    ModuleState& m = State();
    CloseListing();
    if (!Ready(0)) return 0;
    if (!m.session->List(&m.listing)) {
        m.listing.clear();
        RecordSessionFailure();
        CheckFtpAlive();
        return 0;
    }
    if (m.listing.empty()) {
        CheckFtpAlive();
        return 0;
    }
    m.listingOpen = true;
    m.listIndex = 0;
    SetEntry(m.listing[0]);
    return 1;
}

int FindNextFtpEntry() {
    ModuleState& m = State();
    if (!m.listingOpen) {
        m.entryType = -1;
        return 0;
    }
    if (++m.listIndex >= m.listing.size()) {
        CloseListing();
        CheckFtpAlive();
        return 0;
    }
    SetEntry(m.listing[m.listIndex]);
    return 1;
}

char* FtpEntryName(char* previous) { return ReturnString(State().entryName, previous); }
int FtpEntryType() { return State().entryType; }
int FtpEntrySize() { return State().entrySize; }

// ---- Transfers -----------------------------------------------------------------------------------

int PutFtpFile(const char* localFile) {
    ModuleState& m = State();
    if (!Ready(NoticePut)) return 0;
    localFile = localFile ? localFile : "";
    if (std::strlen(localFile) >= MediaNameSize) {
        RecordFtpFailure(0, "The local file name is too long.");
        IgnoreRuntimeNotice(NoticePut);
        return 0;
    }
    // The server names the file by the caller's text, not by where the media hooks found it.
    std::string remote(localFile);
    std::replace(remote.begin(), remote.end(), '\\', '/');
    MediaFileAccess access(m.core, localFile);
    bool ok = m.session->Store(access.Path(), remote);
    access.Finish();
    if (ok) return 1;
    RecordSessionFailure();
    IgnoreRuntimeNotice(NoticePut);
    if (!m.session->IsOpen()) ResetConnection(true);
    return 0;
}

int DeleteFtpFile(const char* remoteFile) {
    ModuleState& m = State();
    if (!Ready(NoticeDelete)) return 0;
    if (m.session->Delete(remoteFile ? remoteFile : "")) return 1;
    RecordSessionFailure();
    IgnoreRuntimeNotice(NoticeDelete);
    if (!m.session->IsOpen()) ResetConnection(true);
    return 0;
}

int GetFtpFile(const char* remoteFile, const char* localFile) { return GetFtpFile(remoteFile, localFile, 0); }

int GetFtpFile(const char* remoteFile, const char* localFile, int expectedSize) {
    ModuleState& m = State();
    if (!Ready(NoticeGet)) return 0;
    std::string remote = remoteFile ? remoteFile : "";
    std::string local = os::ResolvePath(localFile ? localFile : "");
    if (local.empty()) {
        RecordFtpFailure(0, "The local file name is not usable.");
        IgnoreRuntimeNotice(NoticeGet);
        return 0;
    }
    if (expectedSize == 0) {
        if (m.session->Retrieve(remote, local)) return 1;
        RecordSessionFailure();
        IgnoreRuntimeNotice(NoticeGet);
        CheckFtpAlive();
        return 0;
    }

    // Piecewise: the listing's size for the file, when it has the file, replaces the expected one
    // and is what the finished file must measure.
    int64_t expected = expectedSize;
    int64_t listed = -1;
    std::vector<ftpclient::ListEntry> entries;
    CloseListing();
    if (m.session->List(&entries)) {
        for (const auto& e : entries) {
            if (e.folder || strcasecmp(e.name.c_str(), remote.c_str()) != 0) continue;
            if (e.size >= 0) expected = listed = e.size;
            break;
        }
    }
    CheckFtpAlive();
    if (!m.session) {
        RecordFtpFailure(0, "The connection to the server was lost.");
        IgnoreRuntimeNotice(NoticeGet);
        return 0;
    }
    if (!m.session->BeginRetrieve(remote)) {
        RecordSessionFailure();
        IgnoreRuntimeNotice(NoticeGet);
        CheckFtpAlive();
        return 0;
    }
    // What the file may measure: the size the listing gave, else the one the server announced,
    // else the get limit.
    const int64_t announced = m.session->AnnouncedSize();
    m.cap = listed >= 0      ? uint64_t(listed)
            : announced >= 0 ? uint64_t(announced)
                             : ftpclient::DefaultGetLimit();
    if (!m.localFile.Create(local)) {
        m.session->AbortTransfer();
        RecordFtpFailure(0, "The local file " + local + " cannot be written.");
        IgnoreRuntimeNotice(NoticeGet);
        return 0;
    }
    m.localName = local;
    m.chunked = true;
    m.expected = expected;
    m.listedSize = listed;
    m.progress = 0;
    m.progressAtGrowth = 0;
    m.total = 0;
    m.written = m.writtenAtGrowth = 0;
    m.growthTime = os::Milliseconds();
    return 1;
}

void ProceedFtpTransfer() {
    ModuleState& m = State();
    if (!m.chunked || !m.session) return;
    uint8_t buffer[ChunkSize];
    size_t got = 0;
    bool ended = false;
    // A program calls this once a frame: the step waits at most once, briefly, and moves on with
    // what has arrived.
    for (int piece = 0; piece < ChunkSize / PieceSize; ++piece) {
        ftpclient::Piece p = m.session->ReadPiece(buffer + got, PieceSize, piece == 0 ? StepWaitMs : 0);
        got += p.bytes;
        if (p.failed) return FailTransfer(0, m.session->LastText());
        if (p.ended) {
            ended = true;
            break;
        }
        if (p.bytes < size_t(PieceSize)) break;
    }
    if (got > 0) {
        if (uint64_t(m.total) + got > m.cap)
            return FailTransfer(
                0, "The server sent more than the " + std::to_string(m.cap) + " bytes of the file.");
        if (!m.localFile.Write(buffer, got))
            return FailTransfer(0, "The local file " + m.localName + " cannot be written.");
        m.written += int64_t(got);
        m.total += int64_t(got);
        // In 64 bits: 100 / expected in integers would stay 0 for every file above 100 bytes.
        m.progress = m.expected > 0 ? int(std::min<int64_t>(100, m.total * 100 / m.expected)) : 1;
    } else if (ended) {
        // The data connection has closed: complete once the server confirms it and the size the
        // listing gave, if any, is what arrived.
        if (!m.session->FinishRetrieve()) return FailTransfer(m.session->LastCode(), m.session->LastText());
        if (m.listedSize >= 0 && m.total != m.listedSize) {
            return FailTransfer(0, "The file ended at " + std::to_string(m.total) + " of " +
                                       std::to_string(m.listedSize) + " bytes.");
        }
        if (!m.localFile.Commit())
            return FailTransfer(0, "The local file " + m.localName + " cannot be written.");
        m.chunked = false;
        m.progress = -1;
        m.written = 0;
        return;
    }
    // A step without growth for longer than the stall time ends the transfer.
    uint32_t now = os::Milliseconds();
    if (m.written == m.writtenAtGrowth) {
        if (now - m.growthTime > StallMs) {
            FailTransfer(0, "The transfer stalled: nothing arrived for 10 seconds.");
        }
    } else {
        m.writtenAtGrowth = m.written;
        m.progressAtGrowth = m.progress;
        m.growthTime = now;
    }
}

void TerminateFtpTransfer() {
    ModuleState& m = State();
    if (m.localFile.IsOpen()) {
        m.localFile.Remove();
        m.written = 0;
    }
    if (m.session && m.session->TransferOpen()) m.session->AbortTransfer();
    m.chunked = false;
    m.progress = -1;
}

int FtpProgress() { return State().progress; }

// ---- Failures ------------------------------------------------------------------------------------

int FtpFailed() {
    ModuleState& m = State();
    int f = m.failed;
    m.failed = 0;
    return f;
}

char* FtpFailureText(char* previous) { return ReturnString(State().failureText, previous); }

}  // namespace korvo::ftp
