// A small FTP client of our own over POSIX sockets: one control connection with plain FTP and
// passive data connections (EPSV, then PASV), enough for logging in, folders, listings, whole and
// piecewise downloads, uploads and deletes. The FTP module builds its commands on it.
// Every command's waits share one deadline; nothing here logs, and the password only ever goes
// into PASS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::ftpclient {

constexpr uint16_t DefaultPort = 21;
// Limits against a hostile or broken server. A reply line keeps its first ReplyLineCap bytes; a
// reply (all its lines) longer than ReplyCap bytes or ReplyLineCount lines ends the session.
constexpr size_t ReplyLineCap = 4096;
constexpr size_t ReplyCap = 64 * 1024;
constexpr int ReplyLineCount = 1000;
// A listing line longer than ListingLineCap bytes is skipped; a listing longer than ListingCap
// bytes fails.
constexpr size_t ListingLineCap = 8192;
constexpr size_t ListingCap = size_t(64) << 20;
// Preliminary replies (1xx) a greeting may put off the login with, and replies nobody asked for
// that may wait before a command: past these the session ends.
constexpr int MaxPreliminaryReplies = 4;
constexpr int MaxStaleReplies = 16;
constexpr uint32_t QuitWaitMs = 1000;  // how long QUIT waits for its answer
// The most a whole download takes when the server announces no size: KORVO_FTP_MAX_GET (bytes),
// else DefaultGetLimitBytes.
constexpr uint64_t DefaultGetLimitBytes = uint64_t(4) << 30;
uint64_t DefaultGetLimit();

// ---- Server text and listing lines -------------------------------------------------------------
struct ServerAddress {
    std::string host;
    uint16_t port = DefaultPort;
};
// "host", "host:port", "[v6 address]" or "[v6 address]:port"; a bare IPv6 address (more than one
// colon) takes the default port. nullopt for an empty host, a bad port or blanks.
std::optional<ServerAddress> ParseServerText(std::string_view text);

struct ListEntry {
    std::string name;  // whole, blanks and all
    bool folder = false;
    int64_t size = -1;  // -1 when the line gives none
};
// One line of an MLSD listing ("fact=value;... name"). nullopt for the current and parent folder
// facts (type=cdir, type=pdir), lines in no known form and names that are empty or hold a NUL.
std::optional<ListEntry> ParseMlsdLine(std::string_view line);
// One line of a LIST listing, Unix "ls -l" or DOS style. nullopt as above.
std::optional<ListEntry> ParseListLine(std::string_view line);
// Whether a listed name is one entry of the folder listed: not "." or "..", and without '/' or
// '\', which would name a place elsewhere (no real server lists such names).
bool IsEntryName(std::string_view name);

// ---- Sockets -----------------------------------------------------------------------------------
// Owns one descriptor (a socket or a file); closes it when it goes.
class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(Descriptor&& other) noexcept : fd(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return fd; }
    bool Valid() const { return fd >= 0; }
    int Release();
    void Reset(int newFd = -1);

  private:
    int fd = -1;
};

// ---- Local files of a piecewise download -------------------------------------------------------
// The local file a piecewise download writes into: a new file beside the target, made by Create,
// which takes the target's place (replacing an old file) only when Commit puts it there; Remove
// deletes it, leaving the target as it was.
class LocalFile {
  public:
    // False when the file cannot be made.
    bool Create(const std::string& target);
    bool IsOpen() const { return file.Valid(); }
    // Writes every byte; false on failure.
    bool Write(const void* data, size_t size);
    // Puts the file in the target's place; false (and the file deleted) when it cannot.
    bool Commit();
    // Closes the file and deletes it.
    void Remove();
    const std::string& TemporaryPath() const { return temporary; }

  private:
    Descriptor file;
    std::string path, temporary;
};

// ---- The session -------------------------------------------------------------------------------
struct Timeouts {
    uint32_t connectMs = 15000;  // making a control or data connection
    // All the replies of one command (and a whole listing) within this; file data within this of
    // the last bytes that moved.
    uint32_t replyMs = 15000;
};

// The result of one piece of a piecewise download.
struct Piece {
    size_t bytes = 0;     // read into the buffer
    bool ended = false;   // the data connection closed (the file is all there, or it was cut)
    bool failed = false;  // the data connection broke
};

// One control connection. Commands return true when the server accepted them; after any command
// LastCode and LastText hold the server's reply, or code 0 and a text of ours for a failure met on
// this side. A control connection that times out, closes or sends what is not an FTP reply is
// closed (IsOpen turns false).
class Session {
  public:
    Session() = default;
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void SetTimeouts(const Timeouts& t) { timeouts = t; }
    void SetGetLimit(uint64_t bytes) { getLimit = bytes; }  // DefaultGetLimit() at first

    // Connects, logs in (USER, PASS), switches to binary (TYPE I) and asks for the features
    // (FEAT: MLSD is used for listings when offered, else LIST). The password goes into PASS and
    // nowhere else; the line that carried it is wiped.
    bool Open(const ServerAddress& server, std::string_view user, std::string_view password);
    bool IsOpen() const { return control.Valid(); }
    // Aborts a transfer, says QUIT (waiting briefly for the answer) and closes.
    void Close();

    bool ChangeFolder(std::string_view folder);  // CWD
    bool CurrentFolder(std::string* folder);     // PWD
    // The current folder; names that are no entry of it are skipped and counted.
    bool List(std::vector<ListEntry>* entries);
    int SkippedNames() const { return skippedNames; }  // in the last listing
    bool Delete(std::string_view remoteName);          // DELE
    // Uploads a local file (STOR).
    bool Store(const std::string& localPath, std::string_view remoteName);
    // Downloads a whole file (RETR) into a new file beside localPath, which replaces localPath
    // only once the server has confirmed the transfer: a failure leaves localPath as it was. The
    // size the server announces (SIZE, or the 150 reply) is what the file may and must measure;
    // without one, the get limit caps it.
    bool Retrieve(std::string_view remoteName, const std::string& localPath);

    // A piecewise download: BeginRetrieve opens it, ReadPiece moves it on, FinishRetrieve (after a
    // piece that ended) takes the server's confirmation, AbortTransfer stops it (ABOR).
    bool BeginRetrieve(std::string_view remoteName);
    // The size the 150 reply of the last BeginRetrieve (or Retrieve) announced, -1 when none.
    int64_t AnnouncedSize() const { return announced; }
    // Takes what has arrived, up to size bytes; only when nothing has, waits once, at most waitMs
    // (0: not at all), and takes what came.
    Piece ReadPiece(void* buffer, size_t size, uint32_t waitMs);
    bool FinishRetrieve();
    void AbortTransfer();
    bool TransferOpen() const { return transferOpen; }

    bool UsesMlsd() const { return mlsd; }
    int LastCode() const { return lastCode; }
    const std::string& LastText() const { return lastText; }

  private:
    struct Reply {
        int code = 0;
        std::string text;
    };
    enum class ReadStatus { Ok, Closed, TimedOut, TooLong, Broken };

    // Opens the window of a command: every wait until its last reply ends at the deadline.
    void StartWindow();
    bool Command(std::string_view verb, std::string_view argument, Reply* reply);
    bool SendLine(std::string_view line);
    // Sends everything, waiting at most stallMs for the bytes to move and never past `until`.
    bool SendAll(int fd, const char* data, size_t size, uint32_t stallMs, int64_t until);
    bool ReadReply(Reply* reply, int64_t until);
    ReadStatus ReadLine(std::string* line, size_t* budget, int64_t deadline);
    void DrainStaleReplies();
    bool OpenData();
    bool BeginTransfer(std::string_view verb, std::string_view argument);
    bool FinishTransfer();
    bool Fail(std::string text);    // a failure of ours: code 0 and the text; returns false
    bool Broken(std::string text);  // the same, and the control connection is closed
    void Remember(const Reply& reply);

    Timeouts timeouts;
    uint64_t getLimit = DefaultGetLimit();
    int64_t deadline = 0;  // of the current command, on the steady clock in milliseconds
    Descriptor control;
    Descriptor data;
    std::vector<unsigned char> peer;  // the control connection's peer: every data connection goes there
    std::string pending;              // control bytes read but not yet taken as lines
    bool transferOpen = false;
    bool dataEnded = false;
    bool mlsd = false;
    bool epsvRefused = false;
    int64_t announced = -1;
    int skippedNames = 0;
    int lastCode = 0;
    std::string lastText;
};

}  // namespace korvo::ftpclient
