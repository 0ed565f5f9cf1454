// The fixed-function pipeline as generated GLSL: one program per shader key (transform path,
// texture-stage operations and arguments, alpha test, specular add). The device caches the
// programs by key, so a state combination is compiled once.
#include <cstdio>
#include <string>

#include "platform/gfx/gfx_internal.h"

namespace korvo::gfx::detail {

size_t ShaderKeyHash::operator()(const ShaderKey& k) const {
    size_t h = 1469598103934665603ull;
    auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    for (uint64_t s : k.stage) mix(s);
    mix(k.vertex);
    mix(k.pixel);
    return h;
}

uint64_t PackStage(const StageKey& s) {
    uint64_t v = 0;
    int shift = 0;
    auto put = [&](uint64_t x, int bits) {
        v |= (x & ((1ull << bits) - 1)) << shift;
        shift += bits;
    };
    put(s.colorOp, 5), put(s.colorArg0, 6), put(s.colorArg1, 6), put(s.colorArg2, 6);
    put(s.alphaOp, 5), put(s.alphaArg0, 6), put(s.alphaArg1, 6), put(s.alphaArg2, 6);
    put(s.resultTemp, 1), put(s.texKind, 2), put(s.texCoord, 3);
    return v;
}

StageKey UnpackStage(uint64_t v) {
    StageKey s{};
    int shift = 0;
    auto get = [&](int bits) {
        uint32_t x = uint32_t((v >> shift) & ((1ull << bits) - 1));
        shift += bits;
        return x;
    };
    s.colorOp = get(5), s.colorArg0 = get(6), s.colorArg1 = get(6), s.colorArg2 = get(6);
    s.alphaOp = get(5), s.alphaArg0 = get(6), s.alphaArg1 = get(6), s.alphaArg2 = get(6);
    s.resultTemp = get(1), s.texKind = get(2), s.texCoord = get(3);
    return s;
}

static int ActiveStages(const ShaderKey& k) {
    int n = 0;
    while (n < int(MaxTextureStages) && k.stage[n]) ++n;
    return n;
}

std::string VertexShaderSource(const ShaderKey& k) {
    std::string s = "#version 330 core\n";
    const char* flat = (k.vertex & VsFlat) ? "flat " : "";
    int stages = ActiveStages(k);
    uint32_t sets = 0;
    for (int i = 0; i < stages; ++i) sets |= 1u << UnpackStage(k.stage[i]).texCoord;
    s += "layout(location = 0) in vec4 aPos;\n";
    s += "layout(location = 4) in float aPSize;\n";
    s += "layout(location = 5) in vec4 aColor0;\n";
    s += "layout(location = 6) in vec4 aColor1;\n";
    for (int t = 0; t < 8; ++t)
        if (sets & (1u << t))
            s += "layout(location = " + std::to_string(LocTexCoord0 + t) + ") in vec4 aTex" +
                 std::to_string(t) + ";\n";
    s += "uniform mat4 uWvp;\nuniform vec2 uPixelAdjust;\nuniform vec4 uPretransform;\nuniform vec2 "
         "uDepthMap;\n";
    s += "uniform float uPointSize;\n";
    s += std::string(flat) + "out vec4 vColor0;\n" + flat + "out vec4 vColor1;\n";
    for (int i = 0; i < stages; ++i) s += "out vec4 vTex" + std::to_string(i) + ";\n";
    s += "void main() {\n";
    if (k.vertex & VsPretransformed) {
        // Screen pixels (centres at whole numbers) to the viewport's clip space; w = 1 / rhw
        // keeps texturing perspective-correct.
        s += "    float w = aPos.w != 0.0 ? 1.0 / aPos.w : 1.0;\n";
        s += "    vec2 ndc = (aPos.xy + uPretransform.zw) * uPretransform.xy - 1.0;\n";
        s += "    gl_Position = vec4(ndc, aPos.z * uDepthMap.x + uDepthMap.y, 1.0) * w;\n";
    } else {
        s += (k.vertex & VsPositionW) ? "    vec4 p = uWvp * aPos;\n"
                                      : "    vec4 p = uWvp * vec4(aPos.xyz, 1.0);\n";
        // Clip z from 0..w to -w..w; y flipped because rows count from the top; half a pixel
        // moves pixel centres where the fixed pipeline puts them.
        s += "    gl_Position = vec4(p.x + p.w * uPixelAdjust.x, -p.y + p.w * uPixelAdjust.y, 2.0 * p.z - "
             "p.w, p.w);\n";
    }
    s += "    vColor0 = aColor0;\n    vColor1 = aColor1;\n";
    for (int i = 0; i < stages; ++i) {
        uint32_t set = UnpackStage(k.stage[i]).texCoord;
        s += "    vTex" + std::to_string(i) + " = aTex" + std::to_string(set) + ";\n";
    }
    s += (k.vertex & VsPointSize) ? "    gl_PointSize = max(aPSize, 1.0);\n"
                                  : "    gl_PointSize = uPointSize;\n";
    s += "}\n";
    return s;
}

// The GLSL value of a stage argument (a vec4).
static std::string Arg(uint32_t a, int stage) {
    std::string v;
    switch (a & TaSelectMask) {
        case TaDiffuse:
            v = "diffuse";
            break;
        case TaCurrent:
            v = "cur";
            break;
        case TaTexture:
            v = "t" + std::to_string(stage);
            break;
        case TaTFactor:
            v = "uTFactor";
            break;
        case TaSpecular:
            v = "specular";
            break;
        case TaTemp:
            v = "tmp";
            break;
        case TaConstant:
            v = "uConst[" + std::to_string(stage) + "]";
            break;
        default:
            v = "cur";
            break;
    }
    if (a & TaAlphaReplicate) v = "vec4(" + v + ".a)";
    if (a & TaComplement) v = "(vec4(1.0) - " + v + ")";
    return v;
}

// The expression of one operation on the channels `ch` (".rgb" or ".a").
static std::string Op(uint32_t op, const std::string& a0, const std::string& a1, const std::string& a2,
                      const std::string& ch, int stage) {
    std::string A0 = a0 + ch, A1 = a1 + ch, A2 = a2 + ch;
    std::string tex = "t" + std::to_string(stage);
    bool rgb = ch == ".rgb";
    switch (op) {
        case TopSelectArg1:
            return A1;
        case TopSelectArg2:
            return A2;
        case TopModulate:
            return A1 + " * " + A2;
        case TopModulate2x:
            return A1 + " * " + A2 + " * 2.0";
        case TopModulate4x:
            return A1 + " * " + A2 + " * 4.0";
        case TopAdd:
            return A1 + " + " + A2;
        case TopAddSigned:
            return A1 + " + " + A2 + " - 0.5";
        case TopAddSigned2x:
            return "(" + A1 + " + " + A2 + " - 0.5) * 2.0";
        case TopSubtract:
            return A1 + " - " + A2;
        case TopAddSmooth:
            return A1 + " + " + A2 + " - " + A1 + " * " + A2;
        case TopBlendDiffuseAlpha:
            return "mix(" + A2 + ", " + A1 + ", diffuse.a)";
        case TopBlendTextureAlpha:
            return "mix(" + A2 + ", " + A1 + ", " + tex + ".a)";
        case TopBlendFactorAlpha:
            return "mix(" + A2 + ", " + A1 + ", uTFactor.a)";
        case TopBlendTextureAlphaPm:
            return A1 + " + " + A2 + " * (1.0 - " + tex + ".a)";
        case TopBlendCurrentAlpha:
            return "mix(" + A2 + ", " + A1 + ", cur.a)";
        case TopPremodulate:
            return A1;
        case TopModulateAlphaAddColor:
            return rgb ? A1 + " + " + a1 + ".a * " + A2 : A1;
        case TopModulateColorAddAlpha:
            return rgb ? A1 + " * " + A2 + " + " + a1 + ".a" : A1;
        case TopModulateInvAlphaAddColor:
            return rgb ? "(1.0 - " + a1 + ".a) * " + A2 + " + " + A1 : A1;
        case TopModulateInvColorAddAlpha:
            return rgb ? "(vec3(1.0) - " + A1 + ") * " + A2 + " + " + a1 + ".a" : A1;
        case TopDotProduct3: {
            std::string d = "clamp(4.0 * dot(" + a1 + ".rgb - 0.5, " + a2 + ".rgb - 0.5), 0.0, 1.0)";
            return rgb ? "vec3(" + d + ")" : d;
        }
        case TopMultiplyAdd:
            return A0 + " + " + A1 + " * " + A2;
        case TopLerp:
            return "mix(" + A2 + ", " + A1 + ", " + A0 + ")";
        // TODO: bump mapping perturbs the next stage's coordinates; until then it passes through.
        case TopBumpEnvMap:
        case TopBumpEnvMapLuminance:
        default:
            return "cur" + ch;
    }
}

std::string PixelShaderSource(const ShaderKey& k) {
    std::string s = "#version 330 core\n";
    const char* flat = (k.pixel & PsFlat) ? "flat " : "";
    int stages = ActiveStages(k);
    s += std::string(flat) + "in vec4 vColor0;\n" + flat + "in vec4 vColor1;\n";
    for (int i = 0; i < stages; ++i) {
        StageKey st = UnpackStage(k.stage[i]);
        s += "in vec4 vTex" + std::to_string(i) + ";\n";
        if (st.texKind == 1) s += "uniform sampler2D uTex" + std::to_string(i) + ";\n";
        if (st.texKind == 2) s += "uniform samplerCube uTex" + std::to_string(i) + ";\n";
    }
    s += "uniform vec4 uTFactor;\nuniform vec4 uConst[8];\nuniform float uAlphaRef;\nout vec4 oColor;\n";
    s += "void main() {\n    vec4 diffuse = vColor0;\n    vec4 specular = vColor1;\n";
    s += "    vec4 cur = diffuse;\n    vec4 tmp = vec4(0.0);\n";
    for (int i = 0; i < stages; ++i) {
        StageKey st = UnpackStage(k.stage[i]);
        std::string n = std::to_string(i);
        // A stage without a texture reads opaque white.
        if (st.texKind == 1)
            s += "    vec4 t" + n + " = texture(uTex" + n + ", vTex" + n + ".xy);\n";
        else if (st.texKind == 2)
            s += "    vec4 t" + n + " = texture(uTex" + n + ", vTex" + n + ".xyz);\n";
        else
            s += "    vec4 t" + n + " = vec4(1.0);\n";
        std::string c =
            Op(st.colorOp, Arg(st.colorArg0, i), Arg(st.colorArg1, i), Arg(st.colorArg2, i), ".rgb", i);
        std::string a;
        if (st.colorOp == TopDotProduct3)
            a = Op(TopDotProduct3, "", Arg(st.colorArg1, i), Arg(st.colorArg2, i), ".a", i);
        else if (st.alphaOp == TopDisable)
            a = "cur.a";
        else
            a = Op(st.alphaOp, Arg(st.alphaArg0, i), Arg(st.alphaArg1, i), Arg(st.alphaArg2, i), ".a", i);
        std::string dest = st.resultTemp ? "tmp" : "cur";
        s += "    {\n        vec3 c = " + c + ";\n        float a = " + a + ";\n";
        s += "        " + dest + " = clamp(vec4(c, a), 0.0, 1.0);\n    }\n";
    }
    s += "    oColor = cur;\n";
    if (k.pixel & PsSpecular) s += "    oColor.rgb = min(oColor.rgb + specular.rgb, vec3(1.0));\n";
    uint32_t func = (k.pixel >> PsAlphaFuncShift) & 0xF;
    if (func) {
        // Compared as 8-bit values, as the reference is.
        s += "    float ia = floor(clamp(oColor.a, 0.0, 1.0) * 255.0 + 0.5);\n";
        static const char* kCmp[] = {"",
                                     "false",
                                     "ia < uAlphaRef",
                                     "ia == uAlphaRef",
                                     "ia <= uAlphaRef",
                                     "ia > uAlphaRef",
                                     "ia != uAlphaRef",
                                     "ia >= uAlphaRef",
                                     "true"};
        s += std::string("    if (!(") + kCmp[func] + ")) discard;\n";
    }
    s += "}\n";
    return s;
}

static GLuint Compile(GLenum type, const std::string& src) {
    GLuint sh = glCreateShader(type);
    const char* p = src.c_str();
    glShaderSource(sh, 1, &p, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(sh, sizeof(log), nullptr, log);
        std::fprintf(stderr, "gfx: shader does not compile: %s\n%s\n", log, src.c_str());
        glDeleteShader(sh);
        return 0;
    }
    return sh;
}

GLuint LinkProgram(const std::string& vs, const std::string& fs) {
    GLuint v = Compile(GL_VERTEX_SHADER, vs);
    GLuint f = Compile(GL_FRAGMENT_SHADER, fs);
    if (!v || !f) {
        if (v) glDeleteShader(v);
        if (f) glDeleteShader(f);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetProgramInfoLog(p, sizeof(log), nullptr, log);
        std::fprintf(stderr, "gfx: program does not link: %s\n", log);
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

GLuint BuildProgram(const ShaderKey& key, ProgramUniforms* u) {
    GLuint p = LinkProgram(VertexShaderSource(key), PixelShaderSource(key));
    if (!p) return 0;
    glUseProgram(p);
    u->wvp = glGetUniformLocation(p, "uWvp");
    u->pixelAdjust = glGetUniformLocation(p, "uPixelAdjust");
    u->pretransform = glGetUniformLocation(p, "uPretransform");
    u->depthMap = glGetUniformLocation(p, "uDepthMap");
    u->tfactor = glGetUniformLocation(p, "uTFactor");
    u->alphaRef = glGetUniformLocation(p, "uAlphaRef");
    u->constants = glGetUniformLocation(p, "uConst");
    u->pointSize = glGetUniformLocation(p, "uPointSize");
    for (int i = 0; i < int(MaxTextureStages); ++i) {
        GLint loc = glGetUniformLocation(p, ("uTex" + std::to_string(i)).c_str());
        if (loc >= 0) glUniform1i(loc, i);
    }
    KORVO_GL_CHECK();
    return p;
}

}  // namespace korvo::gfx::detail
