// The FTP module: one FTP connection for a caller: connect, change the remote folder, list it
// entry by entry, upload, delete, download in one call or in caller-driven pieces with a
// progress value and a stall time-out, disconnect. Failures are silent notices plus a failure
// flag and the server's last response, which the caller reads. Built on src/platform/ftp.
#pragma once

#include <cstdint>

namespace korvo {
struct CoreData;
struct ModuleLinkTable;
}  // namespace korvo

namespace korvo::ftp {

// ---- Connection ----------------------------------------------------------------------------------
// server: "host", "host:port" or "[IPv6]:port" (port 21 by default). 1 on success, 0 otherwise;
// 0 while a connection exists (the existing one stays). The window flag is kept and changes
// nothing: the machine counts as online and nothing is dialled.
int ConnectFtp(const char* server, const char* user, const char* password);
int ConnectFtp(const char* server, const char* user, const char* password, int windowFlag);
// Ends a transfer (deleting its partial file) and the connection, and forgets the credentials.
// The hang-up flag changes nothing.
void DisconnectFtp();
void DisconnectFtp(int hangUp);
int FtpConnected();

// ---- Remote folder and listing -------------------------------------------------------------------
int SetFtpFolder(const char* folder);           // 1 on success
char* FtpFolderText(char* previous = nullptr);  // the remote current folder, empty when unknown
// Lists the remote current folder; 1 when it has a first entry. Names that are no entry of the
// folder ("." and "..", names holding '/' or '\') are left out.
int FindFirstFtpEntry();
int FindNextFtpEntry();  // 0 at the end, which closes the listing
char* FtpEntryName(char* previous = nullptr);
int FtpEntryType();  // -1 none, 0 file, 1 folder
int FtpEntrySize();  // the low 32 bits of the size when the high ones are 0, else 0

// ---- Transfers -----------------------------------------------------------------------------------
// Uploads the local file; the remote name is the caller's text with "\" as "/".
int PutFtpFile(const char* localFile);
int DeleteFtpFile(const char* remoteFile);
// Downloads the whole file, or, with an expected size other than 0, starts a piecewise download.
// Either goes through a temporary file beside the target, which takes the target's place when the
// file is complete: a failure leaves the local file as it was. A file may measure what the server
// gave as its size (listing, SIZE or 150 reply); without one, KORVO_FTP_MAX_GET bytes (4 GiB).
int GetFtpFile(const char* remoteFile, const char* localFile);
int GetFtpFile(const char* remoteFile, const char* localFile, int expectedSize);
// Moves a piecewise download on by up to 3072 bytes: it waits once at most, about 20 ms, when
// nothing has arrived, and returns with what it has.
void ProceedFtpTransfer();
void TerminateFtpTransfer();  // stops it and deletes its partial local file
int FtpProgress();            // -1 idle, else 0..100

// ---- Failures ------------------------------------------------------------------------------------
int FtpFailed();                                 // 1 after a failure, then 0 (the text stays)
char* FtpFailureText(char* previous = nullptr);  // the first failure's response text

// ---- What a bad call gives ----------------------------------------------------------------
// Nothing here records a number: a failure is result 0 and the failure flag (FtpFailed 1 once).
// | bad call                                   | gives                                        |
// |--------------------------------------------|----------------------------------------------|
// | a command without a connection; a server   | 0 and the flag; a local file as it was       |
// |   not there, or no name                    |                                              |
// | FindNextFtpEntry before FindFirstFtpEntry  | 0 (FtpEntryType -1)                          |
// |   or after the end                         |                                              |
// | ProceedFtpTransfer or TerminateFtpTransfer | nothing (FtpProgress -1)                     |
// |   with no transfer                         |                                              |

// ==== Engine wiring: called by the start-up chain and other modules, not by programs ========

// ---- Module entry points -------------------------------------------------------------------------
void Constructor();  // nothing
void Destructor();   // ends a transfer (its partial file deleted) and the connection
void SetErrorHandler(int32_t* record);
void PassCoreData(CoreData* core);  // keeps the record and its allocation callback
// Stores the entry points above into the link table's ftp block.
void FillLinks(ModuleLinkTable& table);

}  // namespace korvo::ftp
