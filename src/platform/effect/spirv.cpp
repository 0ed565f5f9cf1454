// SPIR-V between glslang and SPIRV-Cross: the matrix instructions glslang writes that SPIR-V has
// only for vectors split into columns, HLSL legalisation pass by pass with each pass in a process
// of its own (for the shaders glslang's legalisation does not survive), and the child processes
// the HLSL adaptor runs glslang in. Built on SPIRV-Tools' parser and optimiser and POSIX; called
// by the HLSL adaptor only.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glslang/SPIRV/GLSL.std.450.h>
#include <spirv-tools/libspirv.h>
#include <spirv-tools/optimizer.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <unordered_map>

#include "platform/effect/effect_internal.h"

namespace korvo::effect::detail {
namespace {

// SPIR-V opcodes and layouts used here (the numbers are SPIR-V's own, fixed by Khronos).
constexpr uint16_t OpExtInst = 12, OpTypeFloat = 22, OpTypeVector = 23, OpTypeMatrix = 24,
                   OpCompositeConstruct = 80, OpCompositeExtract = 81, OpDPdx = 207, OpFwidthCoarse = 215;
constexpr size_t HeaderWords = 5;  // magic, version, generator, bound, schema
constexpr size_t BoundWord = 3;

uint32_t Word(uint16_t count, uint16_t opcode) { return uint32_t(count) << 16 | opcode; }

struct Instruction {
    size_t at = 0;  // first word, from the start of the module
    uint16_t words = 0, opcode = 0;
    bool glslStd = false;  // an OpExtInst of GLSL.std.450
    uint32_t type = 0, result = 0;
};

struct Parsed {
    const uint32_t* base = nullptr;
    std::vector<Instruction> list;
};

spv_result_t OnInstruction(void* user, const spv_parsed_instruction_t* in) {
    auto* p = static_cast<Parsed*>(user);
    Instruction i;
    i.at = size_t(in->words - p->base);
    i.words = in->num_words;
    i.opcode = in->opcode;
    i.glslStd = in->ext_inst_type == SPV_EXT_INST_TYPE_GLSL_STD_450;
    i.type = in->type_id;
    i.result = in->result_id;
    p->list.push_back(i);
    return SPV_SUCCESS;
}

uint64_t NowMs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// HLSL legalisation as glslang runs it, pass by pass.
using PassMaker = spvtools::Optimizer::PassToken (*)();
const PassMaker LegalisationPasses[] = {
    +[] { return spvtools::CreateWrapOpKillPass(); },
    +[] { return spvtools::CreateDeadBranchElimPass(); },
    +[] { return spvtools::CreateMergeReturnPass(); },
    +[] { return spvtools::CreateInlineExhaustivePass(); },
    +[] { return spvtools::CreateEliminateDeadFunctionsPass(); },
    +[] { return spvtools::CreateScalarReplacementPass(); },
    +[] { return spvtools::CreateLocalAccessChainConvertPass(); },
    +[] { return spvtools::CreateLocalSingleBlockLoadStoreElimPass(); },
    +[] { return spvtools::CreateLocalSingleStoreElimPass(); },
    +[] { return spvtools::CreateSimplificationPass(); },
    +[] { return spvtools::CreateAggressiveDCEPass(); },
    +[] { return spvtools::CreateVectorDCEPass(); },
    +[] { return spvtools::CreateDeadInsertElimPass(); },
    +[] { return spvtools::CreateAggressiveDCEPass(); },
    +[] { return spvtools::CreateDeadBranchElimPass(); },
    +[] { return spvtools::CreateBlockMergePass(); },
    +[] { return spvtools::CreateLocalMultiStoreElimPass(); },
    +[] { return spvtools::CreateIfConversionPass(); },
    +[] { return spvtools::CreateSimplificationPass(); },
    +[] { return spvtools::CreateAggressiveDCEPass(); },
    +[] { return spvtools::CreateVectorDCEPass(); },
    +[] { return spvtools::CreateDeadInsertElimPass(); },
    +[] { return spvtools::CreateInterpolateFixupPass(); },
    +[] { return spvtools::CreateAggressiveDCEPass(); },
    +[] { return spvtools::CreateCFGCleanupPass(); },
};

constexpr int PassSeconds = 20;  // a pass that takes longer is stopped and left out

}  // namespace

bool WriteAll(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

Apart RunApart(const std::function<void(int fd)>& work, int seconds) {
    Apart r;
    int fds[2];
    if (::pipe(fds) != 0) return r;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return r;
    }
    if (pid == 0) {
        ::close(fds[0]);
        // A process apart ends with the one that made it (which may be stopped while it waits).
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        // What the compiler prints (the optimiser's complaints, a crash report) is of no use here.
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0) ::dup2(quiet, 2);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        work(fds[1]);
        ::_exit(0);
    }
    r.started = true;
    ::close(fds[1]);
    char buf[65536];
    const uint64_t deadline = NowMs() + uint64_t(seconds) * 1000;
    bool stopped = false;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        const uint64_t now = NowMs();
        const int ready = ::poll(&p, 1, now >= deadline ? 0 : int(deadline - now));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            ::kill(pid, SIGKILL);
            stopped = true;
            break;
        }
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        r.data.append(buf, size_t(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.ended = !stopped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

void SplitMatrixInstructions(std::vector<unsigned>* module) {
    std::vector<unsigned>& w = *module;
    if (w.size() <= HeaderWords) return;
    Parsed parsed;
    parsed.base = w.data();
    spv_context context = spvContextCreate(SPV_ENV_VULKAN_1_0);
    const spv_result_t ok =
        spvBinaryParse(context, &parsed, w.data(), w.size(), nullptr, OnInstruction, nullptr);
    spvContextDestroy(context);
    if (ok != SPV_SUCCESS) return;
    struct Composite {
        uint32_t part = 0, count = 0;  // column (or component) type and how many
    };
    std::unordered_map<uint32_t, Composite> matrices, vectors;
    std::unordered_map<uint32_t, uint32_t> typeOf;
    bool any = false;
    for (const Instruction& i : parsed.list) {
        if (i.opcode == OpTypeMatrix || i.opcode == OpTypeVector)
            (i.opcode == OpTypeMatrix ? matrices : vectors)[w[i.at + 1]] = {w[i.at + 2], w[i.at + 3]};
        if (i.result && i.type) typeOf[i.result] = i.type;
        any |= matrices.count(i.type) != 0;
    }
    if (!any) return;
    // The component-wise instructions: GLSL.std.450's (but the inverse, which takes the matrix
    // whole) and the derivatives.
    auto operandsAt = [&](const Instruction& i) -> size_t {
        if (!matrices.count(i.type)) return 0;
        if (i.opcode == OpExtInst && i.glslStd && i.words > 5 && w[i.at + 4] != GLSLstd450MatrixInverse)
            return 5;
        if (i.opcode >= OpDPdx && i.opcode <= OpFwidthCoarse && i.words == 4) return 3;
        return 0;
    };
    uint32_t bound = w[BoundWord];
    std::vector<unsigned> out(w.begin(), w.begin() + HeaderWords);
    out.reserve(w.size() + w.size() / 4);
    for (const Instruction& i : parsed.list) {
        const size_t first = operandsAt(i);
        const Composite m = first ? matrices[i.type] : Composite{};
        // Each operand: the matrix's own type (a column of it for each), its column type (the same
        // for each), its scalar (spread over a column), or a vector of its scalar of another size,
        // which glslang makes of a scalar for matrices of unequal sides (its first component
        // spread).
        enum Use { Column, Whole, Spread, SpreadFirst };
        std::vector<Use> uses;
        bool split = first != 0 && vectors.count(m.part) && m.count >= 2 && m.count <= 4;
        for (size_t k = first; split && k < i.words; ++k) {
            const uint32_t t = typeOf.count(w[i.at + k]) ? typeOf[w[i.at + k]] : 0;
            if (t == i.type)
                uses.push_back(Column);
            else if (t == m.part)
                uses.push_back(Whole);
            else if (t != 0 && t == vectors[m.part].part)
                uses.push_back(Spread);
            else if (vectors.count(t) && vectors[t].part == vectors[m.part].part)
                uses.push_back(SpreadFirst);
            else
                split = false;
        }
        if (!split) {
            out.insert(out.end(), w.begin() + long(i.at), w.begin() + long(i.at + i.words));
            continue;
        }
        const uint32_t size = vectors[m.part].count;
        std::vector<uint32_t> operands(w.begin() + long(i.at + first), w.begin() + long(i.at + i.words));
        const uint32_t scalar = vectors[m.part].part;
        for (size_t k = 0; k < uses.size(); ++k) {
            if (uses[k] == SpreadFirst) {
                const uint32_t component = bound++;
                out.insert(out.end(), {Word(5, OpCompositeExtract), scalar, component, operands[k], 0});
                operands[k] = component;
            } else if (uses[k] != Spread) {
                continue;
            }
            const uint32_t spread = bound++;
            out.insert(out.end(), {Word(uint16_t(3 + size), OpCompositeConstruct), m.part, spread});
            out.insert(out.end(), size, operands[k]);
            operands[k] = spread;
        }
        std::vector<uint32_t> columns;
        for (uint32_t c = 0; c < m.count; ++c) {
            std::vector<uint32_t> args = operands;
            for (size_t k = 0; k < uses.size(); ++k) {
                if (uses[k] != Column) continue;
                args[k] = bound++;
                out.insert(out.end(), {Word(5, OpCompositeExtract), m.part, args[k], operands[k], c});
            }
            columns.push_back(bound++);
            out.push_back(Word(uint16_t(first + args.size()), i.opcode));
            out.insert(out.end(), {m.part, columns.back()});
            out.insert(out.end(), w.begin() + long(i.at + 3), w.begin() + long(i.at + first));
            out.insert(out.end(), args.begin(), args.end());
        }
        out.insert(out.end(), {Word(uint16_t(3 + m.count), OpCompositeConstruct), i.type, i.result});
        out.insert(out.end(), columns.begin(), columns.end());
    }
    out[BoundWord] = bound;
    w = std::move(out);
}

size_t LegaliseApart(std::vector<unsigned>* module) {
    size_t leftOut = 0;
    for (const PassMaker make : LegalisationPasses) {
        const std::vector<unsigned>& in = *module;
        const Apart r = RunApart(
            [&](int fd) {
                spvtools::Optimizer opt(SPV_ENV_VULKAN_1_0);
                opt.SetMessageConsumer(
                    [](spv_message_level_t, const char*, const spv_position_t&, const char*) {});
                opt.RegisterPass(make());
                spvtools::OptimizerOptions options;
                options.set_run_validator(false);
                std::vector<uint32_t> done;
                if (!opt.Run(in.data(), in.size(), &done, options) || done.empty()) ::_exit(1);
                WriteAll(fd, done.data(), done.size() * 4);
            },
            PassSeconds);
        if (!r.started) return leftOut + 1;  // no process apart: the module stays as far as it got
        if (r.ended && r.data.size() > HeaderWords * 4 && r.data.size() % 4 == 0) {
            module->resize(r.data.size() / 4);
            std::memcpy(module->data(), r.data.data(), r.data.size());
        } else {
            ++leftOut;
        }
    }
    return leftOut;
}

}  // namespace korvo::effect::detail
