// The FTP client's deadlines, with short timeouts against a scripted server that goes quiet: a
// silent greeting and an unanswered command end the session in time instead of hanging.
#include <gtest/gtest.h>

#include "ftp/scripted_server.h"
#include "platform/ftp/ftp.h"

namespace korvo::ftpclient {
namespace {

using test::ScriptedServer;

TEST(FtpSession, ASilentServerTimesOutAndTheSessionCloses) {
    for (bool greet : {false, true}) {
        ScriptedServer server([greet](ScriptedServer::Connection& c) {
            if (greet) {
                c.Login();
                c.ReadUntil("CWD");  // and no answer
            }
            c.Read();  // until the client goes
        });
        Session s;
        s.SetTimeouts({2000, 300});
        auto address = ParseServerText(server.Address());
        ASSERT_TRUE(address);
        if (greet) {
            ASSERT_TRUE(s.Open(*address, "user", "password")) << s.LastText();
            EXPECT_FALSE(s.ChangeFolder("somewhere"));
        } else {
            EXPECT_FALSE(s.Open(*address, "user", "password"));
        }
        EXPECT_EQ(s.LastText(), "The server did not answer in time.");
        EXPECT_FALSE(s.IsOpen());
        s.Close();
    }
}

}  // namespace
}  // namespace korvo::ftpclient
