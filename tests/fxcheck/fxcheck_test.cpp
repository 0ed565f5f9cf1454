// korvo-fxcheck run as a user runs it, over small effect files of the test's own: one line a file
// in the order given (created or not, techniques valid of all, drawn or blank, the first error),
// includes read beside the file, and the exit status. The program is started without a video
// driver or a display named, so it must go headless by itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/os/files.h"
#include "support/support.h"

extern char** environ;

namespace korvo::fxcheck {
namespace {

struct Outcome {
    int status = -1;     // the exit status, -1 when it did not exit
    std::string output;  // standard output
};

// Runs the checker over `files` with this test's environment less the video settings.
Outcome RunChecker(const std::vector<std::string>& files) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e, name = entry.substr(0, entry.find('='));
        if (name != "SDL_VIDEODRIVER" && name != "KORVO_HEADLESS" && name != "DISPLAY" &&
            name != "WAYLAND_DISPLAY")
            env.push_back(entry);
    }
    // Only the lines are looked at: the leak report of a sanitizer build is not.
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = KORVO_FXCHECK_PROGRAM;
    std::vector<std::string> args = files;
    std::vector<char*> argv{program.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    Outcome run;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        ADD_FAILURE() << "could not start " << program << ": " << std::strerror(spawned);
        return run;
    }
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The include holds the transform (left at zero, as a program would set it), the tint and the
// vertex shader.
const char* Common = R"(float4x4 WorldViewProj;
float4 Tint = float4(1, 0, 0, 1);
void VS(float4 p : POSITION, float2 uv : TEXCOORD0, out float4 o : POSITION, out float2 t : TEXCOORD0) {
    o = mul(p, WorldViewProj); t = uv;
})";
const char* Shading = R"(#include "common.fxh"
texture Skin;
sampler S = sampler_state { Texture = <Skin>; };
float4 PS(float2 uv : TEXCOORD0) : COLOR { return tex2D(S, uv) * Tint; }
)";
// A technique beyond the device's caps (a light the device does not have), which would draw nothing.
const char* TooManyLights = "technique Lights { pass P { LightEnable[20] = true; ColorWriteEnable = 0; } }\n";
const char* Draw =
    "technique Draw { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }\n";

struct Case {
    const char* name;  // beside common.fxh, in a folder of its own
    std::string text;
    std::vector<std::string> expected;  // what the file's line says after the name
};

TEST(FxCheck, EachFileHasItsLineAndTheStatusTellsWhetherAllWereCreated) {
    test::ScratchFolder scratch;
    ASSERT_TRUE(os::MakeFolder(scratch.File("effects")));
    scratch.Write("effects/common.fxh", Common);
    const std::vector<Case> cases = {
        // The first valid technique is drawn, not the first one.
        {"drawn.fx", std::string(Shading) + TooManyLights + Draw, {": created, 1/2 techniques valid, drawn"}},
        {"blank.fx",
         std::string(Shading) +
             "technique T { pass P { ColorWriteEnable = 0; VertexShader = compile vs_2_0 VS(); "
             "PixelShader = compile ps_2_0 PS(); } }\n",
         {": created, 1/1 techniques valid, blank"}},
        {"no valid.fx", TooManyLights, {": created, 0/1 techniques valid, blank: no valid technique"}},
        {"broken.fx",
         "#include \"common.fxh\"\nfloat4 PS() : COLOR {\n    return Missing;\n}\n" + std::string(Draw),
         {": not created: ", "broken.fx(3,", "error", "Missing"}},
        {"no include.fx", "#include \"absent.fxh\"\n" + std::string(Draw), {": not created: ", "absent.fxh"}},
        // A byte that is no text is written out, so that the line stays text.
        {"stray byte.fx",
         "float4 PS() : COLOR { return 1; }\n\xFF\n" + std::string(Draw),
         {": not created: ", "stray byte.fx(2,", "'\\xFF'"}},
    };
    std::vector<std::string> files, created;
    for (const Case& c : cases) {
        scratch.Write(std::string("effects/") + c.name, c.text);
        files.push_back(scratch.File(std::string("effects/") + c.name));
        if (c.expected[0].starts_with(": created")) created.push_back(files.back());
    }
    const Outcome all = RunChecker(files);
    EXPECT_EQ(all.status, 1) << all.output;
    const std::vector<std::string> lines = Lines(all.output);
    ASSERT_EQ(lines.size(), cases.size()) << all.output;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(lines[i].starts_with(files[i] + ": ")) << lines[i];
        for (const std::string& part : cases[i].expected)
            EXPECT_NE(lines[i].find(part), std::string::npos) << lines[i];
    }
    // Every file created (blank or without a valid technique as they may be): status 0.
    const Outcome good = RunChecker(created);
    EXPECT_EQ(good.status, 0) << good.output;
    EXPECT_EQ(Lines(good.output).size(), created.size()) << good.output;
}

TEST(FxCheck, AFileThatIsNotThereIsNotCreatedAndNoFileIsAUsageError) {
    test::ScratchFolder scratch;
    const Outcome missing = RunChecker({scratch.File("absent.fx")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.output, scratch.File("absent.fx") + ": not created: cannot read the file\n");
    EXPECT_EQ(RunChecker({}).status, 2);
}

}  // namespace
}  // namespace korvo::fxcheck
