// The fixed-function pipeline as generated GLSL: one program per shader key (transform path,
// vertex blending, lighting, fog, texture-coordinate generation and transforms, clip planes,
// point sizes, texture-stage operations and arguments, alpha test, specular add). The device
// caches the programs by key, so a state combination is compiled once.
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
    mix(k.lights);
    mix(k.clip);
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
    put(s.texGen, 3), put(s.ttCount, 3), put(s.ttProjected, 1), put(s.inDims, 2);
    put(s.coordAbsent, 1);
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
    s.texGen = get(3), s.ttCount = get(3), s.ttProjected = get(1), s.inDims = get(2);
    s.coordAbsent = get(1);
    return s;
}

static int ActiveStages(const ShaderKey& k) {
    int n = 0;
    while (n < int(MaxTextureStages) && k.stage[n]) ++n;
    return n;
}

static std::string N(int i) { return std::to_string(i); }

static uint32_t Field(uint32_t bits, int shift, uint32_t mask) { return (bits >> shift) & mask; }

// GLSL of a fog factor from distance `d` for a FogMode (uFogParams: start, end, density, scale).
static std::string FogFactor(uint32_t mode, const std::string& d) {
    switch (mode) {
        case FogExp:
            return "exp(-uFogParams.z * " + d + ")";
        case FogExp2:
            return "exp(-(uFogParams.z * " + d + ") * (uFogParams.z * " + d + "))";
        default:
            return "(uFogParams.y - " + d + ") * uFogParams.w";
    }
}

// Camera space follows the fixed pipeline: left-handed, the camera at the origin looking down +z.
std::string VertexShaderSource(const ShaderKey& k, uint32_t worldCount) {
    std::string s = "#version 330 core\n";
    const uint32_t v = k.vertex;
    const char* flat = (v & VsFlat) ? "flat " : "";
    const bool pre = (v & VsPretransformed) != 0;
    int stages = ActiveStages(k);
    uint32_t sets = 0;
    bool genNormal = false, genEye = false, texMat = false;
    for (int i = 0; i < stages; ++i) {
        StageKey st = UnpackStage(k.stage[i]);
        if (st.texGen == TexGenNone && !(pre && st.coordAbsent)) sets |= 1u << st.texCoord;
        if (st.texGen == TexGenNormal || st.texGen == TexGenReflection || st.texGen == TexGenSphereMap)
            genNormal = true;
        if (st.texGen != TexGenNone) genEye = true;
        if (st.ttCount) texMat = true;
    }
    if (pre) genNormal = genEye = texMat = false;
    const uint32_t blend = Field(v, VsBlendShift, 7);
    const bool lit = (v & VsLighting) && !pre;
    const uint32_t fogMode = Field(v, VsFogModeShift, 3);
    const bool needNormal = !pre && (lit || genNormal);
    const bool needEye =
        !pre && (needNormal || genEye || fogMode || (v & VsFogEye) || k.clip || (v & VsPointScale) || blend);
    s += "layout(location = 0) in vec4 aPos;\n";
    if (blend && !pre) {
        s += "layout(location = 1) in vec4 aBlendWeight;\n";
        if (v & VsIndexedBlend) s += "layout(location = 2) in vec4 aBlendIndices;\n";
    }
    if (needNormal) s += "layout(location = 3) in vec3 aNormal;\n";
    s += "layout(location = 4) in float aPSize;\n";
    s += "layout(location = 5) in vec4 aColor0;\n";
    s += "layout(location = 6) in vec4 aColor1;\n";
    for (int t = 0; t < 8; ++t)
        if (sets & (1u << t))
            s += "layout(location = " + N(LocTexCoord0 + t) + ") in vec4 aTex" + N(t) + ";\n";
    s += "uniform mat4 uWvp;\nuniform vec2 uPixelAdjust;\nuniform vec4 uPretransform;\nuniform vec2 "
         "uDepthMap;\n";
    s += "uniform float uPointSize;\n";
    if (needEye) s += "uniform mat4 uWorldView;\nuniform mat3 uNormalMat;\nuniform mat4 uProj;\n";
    if (blend && !pre) {
        uint32_t count = (v & VsIndexedBlend) ? worldCount : 4;
        s += "uniform mat4 uView;\nuniform mat4 uWorld[" + N(int(count)) + "];\n";
    }
    if (texMat) s += "uniform mat4 uTexMat[8];\n";
    if (lit) {
        s +=
            "uniform vec4 uLightPos[8], uLightDir[8], uLightDiffuse[8], uLightSpecular[8], uLightAmbient[8], "
            "uLightAtten[8], uLightSpot[8];\n";
        s += "uniform vec4 uMatDiffuse, uMatAmbient, uMatSpecular, uMatEmissive, uGlobalAmbient;\n";
        s += "uniform float uMatPower;\n";
    }
    if (fogMode) s += "uniform vec4 uFogParams;\n";
    if (k.clip) s += "uniform vec4 uClipPlanes[6];\nout float gl_ClipDistance[6];\n";
    if ((v & VsPointScale) && !pre) s += "uniform vec4 uPointScale;\n";
    s += "uniform vec2 uPointRange;\n";
    s += std::string(flat) + "out vec4 vColor0;\n" + flat + "out vec4 vColor1;\n";
    s += "out vec4 vFog;\n";
    for (int i = 0; i < stages; ++i) s += "out vec4 vTex" + N(i) + ";\n";
    s += "void main() {\n";
    // The fog factor is the first component of the fog varying (a shader of model 3 reads all four).
    s += "    vFog = vec4(1.0, 0.0, 0.0, 0.0);\n";
    if (pre) {
        // Screen pixels (centres at whole numbers) to the viewport's clip space; w = 1 / rhw
        // keeps texturing perspective-correct.
        s += "    float w = aPos.w != 0.0 ? 1.0 / aPos.w : 1.0;\n";
        s += "    vec2 ndc = (aPos.xy + uPretransform.zw) * uPretransform.xy - 1.0;\n";
        s += "    gl_Position = vec4(ndc, aPos.z * uDepthMap.x + uDepthMap.y, 1.0) * w;\n";
        s += "    vColor0 = aColor0;\n    vColor1 = aColor1;\n";
        if (v & VsFogSpecular) s += "    vFog.x = aColor1.a;\n";
    } else {
        s += (v & VsPositionW) ? "    vec4 pos = aPos;\n" : "    vec4 pos = vec4(aPos.xyz, 1.0);\n";
        if (blend) {
            // Each matrix's share of the vertex in world space; the last weight makes the sum one.
            s += "    float bw[4] = float[4](aBlendWeight.x, aBlendWeight.y, aBlendWeight.z, 0.0);\n";
            s += "    float last = 1.0;\n";
            s += "    for (int i = 0; i < " + N(int(blend) - 1) + "; ++i) last -= bw[i];\n";
            s += "    bw[" + N(int(blend) - 1) + "] = last;\n";
            if (v & VsIndexedBlend) {
                if (v & VsBlendIndicesColor)
                    s += "    ivec4 bi = ivec4(aBlendIndices.zyxw * 255.0 + 0.5);\n";
                else
                    s += "    ivec4 bi = ivec4(aBlendIndices + 0.5);\n";
                s += "    bi = clamp(bi, 0, " + N(int(worldCount) - 1) + ");\n";
            } else {
                s += "    ivec4 bi = ivec4(0, 1, 2, 3);\n";
            }
            s += "    vec4 wpos = vec4(0.0);\n";
            if (needNormal) s += "    vec3 wn = vec3(0.0);\n";
            s += "    for (int i = 0; i < " + N(int(blend)) + "; ++i) {\n";
            s += "        wpos += bw[i] * (uWorld[bi[i]] * pos);\n";
            if (needNormal) s += "        wn += bw[i] * (mat3(uWorld[bi[i]]) * aNormal);\n";
            s += "    }\n";
            s += "    vec4 eye = uView * wpos;\n";
            if (needNormal) s += "    vec3 n = mat3(uView) * wn;\n";
            s += "    vec4 p = uProj * eye;\n";
        } else {
            s += "    vec4 p = uWvp * pos;\n";
            if (needEye) s += "    vec4 eye = uWorldView * pos;\n";
            if (needNormal) s += "    vec3 n = uNormalMat * aNormal;\n";
        }
        if (needNormal && (v & VsNormalize)) s += "    if (dot(n, n) > 0.0) n = normalize(n);\n";
        // Clip z from 0..w to -w..w; y flipped because rows count from the top; half a pixel
        // moves pixel centres where the fixed pipeline puts them.
        s += "    gl_Position = vec4(p.x + p.w * uPixelAdjust.x, -p.y + p.w * uPixelAdjust.y, 2.0 * p.z - "
             "p.w, p.w);\n";
        for (int i = 0; i < MaxClipPlanes; ++i)
            if (k.clip & (1u << i))
                s += "    gl_ClipDistance[" + N(i) + "] = dot(eye, uClipPlanes[" + N(i) + "]);\n";
        if (lit) {
            auto src = [&](int shift, const char* material) -> std::string {
                switch (Field(v, shift, 3)) {
                    case 1:
                        return "aColor0";
                    case 2:
                        return "aColor1";
                    default:
                        return material;
                }
            };
            s += "    vec4 md = " + src(VsDiffuseSrcShift, "uMatDiffuse") + ";\n";
            s += "    vec4 ma = " + src(VsAmbientSrcShift, "uMatAmbient") + ";\n";
            s += "    vec4 ms = " + src(VsSpecularSrcShift, "uMatSpecular") + ";\n";
            s += "    vec4 me = " + src(VsEmissiveSrcShift, "uMatEmissive") + ";\n";
            s += "    vec3 amb = uGlobalAmbient.rgb, dif = vec3(0.0), spc = vec3(0.0);\n";
            const bool spec = (v & VsSpecularOn) != 0;
            if (spec)
                s += (v & VsLocalViewer) ? "    vec3 toEye = -normalize(eye.xyz);\n"
                                         : "    vec3 toEye = vec3(0.0, 0.0, -1.0);\n";
            for (int i = 0; i < MaxActiveLights; ++i) {
                uint32_t type = (k.lights >> (i * 2)) & 3;
                if (!type) break;
                std::string L = N(i);
                s += "    {\n";
                if (type == LightDirectional) {
                    s += "        vec3 L = uLightDir[" + L + "].xyz;\n        float att = 1.0;\n";
                } else {
                    // Beyond the range a light gives nothing; inside it 1 / (a0 + a1 d + a2 d^2).
                    s += "        vec3 toLight = uLightPos[" + L + "].xyz - eye.xyz;\n";
                    s += "        float d = length(toLight);\n";
                    s += "        vec3 L = d > 0.0 ? toLight / d : vec3(0.0, 0.0, -1.0);\n";
                    s += "        vec4 at = uLightAtten[" + L + "];\n";
                    s += "        float den = at.x + at.y * d + at.z * d * d;\n";
                    s += "        float att = (d > at.w || den <= 0.0) ? 0.0 : 1.0 / den;\n";
                    if (type == LightSpot) {
                        // Full inside the inner cone, none outside the outer one, the falloff power between.
                        s += "        vec4 sp = uLightSpot[" + L + "];\n";
                        s += "        float rho = dot(-L, uLightDir[" + L + "].xyz);\n";
                        s += "        if (rho <= sp.y) att = 0.0;\n";
                        s +=
                            "        else if (rho <= sp.x) att *= pow((rho - sp.y) / (sp.x - sp.y), sp.z);\n";
                    }
                }
                s += "        amb += att * uLightAmbient[" + L + "].rgb;\n";
                if (v & VsNormal) {
                    s += "        float ndl = dot(n, L);\n";
                    s += "        if (ndl > 0.0 && att > 0.0) {\n";
                    s += "            dif += uLightDiffuse[" + L + "].rgb * (ndl * att);\n";
                    if (spec) {
                        s += "            float nh = max(dot(n, normalize(toEye + L)), 0.0);\n";
                        // A power of 0 (or less) gives the whole highlight: x to the 0 is 1.
                        s += "            spc += uLightSpecular[" + L +
                             "].rgb * ((uMatPower > 0.0 ? pow(nh, uMatPower) : 1.0) * att);\n";
                    }
                    s += "        }\n";
                }
                s += "    }\n";
            }
            s += "    vColor0 = vec4(clamp(ma.rgb * amb + md.rgb * dif + me.rgb, 0.0, 1.0), md.a);\n";
            s += "    vColor1 = vec4(clamp(ms.rgb * spc, 0.0, 1.0), ms.a);\n";
        } else {
            s += "    vColor0 = aColor0;\n    vColor1 = aColor1;\n";
        }
        if (fogMode) {
            // The distance is the depth's magnitude: a vertex behind the eye fogs as one before it.
            std::string d = (v & VsRangeFog) ? "length(eye.xyz)" : "abs(eye.z)";
            s += "    vFog.x = clamp(" + FogFactor(fogMode, d) + ", 0.0, 1.0);\n";
        } else if (v & VsFogSpecular) {
            s += "    vFog.x = aColor1.a;\n";
        } else if (v & VsFogEye) {
            s += "    vFog.x = eye.z;\n";
        }
    }
    for (int i = 0; i < stages; ++i) {
        StageKey st = UnpackStage(k.stage[i]);
        std::string t = "vTex" + N(i);
        switch (pre ? TexGenNone : st.texGen) {
            case TexGenNormal:
                s += "    " + t + " = vec4(n, 1.0);\n";
                break;
            case TexGenPosition:
                s += "    " + t + " = vec4(eye.xyz, 1.0);\n";
                break;
            case TexGenReflection:
            case TexGenSphereMap: {
                s += "    {\n";
                s += (v & VsLocalViewer) ? "        vec3 I = normalize(eye.xyz);\n"
                                         : "        vec3 I = vec3(0.0, 0.0, 1.0);\n";
                s += "        vec3 r = I - 2.0 * dot(n, I) * n;\n";
                if (st.texGen == TexGenReflection) {
                    s += "        " + t + " = vec4(r, 1.0);\n";
                } else {
                    // The reflection seen on a sphere facing the camera: its centre straight back.
                    s += "        float m = 2.0 * sqrt(r.x * r.x + r.y * r.y + (r.z - 1.0) * (r.z - 1.0));\n";
                    s += "        " + t +
                         " = m > 0.0 ? vec4(r.x / m + 0.5, -r.y / m + 0.5, 0.0, 1.0) : "
                         "vec4(0.5, 0.5, 0.0, 1.0);\n";
                }
                s += "    }\n";
                break;
            }
            default: {
                if (pre && st.coordAbsent) {
                    s += "    " + t + " = vec4(0.0);\n";
                    break;
                }
                std::string a = "aTex" + N(int(st.texCoord));
                if (st.ttCount && !pre) {
                    // Coordinates going through a matrix take 1 for their first missing component,
                    // so that the row after the last one present translates.
                    static const char* kExpand[4] = {"vec4(%s.x, 1.0, 0.0, 0.0)", "vec4(%s.xy, 1.0, 0.0)",
                                                     "vec4(%s.xyz, 1.0)", "%s"};
                    std::string e = kExpand[st.inDims & 3];
                    size_t at = e.find("%s");
                    e.replace(at, 2, a);
                    s += "    " + t + " = " + e + ";\n";
                } else {
                    s += "    " + t + " = " + a + ";\n";
                }
            }
        }
        if (st.ttCount && !pre) {
            // The matrix's result goes on whole: the count only names the component PROJECTED
            // divides by, except that COUNT1 | PROJECTED, which has nothing to divide, reads its
            // one coordinate alone.
            s += "    " + t + " = uTexMat[" + N(i) + "] * " + t + ";\n";
            if (st.ttProjected && st.ttCount == 1) s += "    " + t + " = vec4(" + t + ".x, 0.0, 0.0, 1.0);\n";
        }
    }
    if ((v & VsPointScale) && !pre) {
        // Size in pixels: viewport height x size x sqrt(1 / (A + B d + C d^2)), d the distance to the eye.
        s += "    float de = length(eye.xyz);\n";
        s += "    float q = uPointScale.x + uPointScale.y * de + uPointScale.z * de * de;\n";
        s += std::string("    float size = uPointScale.w * ") +
             ((v & VsPointSize) ? "aPSize" : "uPointSize") + " * (q > 0.0 ? sqrt(1.0 / q) : 1.0);\n";
    } else {
        s += std::string("    float size = ") + ((v & VsPointSize) ? "aPSize" : "uPointSize") + ";\n";
    }
    // Lines and filled triangles have no size: only draws that make points write it.
    if (v & VsPointsDrawn) s += "    gl_PointSize = clamp(size, uPointRange.x, uPointRange.y);\n";
    // A point of size 0 is not drawn.
    s += shader::PointListCull((v & VsPointList) != 0, "size");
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

// A stage that applies one selection or product to all four channels alike (the texture x
// diffuse stage of sprites and text, or one argument passed on) as one vec4 expression, or empty.
// Its arguments all lie within 0..1 (vertex colours, textures of unsigned normalised formats, the
// factor, the constants, earlier results), and so does its result: it needs no clamp. Written so,
// llvmpipe draws it with its fast path for rectangles.
static std::string WholeVectorStage(const StageKey& st, int stage) {
    if (st.colorOp != st.alphaOp || st.colorArg1 != st.alphaArg1 || st.colorArg2 != st.alphaArg2) return "";
    std::string a1 = Arg(st.colorArg1, stage), a2 = Arg(st.colorArg2, stage);
    switch (st.colorOp) {
        case TopSelectArg1:
            return a1;
        case TopSelectArg2:
            return a2;
        case TopModulate:
            return a1 + " * " + a2;
        default:
            return "";
    }
}

std::string PixelEpilogueDeclarations(uint32_t pixelBits) {
    std::string s;
    if (pixelBits & PsFog) s += "uniform vec3 uFogColor;\nuniform vec4 uFogParams;\n";
    s += "uniform float uAlphaRef;\n";
    return s;
}

// Fog and the alpha test on `oColor`: what the fixed pipeline does after any pixel half.
std::string PixelEpilogue(uint32_t pixelBits) {
    std::string s;
    if (pixelBits & PsFog) {
        uint32_t table = Field(pixelBits, PsTableFogShift, 3);
        if (table) {
            std::string d = (pixelBits & PsFogFragZ) ? "gl_FragCoord.z" : "vFog.x";
            std::string f = FogFactor(table, d);
            // Linear table fog with its start equal to its end (no scale) fogs the depths at or
            // past the end and leaves those before it.
            if (table == FogLinear)
                f = "(uFogParams.w == 0.0 ? (" + d + " < uFogParams.y ? 1.0 : 0.0) : " + f + ")";
            s += "    float fog = clamp(" + f + ", 0.0, 1.0);\n";
        } else {
            s += "    float fog = clamp(vFog.x, 0.0, 1.0);\n";
        }
        s += "    oColor.rgb = mix(uFogColor, oColor.rgb, fog);\n";
    }
    uint32_t func = (pixelBits >> PsAlphaFuncShift) & 0xF;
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
    return s;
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
    s += "in vec4 vFog;\n";
    s += PixelEpilogueDeclarations(k.pixel);
    s += "uniform vec4 uTFactor;\nuniform vec4 uConst[8];\nout vec4 oColor;\n";
    s += "void main() {\n    vec4 diffuse = vColor0;\n    vec4 specular = vColor1;\n";
    s += "    vec4 cur = diffuse;\n    vec4 tmp = vec4(0.0);\n";
    for (int i = 0; i < stages; ++i) {
        StageKey st = UnpackStage(k.stage[i]);
        std::string n = std::to_string(i);
        // Point sprites cover their texture from the top left; projected coordinates are divided
        // by their last component here, per pixel, so the division stays perspective-correct.
        std::string tc = "vTex" + n;
        if (k.pixel & PsPointSprite) {
            tc = "vec4(gl_PointCoord, 0.0, 1.0)";
        } else if (st.ttProjected && st.ttCount > 1) {
            static const char* kLast[5] = {"", "x", "y", "z", "w"};
            tc = "(vTex" + n + " / vTex" + n + "." + kLast[st.ttCount] + ")";
        }
        // A stage without a texture reads opaque white.
        if (st.texKind == 1)
            s += "    vec4 t" + n + " = texture(uTex" + n + ", " + tc + ".xy);\n";
        else if (st.texKind == 2)
            s += "    vec4 t" + n + " = texture(uTex" + n + ", " + tc + ".xyz);\n";
        else
            s += "    vec4 t" + n + " = vec4(1.0);\n";
        std::string dest = st.resultTemp ? "tmp" : "cur";
        if (std::string whole = WholeVectorStage(st, i); !whole.empty()) {
            s += "    " + dest + " = " + whole + ";\n";
            continue;
        }
        std::string c =
            Op(st.colorOp, Arg(st.colorArg0, i), Arg(st.colorArg1, i), Arg(st.colorArg2, i), ".rgb", i);
        std::string a;
        if (st.colorOp == TopDotProduct3)
            a = Op(TopDotProduct3, "", Arg(st.colorArg1, i), Arg(st.colorArg2, i), ".a", i);
        else if (st.alphaOp == TopDisable)
            a = "cur.a";
        else
            a = Op(st.alphaOp, Arg(st.alphaArg0, i), Arg(st.alphaArg1, i), Arg(st.alphaArg2, i), ".a", i);
        s += "    {\n        vec3 c = " + c + ";\n        float a = " + a + ";\n";
        s += "        " + dest + " = clamp(vec4(c, a), 0.0, 1.0);\n    }\n";
    }
    s += "    oColor = cur;\n";
    if (k.pixel & PsSpecular) s += "    oColor.rgb = min(oColor.rgb + specular.rgb, vec3(1.0));\n";
    s += PixelEpilogue(k.pixel);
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

GLuint BuildProgram(const ShaderKey& key, uint32_t worldCount, ProgramUniforms* u) {
    GLuint p = LinkProgram(VertexShaderSource(key, worldCount), PixelShaderSource(key));
    if (!p) return 0;
    FindUniforms(p, u);
    return p;
}

// Binds the program to find its uniforms and point its samplers at their units: uTex0-15 at
// units 0-15, the vertex samplers uVTex0-3 at 16-19.
void FindUniforms(GLuint p, ProgramUniforms* u) {
    glUseProgram(p);
    auto at = [p](const char* name) { return glGetUniformLocation(p, name); };
    u->wvp = at("uWvp");
    u->pixelAdjust = at("uPixelAdjust");
    u->pretransform = at("uPretransform");
    u->depthMap = at("uDepthMap");
    u->tfactor = at("uTFactor");
    u->alphaRef = at("uAlphaRef");
    u->constants = at("uConst");
    u->pointSize = at("uPointSize");
    u->worldView = at("uWorldView");
    u->proj = at("uProj");
    u->view = at("uView");
    u->normalMat = at("uNormalMat");
    u->world = at("uWorld");
    u->texMat = at("uTexMat");
    u->lightPos = at("uLightPos");
    u->lightDir = at("uLightDir");
    u->lightDiffuse = at("uLightDiffuse");
    u->lightSpecular = at("uLightSpecular");
    u->lightAmbient = at("uLightAmbient");
    u->lightAtten = at("uLightAtten");
    u->lightSpot = at("uLightSpot");
    u->matDiffuse = at("uMatDiffuse");
    u->matAmbient = at("uMatAmbient");
    u->matSpecular = at("uMatSpecular");
    u->matEmissive = at("uMatEmissive");
    u->matPower = at("uMatPower");
    u->globalAmbient = at("uGlobalAmbient");
    u->fogColor = at("uFogColor");
    u->fogParams = at("uFogParams");
    u->clipPlanes = at("uClipPlanes");
    u->pointScale = at("uPointScale");
    u->pointRange = at("uPointRange");
    for (int i = 0; i < 16; ++i) {
        GLint loc = glGetUniformLocation(p, ("uTex" + std::to_string(i)).c_str());
        if (loc >= 0) glUniform1i(loc, i);
    }
    for (int i = 0; i < 4; ++i) {
        GLint loc = glGetUniformLocation(p, ("uVTex" + std::to_string(i)).c_str());
        if (loc >= 0) glUniform1i(loc, 16 + i);
    }
    KORVO_GL_CHECK();
}

}  // namespace korvo::gfx::detail
