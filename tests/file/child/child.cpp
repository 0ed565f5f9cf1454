// The program the file tests start as a second process.
//   record <out> [arguments...]   writes its working folder and then each argument, one a line
//   fds <out>                     writes the numbers of its open descriptors
//   sleep <milliseconds>          sleeps, then ends
//   await <go> <done>             waits (at most ten seconds) for the file <go>, then makes the
//                                 file <done> and ends
//   shm-write <name> <value> <text>, shm-read <name> <out>   through the file module's commands
//   shm-hold <name> <first> <second> <ready> <go>   writes <first>, makes the file <ready>, waits
//                                 (at most ten seconds) for the file <go>, writes <second>, ends
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/core_data.h"
#include "file/file.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    if (mode == "record") {
        FILE* out = std::fopen(argv[2], "w");
        if (!out) return 3;
        char cwd[4096] = {};
        std::fprintf(out, "%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
        for (int i = 3; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
        return std::fclose(out) == 0 ? 0 : 4;
    }
    if (mode == "fds") {
        FILE* out = std::fopen(argv[2], "w");
        DIR* d = opendir("/proc/self/fd");
        if (!out || !d) return 3;
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const int fd = std::atoi(e->d_name);
            if (fd != dirfd(d) && fd != fileno(out)) std::fprintf(out, "%d\n", fd);
        }
        closedir(d);
        return std::fclose(out) == 0 ? 0 : 4;
    }
    if (mode == "sleep") {
        usleep(useconds_t(std::atoi(argv[2])) * 1000u);
        return 0;
    }
    if (mode == "await" && argc >= 4) {
        for (int i = 0; i < 1000 && access(argv[2], F_OK) != 0; ++i) usleep(10000);
        FILE* done = std::fopen(argv[3], "w");
        return done && std::fclose(done) == 0 ? 0 : 3;
    }
    korvo::file::PassCoreData(korvo::GetCoreData());
    if (mode == "shm-write" && argc >= 5) {
        korvo::file::WriteSharedInteger(argv[2], std::atoi(argv[3]));
        korvo::file::WriteSharedString(argv[2], argv[4]);
        return 0;
    }
    if (mode == "shm-hold" && argc >= 7) {
        korvo::file::WriteSharedInteger(argv[2], std::atoi(argv[3]));
        FILE* ready = std::fopen(argv[5], "w");
        if (!ready || std::fclose(ready) != 0) return 3;
        for (int i = 0; i < 1000 && access(argv[6], F_OK) != 0; ++i) usleep(10000);
        korvo::file::WriteSharedInteger(argv[2], std::atoi(argv[4]));
        return 0;
    }
    if (mode == "shm-read" && argc >= 4) {
        FILE* out = std::fopen(argv[3], "w");
        if (!out) return 3;
        char* text = korvo::file::ReadSharedString(argv[2]);
        std::fprintf(out, "%d\n%s\n", korvo::file::ReadSharedInteger(argv[2]), text ? text : "");
        if (text) korvo::AllocateBlock(reinterpret_cast<void**>(&text), 0);
        return std::fclose(out) == 0 ? 0 : 4;
    }
    return 2;
}
