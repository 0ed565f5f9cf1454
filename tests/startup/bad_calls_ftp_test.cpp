// The FTP commands against the table in ftp/ftp.h.
#include "ftp/ftp.h"
#include "startup/bad_calls.h"

namespace korvo::ftp {
namespace {

using test::BadCalls;

TEST_F(BadCalls, Ftp) {
    // Nothing is recorded: a command without a connection fails (0) and raises the failure flag.
    const test::Expected unconnected[] = {
        {KORVO_BAD_CALL(SetFtpFolder, "folder"), {}},
        {KORVO_BAD_CALL(FtpFailed), {0, 1}},
        {KORVO_BAD_CALL(FtpFailed), {}},
        {KORVO_BAD_CALL(FindFirstFtpEntry), {}},
        {KORVO_BAD_CALL(FindNextFtpEntry), {}},
        {KORVO_BAD_CALL(FtpEntryType), {0, -1}},
        {KORVO_BAD_CALL(PutFtpFile, "none.bin"), {}},
        {KORVO_BAD_CALL(DeleteFtpFile, "none.bin"), {}},
        {KORVO_BAD_CALL(GetFtpFile, "none.bin", "got.bin"), {}},
        {KORVO_BAD_CALL(ProceedFtpTransfer), {}},
        {KORVO_BAD_CALL(TerminateFtpTransfer), {}},
        {KORVO_BAD_CALL(FtpProgress), {0, -1}},
        {KORVO_BAD_CALL(DisconnectFtp), {}},
        {KORVO_BAD_CALL(FtpConnected), {}},
    };
    test::ExpectEach("no connection", unconnected, 0);
    // A server that is not there, or no name.
    const test::Expected servers[] = {
        {KORVO_BAD_CALL(ConnectFtp, "127.0.0.1:1", "user", "password"), {}},
        {KORVO_BAD_CALL(FtpFailed), {0, 1}},
        {KORVO_BAD_CALL(ConnectFtp, nullptr, nullptr, nullptr), {}},
        {KORVO_BAD_CALL(FtpConnected), {}},
    };
    test::ExpectEach("servers", servers, 0);
}

}  // namespace
}  // namespace korvo::ftp
