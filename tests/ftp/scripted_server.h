// A scripted FTP server for misbehaviour: it listens on 127.0.0.1, takes one control connection
// and runs a test's script on its own thread, which reads the client's commands and answers
// however the test wants (cut connections, endless replies, hostile passive replies, stalls).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace korvo::test {

class ScriptedServer {
  public:
    class Connection {
      public:
        // The next command line without its line end; empty once the client has gone or after
        // 20 seconds without one.
        std::string Read();
        // Reads commands until one starting with `verb`; false when the client went first.
        bool ReadUntil(const std::string& verb);
        void Reply(const std::string& line);  // adds the line end
        // false once the client no longer takes bytes.
        bool Send(const std::string& bytes);
        // Greeting, USER, PASS, TYPE and FEAT as a well-behaved server answers them (MLST in the
        // features when mlsd is true).
        void Login(bool mlsd = false);
        // A listening data socket on 127.0.0.1; its port.
        uint16_t Listen();
        // Accepts the data connection on the socket from Listen.
        bool AcceptData();
        bool SendData(const std::string& bytes);
        void CloseData();
        // Answers EPSV with the port of a new data socket.
        bool AnswerEpsv();
        // Reads commands until ABOR and answers it as a server whose transfer was cut (426, then
        // 226); false when the client went first.
        bool AnswerAbort();
        void CloseControl();
        ~Connection();

      private:
        friend class ScriptedServer;
        int control = -1;
        int listener = -1;
        int data = -1;
        std::string pending;
    };
    using Script = std::function<void(Connection&)>;

    explicit ScriptedServer(Script script);
    ~ScriptedServer();
    std::string Address() const { return "127.0.0.1:" + std::to_string(port); }
    // Waits until the script has run to its end.
    void Join();

  private:
    int listener = -1;
    uint16_t port = 0;
    std::thread thread;
};

}  // namespace korvo::test
