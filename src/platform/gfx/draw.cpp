// Drawing: sends the device state that changed since the last draw, binds vertex input, and
// issues the draw. Consecutive pre-transformed draws from user memory with the same state are
// merged into one indexed GL draw (the sprite and text path), sent at the next state change.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/gfx/device_impl.h"
#include "platform/math/math3d.h"

namespace korvo::gfx::detail {

// ============================================================================================
// Streaming buffers
// ============================================================================================

void StreamBuffer::Init(GLenum t, uint32_t size) {
    target = t;
    capacity = size;
    glGenBuffers(1, &name);
    glBindBuffer(target, name);
    glBufferData(target, capacity, nullptr, GL_STREAM_DRAW);
    ++specifications;
    head = lastFence = done = 0;
}

void StreamBuffer::Destroy() {
    for (Fence& f : fences) glDeleteSync(f.sync);
    fences.clear();
    if (name) glDeleteBuffers(1, &name);
    name = 0;
}

void StreamBuffer::PlaceFence() {
    GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (sync) fences.push_back({sync, head});
    lastFence = head;
}

void StreamBuffer::WaitDrawsBefore(uint64_t pos) {
    pos = std::min(pos, head);  // nothing was written from the head on
    while (done < pos) {
        // Bytes written since the last fence: a fence now covers their draws (issued already).
        if (fences.empty()) PlaceFence();
        if (fences.empty()) {  // no sync object could be made: wait for everything
            glFinish();
            done = head;
            break;
        }
        Fence f = fences.front();
        fences.erase(fences.begin());
        GLenum r;
        do r = glClientWaitSync(f.sync, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000u);
        while (r == GL_TIMEOUT_EXPIRED);
        glDeleteSync(f.sync);
        if (r == GL_WAIT_FAILED) glFinish();
        done = std::max(done, f.pos);
    }
}

uint32_t StreamBuffer::Write(const void* data, uint32_t size, uint32_t align) {
    if (size > capacity) {
        // Larger than the whole ring: new, larger storage. The GL keeps the old storage until
        // the draws queued on it are done, so nothing written before needs waiting for.
        uint64_t grown = capacity ? capacity : 1;
        while (grown < size) grown *= 2;
        capacity = uint32_t(std::min<uint64_t>(grown, MaxBufferBytes));  // the draws keep below it
        glBufferData(target, capacity, nullptr, GL_STREAM_DRAW);
        ++specifications;
        for (Fence& f : fences) glDeleteSync(f.sync);
        fences.clear();
        head = lastFence = done = 0;
    }
    if (head - lastFence >= capacity / 4) PlaceFence();
    uint64_t lap = head - head % capacity;
    uint64_t off = (head % capacity + align - 1) / align * align;
    if (off + size > capacity) {  // the rest of this lap is skipped
        lap += capacity;
        off = 0;
    }
    uint64_t start = lap + off;
    if (start + size > capacity) WaitDrawsBefore(start + size - capacity);
    void* p = glMapBufferRange(target, GLintptr(off), size,
                               GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (p) {
        std::memcpy(p, data, size);
        glUnmapBuffer(target);
    } else {
        glBufferSubData(target, GLintptr(off), size, data);
    }
    head = start + size;
    return uint32_t(off);
}

// ============================================================================================
// Mapping of device values to GL values
// ============================================================================================

static GLenum GlCompare(uint32_t f) {
    switch (f) {
        case CmpNever:
            return GL_NEVER;
        case CmpLess:
            return GL_LESS;
        case CmpEqual:
            return GL_EQUAL;
        case CmpLessEqual:
            return GL_LEQUAL;
        case CmpGreater:
            return GL_GREATER;
        case CmpNotEqual:
            return GL_NOTEQUAL;
        case CmpGreaterEqual:
            return GL_GEQUAL;
        default:
            return GL_ALWAYS;
    }
}

static GLenum GlBlend(uint32_t b, bool dest) {
    switch (b) {
        case BlendZero:
            return GL_ZERO;
        case BlendOne:
            return GL_ONE;
        case BlendSrcColor:
        case BlendSrcColor2:
            return GL_SRC_COLOR;
        case BlendInvSrcColor:
        case BlendInvSrcColor2:
            return GL_ONE_MINUS_SRC_COLOR;
        case BlendSrcAlpha:
            return GL_SRC_ALPHA;
        case BlendInvSrcAlpha:
            return GL_ONE_MINUS_SRC_ALPHA;
        case BlendDestAlpha:
            return GL_DST_ALPHA;
        case BlendInvDestAlpha:
            return GL_ONE_MINUS_DST_ALPHA;
        case BlendDestColor:
            return GL_DST_COLOR;
        case BlendInvDestColor:
            return GL_ONE_MINUS_DST_COLOR;
        case BlendSrcAlphaSat:
            return GL_SRC_ALPHA_SATURATE;
        case BlendBothSrcAlpha:
            return dest ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
        case BlendBothInvSrcAlpha:
            return dest ? GL_SRC_ALPHA : GL_ONE_MINUS_SRC_ALPHA;
        case BlendBlendFactor:
            return GL_CONSTANT_COLOR;
        case BlendInvBlendFactor:
            return GL_ONE_MINUS_CONSTANT_COLOR;
        default:
            return dest ? GL_ZERO : GL_ONE;
    }
}

static GLenum GlBlendOp(uint32_t op) {
    switch (op) {
        case BlendOpSubtract:
            return GL_FUNC_SUBTRACT;
        case BlendOpRevSubtract:
            return GL_FUNC_REVERSE_SUBTRACT;
        case BlendOpMin:
            return GL_MIN;
        case BlendOpMax:
            return GL_MAX;
        default:
            return GL_FUNC_ADD;
    }
}

static GLenum GlStencilOp(uint32_t op) {
    switch (op) {
        case StencilOpZero:
            return GL_ZERO;
        case StencilOpReplace:
            return GL_REPLACE;
        case StencilOpIncrSat:
            return GL_INCR;
        case StencilOpDecrSat:
            return GL_DECR;
        case StencilOpInvert:
            return GL_INVERT;
        case StencilOpIncr:
            return GL_INCR_WRAP;
        case StencilOpDecr:
            return GL_DECR_WRAP;
        default:
            return GL_KEEP;
    }
}

static GLenum GlAddress(uint32_t a, bool mirrorClamp) {
    switch (a) {
        case AddrMirror:
            return GL_MIRRORED_REPEAT;
        case AddrClamp:
            return GL_CLAMP_TO_EDGE;
        case AddrBorder:
            return GL_CLAMP_TO_BORDER;
        case AddrMirrorOnce:
            return mirrorClamp ? GL_MIRROR_CLAMP_TO_EDGE : GL_MIRRORED_REPEAT;
        default:
            return GL_REPEAT;
    }
}

static void ColorToFloats(uint32_t c, float* out) {
    out[0] = float((c >> 16) & 0xFF) / 255.0f;
    out[1] = float((c >> 8) & 0xFF) / 255.0f;
    out[2] = float(c & 0xFF) / 255.0f;
    out[3] = float(c >> 24) / 255.0f;
}

static GLenum GlPrimitive(PrimitiveType t) {
    switch (t) {
        case PtPointList:
            return GL_POINTS;
        case PtLineList:
            return GL_LINES;
        case PtLineStrip:
            return GL_LINE_STRIP;
        case PtTriangleList:
            return GL_TRIANGLES;
        case PtTriangleStrip:
            return GL_TRIANGLE_STRIP;
        case PtTriangleFan:
            return GL_TRIANGLE_FAN;
        default:
            return 0;
    }
}

static bool ValidPrimitive(PrimitiveType t) { return t >= PtPointList && t <= PtTriangleFan; }

// In 64 bits: a count of primitives near 2^32 gives more vertices than a 32-bit number holds.
static uint64_t VertexCount64(PrimitiveType t, uint32_t n) {
    switch (t) {
        case PtPointList:
            return n;
        case PtLineList:
            return uint64_t(n) * 2;
        case PtLineStrip:
            return uint64_t(n) + 1;
        case PtTriangleList:
            return uint64_t(n) * 3;
        case PtTriangleStrip:
        case PtTriangleFan:
            return uint64_t(n) + 2;
        default:
            return 0;
    }
}

// The vertices (or indices) of `n` primitives; only called once DrawFits holds.
static uint32_t VertexCount(PrimitiveType t, uint32_t n) { return uint32_t(VertexCount64(t, n)); }

// Whether a draw of `n` primitives is one the GL takes: its vertex count is a GLsizei.
static bool DrawFits(PrimitiveType t, uint32_t n) { return VertexCount64(t, n) <= uint64_t(INT32_MAX); }

// Whether every stream the layout reads holds the vertices [0, end) a draw reaches (streams of
// instance data aside): a draw reading past its buffers would read storage the driver never gave.
static bool StreamsHold(const StreamSlot* streams, const Layout* layout, uint64_t end) {
    if (end == 0) return true;
    for (const VertexElement& e : layout->elements) {
        if (e.stream == 0xFF) break;
        const StreamSlot& s = streams[e.stream];
        const BufferCore* b = CoreOf(s.buffer.get());
        if (!b || (s.freq & StreamSourceInstanceData)) continue;
        GLint size;
        GLenum type;
        GLboolean norm;
        uint32_t bytes = 0;
        if (!DeclTypeGl(e.type, &size, &type, &norm, &bytes)) continue;
        if (uint64_t(s.offset) + (end - 1) * s.stride + e.offset + bytes > b->length) return false;
    }
    return true;
}

size_t SamplerKeyHash::operator()(const SamplerKey& k) const {
    size_t h = 1469598103934665603ull;
    for (uint32_t v : k.v) h = (h ^ v) * 1099511628211ull;
    return h;
}

// ============================================================================================
// Sending state
// ============================================================================================

bool DeviceImpl::DrawsUseDepth() const { return st.rs[RsZEnable] != ZbFalse || st.rs[RsStencilEnable] != 0; }

void DeviceImpl::ApplyTargets(bool withDepth) {
    BindDrawFbo(drawFbo);
    SurfaceImpl* rt = ToImpl(renderTarget.get());
    if (gl.colorName != rt->GlName() || gl.colorTarget != rt->GlTarget() ||
        gl.colorLevel != GLint(rt->level)) {
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, rt->GlTarget(), rt->GlName(),
                               GLint(rt->level));
        gl.colorName = rt->GlName();
        gl.colorTarget = rt->GlTarget();
        gl.colorLevel = GLint(rt->level);
    }
    SurfaceImpl* ds = withDepth ? ToImpl(depthStencil.get()) : nullptr;
    GLuint dname = ds ? ds->GlName() : 0;
    bool withStencil = ds && HasStencil(ds->format);
    if (gl.depthName != dname || gl.depthStencilAttached != withStencil) {
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
        if (ds)
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER,
                                   withStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                   GL_TEXTURE_2D, dname, 0);
        gl.depthName = dname;
        gl.depthStencilAttached = withStencil;
    }
#if defined(KORVO_DEBUG)
    GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        std::fprintf(stderr, "gfx: render target incomplete (0x%X)\n", status);
#endif
    KORVO_GL_CHECK();
}

void DeviceImpl::ApplyViewport() { SetGlViewport(st.viewport); }

void DeviceImpl::ApplyBlend() {
    const uint32_t* rs = st.rs;
    bool on = rs[RsAlphaBlendEnable] != 0;
    SetBlendEnabled(on);
    if (!on) return;
    GLenum src = GlBlend(rs[RsSrcBlend], false), dst = GlBlend(rs[RsDestBlend], true);
    // The "both" factors set the destination factor too.
    if (rs[RsSrcBlend] == BlendBothSrcAlpha) dst = GL_ONE_MINUS_SRC_ALPHA;
    if (rs[RsSrcBlend] == BlendBothInvSrcAlpha) dst = GL_SRC_ALPHA;
    GLenum srcA = src, dstA = dst, eq = GlBlendOp(rs[RsBlendOp]), eqA = eq;
    if (rs[RsSeparateAlphaBlendEnable]) {
        srcA = GlBlend(rs[RsSrcBlendAlpha], false);
        dstA = GlBlend(rs[RsDestBlendAlpha], true);
        if (rs[RsSrcBlendAlpha] == BlendBothSrcAlpha) dstA = GL_ONE_MINUS_SRC_ALPHA;
        if (rs[RsSrcBlendAlpha] == BlendBothInvSrcAlpha) dstA = GL_SRC_ALPHA;
        eqA = GlBlendOp(rs[RsBlendOpAlpha]);
    }
    if (src != gl.blendSrc || dst != gl.blendDst || srcA != gl.blendSrcA || dstA != gl.blendDstA) {
        glBlendFuncSeparate(src, dst, srcA, dstA);
        gl.blendSrc = src, gl.blendDst = dst, gl.blendSrcA = srcA, gl.blendDstA = dstA;
    }
    if (eq != gl.blendEq || eqA != gl.blendEqA) {
        glBlendEquationSeparate(eq, eqA);
        gl.blendEq = eq, gl.blendEqA = eqA;
    }
    if (rs[RsBlendFactor] != gl.blendColor) {
        float c[4];
        ColorToFloats(rs[RsBlendFactor], c);
        glBlendColor(c[0], c[1], c[2], c[3]);
        gl.blendColor = rs[RsBlendFactor];
    }
}

void DeviceImpl::ApplyDepthStencil() {
    const uint32_t* rs = st.rs;
    SetDepthTest(rs[RsZEnable] != ZbFalse);
    SetDepthMask(rs[RsZWriteEnable] != 0);
    GLenum f = GlCompare(rs[RsZFunc]);
    if (f != gl.depthFunc) {
        glDepthFunc(f);
        gl.depthFunc = f;
    }
    bool stencil = rs[RsStencilEnable] != 0;
    SetStencilTest(stencil);
    if (!stencil) return;
    // The device's clockwise faces are the GL's front faces; the CCW states take the back ones.
    bool twoSided = rs[RsTwoSidedStencilMode] != 0;
    GLint ref = GLint(rs[RsStencilRef] & 0xFF);
    glStencilFuncSeparate(GL_FRONT, GlCompare(rs[RsStencilFunc]), ref, rs[RsStencilMask]);
    glStencilOpSeparate(GL_FRONT, GlStencilOp(rs[RsStencilFail]), GlStencilOp(rs[RsStencilZFail]),
                        GlStencilOp(rs[RsStencilPass]));
    uint32_t bf = twoSided ? RsCcwStencilFunc : RsStencilFunc,
             b1 = twoSided ? RsCcwStencilFail : RsStencilFail,
             b2 = twoSided ? RsCcwStencilZFail : RsStencilZFail,
             b3 = twoSided ? RsCcwStencilPass : RsStencilPass;
    glStencilFuncSeparate(GL_BACK, GlCompare(rs[bf]), ref, rs[RsStencilMask]);
    glStencilOpSeparate(GL_BACK, GlStencilOp(rs[b1]), GlStencilOp(rs[b2]), GlStencilOp(rs[b3]));
    glStencilMask(rs[RsStencilWriteMask]);
}

void DeviceImpl::ApplyRaster() {
    const uint32_t* rs = st.rs;
    uint32_t cull = rs[RsCullMode];
    SetCull(cull == CullCW || cull == CullCCW);
    GLenum face = cull == CullCW ? GL_FRONT : GL_BACK;
    if (gl.cull && face != gl.cullFace) {
        glCullFace(face);
        gl.cullFace = face;
    }
    uint32_t fill = rs[RsFillMode];
    SetPolygonMode(fill == FillPoint ? GL_POINT : fill == FillWireframe ? GL_LINE : GL_FILL);
    uint32_t mask = rs[RsColorWriteEnable] & 0xF;
    if (AlphaIsPadding(ToImpl(renderTarget.get())->format)) mask &= 0x7u;  // the padding stays one
    SetColorMask(mask);
    // Depth bias: DEPTHBIAS + SLOPESCALEDEPTHBIAS x the polygon's largest depth slope, in window
    // depth. The slope factor is the GL's too; its constant offset counts in units of its own.
    float bias = AsFloat(rs[RsDepthBias]), slope = AsFloat(rs[RsSlopeScaleDepthBias]);
    SurfaceImpl* ds = ToImpl(depthStencil.get());
    float units = ds && bias != 0.0f ? float(double(bias) / PolygonOffsetUnit(ds->format)) : 0.0f;
    bool on = bias != 0.0f || slope != 0.0f;
    if (on != gl.polygonOffset) {
        GLenum caps[3] = {GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT};
        for (GLenum c : caps) on ? glEnable(c) : glDisable(c);
        gl.polygonOffset = on;
    }
    if (on && (slope != gl.offsetFactor || units != gl.offsetUnits)) {
        glPolygonOffset(slope, units);
        gl.offsetFactor = slope;
        gl.offsetUnits = units;
    }
}

// NOTE: the GL counts a polygon offset's constant part in steps of a size it chooses for each
// depth format ("the smallest resolvable difference"); llvmpipe's are twice the buffer's
// resolution. Each is measured once: a polygon offset by a known number of units is drawn into a
// 1 x 1 buffer of the format at depth 0.5 and its depth read back. A result within 1% of a whole
// number of the format's steps is taken as that number.
double DeviceImpl::PolygonOffsetUnit(Format depthFormat) {
    const GlFormat* gf = GetGlFormat(depthFormat, false);
    const GLenum storage = gf ? gf->internal : GL_DEPTH24_STENCIL8;
    auto known = offsetUnits.find(storage);
    if (known != offsetUnits.end()) return known->second;
    const double resolution = storage == GL_DEPTH_COMPONENT16   ? 1.0 / 65535.0
                              : storage == GL_DEPTH_COMPONENT32 ? 1.0 / 4294967295.0
                                                                : 1.0 / 16777215.0;
    double unit = resolution;
    if (!offsetProgram) {
        static const char* vs =
            "#version 330 core\nvoid main() {\n"
            "    vec2 c = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1)) * 4.0 - 1.0;\n"
            "    gl_Position = vec4(c, 0.0, 1.0);\n}\n";
        static const char* fs = "#version 330 core\nvoid main() {}\n";
        offsetProgram = LinkProgram(vs, fs);
    }
    if (offsetProgram && gf) {
        Activate();
        GLuint tex = 0;
        glGenTextures(1, &tex);
        BindForEdit(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(storage), 1, 1, 0, gf->format, gf->type, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        BindDrawFbo(scratchDrawFbo);
        const GLenum attachment =
            gf->format == GL_DEPTH_STENCIL ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, GL_TEXTURE_2D, tex, 0);
        DepthOnlyPass(1, 1, offsetProgram);
        // About a sixteenth of the depth range for units of the format's resolution: room for
        // units up to eight times as large before the depth reaches 1.
        const double units = 0.0625 / resolution;
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(0.0f, float(units));
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glDisable(GL_POLYGON_OFFSET_FILL);
        gl.offsetFactor = gl.offsetUnits = -1.0f;  // ApplyRaster sends its own offset again
        float depth = 0;
        BindReadFbo(scratchDrawFbo);
        glReadBuffer(GL_NONE);
        glReadPixels(0, 0, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        TextureDestroyed(tex);
        glDeleteTextures(1, &tex);
        double measured = (double(depth) - 0.5) / units;
        double steps = measured / resolution;
        if (std::fabs(steps - std::round(steps)) < 0.01 * std::round(steps))
            measured = std::round(steps) * resolution;
        if (measured > 0 && std::isfinite(measured)) unit = measured;
        KORVO_GL_CHECK();
    }
    offsetUnits.emplace(storage, unit);
    return unit;
}

void DeviceImpl::ApplyScissor() {
    bool on = st.rs[RsScissorTestEnable] != 0;
    SetScissorEnabled(on);
    if (!on) return;
    Rect r = st.scissor;
    if (std::memcmp(&r, &gl.scissorRect, sizeof(r)) != 0) {
        glScissor(r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
        gl.scissorRect = r;
    }
}

GLuint DeviceImpl::SamplerFor(uint32_t slot) {
    const uint32_t* s = st.samp[slot];
    SamplerKey k{};
    k.v[0] = (s[SampAddressU] & 0xFF) | (s[SampAddressV] & 0xFF) << 8 | (s[SampAddressW] & 0xFF) << 16;
    k.v[1] = s[SampBorderColor];
    k.v[2] = (s[SampMagFilter] & 0xFF) | (s[SampMinFilter] & 0xFF) << 8 | (s[SampMipFilter] & 0xFF) << 16;
    k.v[3] = s[SampMipMapLodBias];
    k.v[4] = s[SampMaxMipLevel];
    k.v[5] = s[SampMaxAnisotropy];
    auto it = samplers.find(k);
    if (it != samplers.end()) return it->second;
    GLuint smp = 0;
    glGenSamplers(1, &smp);
    glSamplerParameteri(smp, GL_TEXTURE_WRAP_S, GLint(GlAddress(s[SampAddressU], limits.mirrorClamp)));
    glSamplerParameteri(smp, GL_TEXTURE_WRAP_T, GLint(GlAddress(s[SampAddressV], limits.mirrorClamp)));
    glSamplerParameteri(smp, GL_TEXTURE_WRAP_R, GLint(GlAddress(s[SampAddressW], limits.mirrorClamp)));
    float border[4];
    ColorToFloats(s[SampBorderColor], border);
    glSamplerParameterfv(smp, GL_TEXTURE_BORDER_COLOR, border);
    bool minLinear = s[SampMinFilter] >= TexfLinear, magLinear = s[SampMagFilter] >= TexfLinear;
    GLenum minf;
    switch (s[SampMipFilter]) {
        case TexfNone:
            minf = minLinear ? GL_LINEAR : GL_NEAREST;
            break;
        case TexfPoint:
            minf = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
            break;
        default:
            minf = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
            break;
    }
    glSamplerParameteri(smp, GL_TEXTURE_MIN_FILTER, GLint(minf));
    glSamplerParameteri(smp, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameterf(smp, GL_TEXTURE_LOD_BIAS, AsFloat(s[SampMipMapLodBias]));
    glSamplerParameterf(smp, GL_TEXTURE_MIN_LOD, float(s[SampMaxMipLevel]));
    if (limits.anisotropic) {
        bool aniso = s[SampMinFilter] == TexfAnisotropic || s[SampMagFilter] == TexfAnisotropic;
        float a = aniso ? std::clamp(float(s[SampMaxAnisotropy]), 1.0f, limits.maxAnisotropy) : 1.0f;
        glSamplerParameterf(smp, GL_TEXTURE_MAX_ANISOTROPY_EXT, a);
    }
    KORVO_GL_CHECK();
    samplers.emplace(k, smp);
    return smp;
}

void DeviceImpl::ApplyTextures() {
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t bit = 1u << i;
        if (dirtyTextures & bit) {
            // The unit holds the stage's texture on its target and nothing on the other, so that
            // a shader sampling an empty stage reads no texture left there before.
            uint32_t kind = (texKinds >> (i * 2)) & 3;
            GLuint name = kind ? CoreOf(st.tex[i].get())->glName : 0;
            BindTextureUnit(int(i), GL_TEXTURE_2D, kind == 1 ? name : 0);
            BindTextureUnit(int(i), GL_TEXTURE_CUBE_MAP, kind == 2 ? name : 0);
        }
        if (dirtySamplers & bit) BindSamplerUnit(int(i), SamplerFor(i));
    }
    dirtyTextures = dirtySamplers = 0;
}

// The device's matrices have the maths library's layout (row vectors, 4x4 floats); these helpers
// hand them to it by value.
static math::Matrix ToMath(const Matrix& m) {
    math::Matrix r;
    std::memcpy(r.m, m.m, sizeof r.m);
    return r;
}

static Matrix FromMath(const math::Matrix& m) {
    Matrix r;
    std::memcpy(r.m, m.m, sizeof r.m);
    return r;
}

static Matrix Mul(const Matrix& a, const Matrix& b) { return FromMath(math::Multiply(ToMath(a), ToMath(b))); }

static Matrix Identity4() { return FromMath(math::Identity()); }

// False (and `out` untouched) when the matrix is singular.
static bool Invert(const Matrix& in, Matrix* out) {
    math::Matrix r;
    if (!math::Inverse(&r, nullptr, ToMath(in))) return false;
    *out = FromMath(r);
    return true;
}

static void ColorValueToFloats(const ColorValue& c, float* out) {
    out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
}

// Camera-space positions and directions of the enabled lights, in the order the key lists them.
void DeviceImpl::UpdateLightData() {
    if (lightDataVersion == lightVersion) return;
    lightDataVersion = lightVersion;
    lightData = LightData{};
    const Matrix& v = st.transforms[0];
    auto point = [&](const Vector3& p, float* out) {
        for (int j = 0; j < 3; ++j) out[j] = p.x * v.m[0][j] + p.y * v.m[1][j] + p.z * v.m[2][j] + v.m[3][j];
        out[3] = 1;
    };
    auto direction = [&](const Vector3& d, float sign, float* out) {
        float r[3];
        for (int j = 0; j < 3; ++j) r[j] = d.x * v.m[0][j] + d.y * v.m[1][j] + d.z * v.m[2][j];
        float len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        float k = len > 0 ? sign / len : 0;
        for (int j = 0; j < 3; ++j) out[j] = r[j] * k;
        out[3] = 0;
    };
    int n = 0;
    for (const auto& [index, slot] : st.lights) {
        if (!slot.enabled) continue;
        if (n == MaxActiveLights) break;
        const Light& l = slot.light;
        point(l.position, lightData.pos[n]);
        // Directional lights carry the direction towards the light; spots the way they shine.
        direction(l.direction, l.type == LightDirectional ? -1.0f : 1.0f, lightData.dir[n]);
        ColorValueToFloats(l.diffuse, lightData.diffuse[n]);
        ColorValueToFloats(l.specular, lightData.specular[n]);
        ColorValueToFloats(l.ambient, lightData.ambient[n]);
        float* at = lightData.atten[n];
        at[0] = l.attenuation0, at[1] = l.attenuation1, at[2] = l.attenuation2, at[3] = l.range;
        float* sp = lightData.spot[n];
        sp[0] = std::cos(l.theta * 0.5f);
        sp[1] = std::cos(l.phi * 0.5f);
        sp[2] = l.falloff;
        ++n;
    }
}

// World-space clip planes as camera-space planes: a point x of the world is on the plane when
// x . p = 0, and x = e V^-1 for its camera-space position e, so e . (V^-1 p) = 0.
void DeviceImpl::UpdateClipData() {
    if (clipDataVersion == clipVersion) return;
    clipDataVersion = clipVersion;
    Matrix inv;
    if (!Invert(st.transforms[0], &inv)) inv = Identity4();
    for (int i = 0; i < MaxClipPlanes; ++i) {
        const float* p = st.clipPlanes[i];
        for (int r = 0; r < 4; ++r)
            clipData[i][r] =
                inv.m[r][0] * p[0] + inv.m[r][1] * p[1] + inv.m[r][2] * p[2] + inv.m[r][3] * p[3];
    }
}

void DeviceImpl::UploadUniforms(Program& p) {
    if (p.transformVersion != transformVersion) {
        if (wvpVersion != transformVersion) {
            const Matrix& w = st.transforms[10];
            const Matrix& v = st.transforms[0];
            const Matrix& pr = st.transforms[1];
            worldView = Mul(w, v);
            wvp = Mul(worldView, pr);
            // Normals go through the inverse transpose of the world-view matrix, the whole 4 x 4 of
            // it: of an affine matrix that is the inverse transpose of its rotation and scale, and
            // a projective one (a last column other than 0, 0, 0, 1) can leave nothing to light.
            // A singular matrix falls back to its rotation and scale.
            Matrix inv;
            if (!Invert(worldView, &inv)) {
                Matrix rot = worldView;
                for (int i = 0; i < 3; ++i) rot.m[i][3] = rot.m[3][i] = 0;
                rot.m[3][3] = 1;
                if (!Invert(rot, &inv)) inv = rot;
            }
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) normalMat[i * 3 + j] = inv.m[j][i];
            wvpVersion = transformVersion;
        }
        // Row-major row-vector matrices read as column-major are their transposes: M^T * v = v * M.
        glUniformMatrix4fv(p.u.wvp, 1, GL_FALSE, &wvp.m[0][0]);
        if (p.u.worldView >= 0) glUniformMatrix4fv(p.u.worldView, 1, GL_FALSE, &worldView.m[0][0]);
        if (p.u.normalMat >= 0) glUniformMatrix3fv(p.u.normalMat, 1, GL_FALSE, normalMat);
        if (p.u.proj >= 0) glUniformMatrix4fv(p.u.proj, 1, GL_FALSE, &st.transforms[1].m[0][0]);
        if (p.u.view >= 0) glUniformMatrix4fv(p.u.view, 1, GL_FALSE, &st.transforms[0].m[0][0]);
        p.transformVersion = transformVersion;
    }
    if (p.worldCount && p.worldVersion != worldVersion) {
        // The world matrices are consecutive transform slots.
        glUniformMatrix4fv(p.u.world, GLsizei(p.worldCount), GL_FALSE, &st.transforms[10].m[0][0]);
        p.worldVersion = worldVersion;
    }
    if (p.u.texMat >= 0 && p.texVersion != texVersion) {
        glUniformMatrix4fv(p.u.texMat, MaxTextureStages, GL_FALSE, &st.transforms[2].m[0][0]);
        p.texVersion = texVersion;
    }
    if (p.lit && p.lightVersion != lightVersion) {
        UpdateLightData();
        glUniform4fv(p.u.lightPos, MaxActiveLights, &lightData.pos[0][0]);
        glUniform4fv(p.u.lightDir, MaxActiveLights, &lightData.dir[0][0]);
        glUniform4fv(p.u.lightDiffuse, MaxActiveLights, &lightData.diffuse[0][0]);
        glUniform4fv(p.u.lightSpecular, MaxActiveLights, &lightData.specular[0][0]);
        glUniform4fv(p.u.lightAmbient, MaxActiveLights, &lightData.ambient[0][0]);
        glUniform4fv(p.u.lightAtten, MaxActiveLights, &lightData.atten[0][0]);
        glUniform4fv(p.u.lightSpot, MaxActiveLights, &lightData.spot[0][0]);
        p.lightVersion = lightVersion;
    }
    if (p.lit && p.materialVersion != materialVersion) {
        float c[4];
        const Material& m = st.material;
        ColorValueToFloats(m.diffuse, c), glUniform4fv(p.u.matDiffuse, 1, c);
        ColorValueToFloats(m.ambient, c), glUniform4fv(p.u.matAmbient, 1, c);
        ColorValueToFloats(m.specular, c), glUniform4fv(p.u.matSpecular, 1, c);
        ColorValueToFloats(m.emissive, c), glUniform4fv(p.u.matEmissive, 1, c);
        glUniform1f(p.u.matPower, m.power);
        ColorToFloats(st.rs[RsAmbient], c);
        glUniform4fv(p.u.globalAmbient, 1, c);
        p.materialVersion = materialVersion;
    }
    if (p.fog && p.fogVersion != fogVersion) {
        float c[4];
        ColorToFloats(st.rs[RsFogColor], c);
        glUniform3fv(p.u.fogColor, 1, c);
        float start = AsFloat(st.rs[RsFogStart]), end = AsFloat(st.rs[RsFogEnd]);
        // Start equal to end gives no scale: vertex fog then fogs fully (a factor of 0 at every
        // distance), table fog fogs what lies at or past the end (see PixelEpilogue).
        float scale = end != start ? 1.0f / (end - start) : 0.0f;
        glUniform4f(p.u.fogParams, start, end, AsFloat(st.rs[RsFogDensity]), scale);
        p.fogVersion = fogVersion;
    }
    if (p.clipMask && p.clipVersion != clipVersion) {
        UpdateClipData();
        glUniform4fv(p.u.clipPlanes, MaxClipPlanes, &clipData[0][0]);
        p.clipVersion = clipVersion;
    }
    if (p.viewportVersion != viewportVersion) {
        const Viewport& vp = st.viewport;
        float w = float(std::max(1u, vp.width)), h = float(std::max(1u, vp.height));
        glUniform2f(p.u.pixelAdjust, 1.0f / w, 1.0f / h);
        glUniform4f(p.u.pretransform, 2.0f / w, 2.0f / h, 0.5f - float(vp.x), 0.5f - float(vp.y));
        // Pre-transformed depths are window depths whatever the viewport's depth range; where
        // the range has no length or runs backwards, they take the one depth SetGlViewport gives
        // every draw (a depth range of no length, reached from any z).
        float range = vp.maxZ - vp.minZ;
        if (range > 0)
            glUniform2f(p.u.depthMap, 2.0f / range, -2.0f * vp.minZ / range - 1.0f);
        else
            glUniform2f(p.u.depthMap, 0.0f, 0.0f);
        p.viewportVersion = viewportVersion;
        p.pointVersion = ~0ull;  // point scaling reads the viewport height
    }
    if (p.pixelVersion != pixelVersion) {
        float c[4];
        ColorToFloats(st.rs[RsTextureFactor], c);
        glUniform4fv(p.u.tfactor, 1, c);
        glUniform1f(p.u.alphaRef, float(st.rs[RsAlphaRef] & 0xFF));
        float k[MaxTextureStages * 4];
        for (uint32_t i = 0; i < MaxTextureStages; ++i) ColorToFloats(st.tss[i][TssConstant], k + i * 4);
        glUniform4fv(p.u.constants, MaxTextureStages, k);
        p.pixelVersion = pixelVersion;
    }
    if (p.pointVersion != pointVersion) {
        // Sizes are clamped to the minimum and maximum, and to what the GL can draw.
        float lo = std::clamp(AsFloat(st.rs[RsPointSizeMin]), 1.0f, limits.maxPointSize);
        float hi = std::clamp(AsFloat(st.rs[RsPointSizeMax]), lo, limits.maxPointSize);
        glUniform1f(p.u.pointSize, AsFloat(st.rs[RsPointSize]));
        glUniform2f(p.u.pointRange, lo, hi);
        if (p.u.pointScale >= 0)
            glUniform4f(p.u.pointScale, AsFloat(st.rs[RsPointScaleA]), AsFloat(st.rs[RsPointScaleB]),
                        AsFloat(st.rs[RsPointScaleC]), float(st.viewport.height));
        p.pointVersion = pointVersion;
    }
}

// The vertex half of the key: which inputs the layout has and what the transform, lighting,
// fog, blending, clipping and point states ask of them (fog adds its pixel bits too).
static uint32_t VertexKey(const uint32_t* rs, const Layout* layout, bool perspective, bool points,
                          uint32_t blendMatrices, ShaderKey* key) {
    uint32_t v = 0;
    const uint32_t mask = layout->locationMask;
    const bool pre = layout->pretransformed;
    const bool diffuseIn = mask & (1u << LocColor0), specularIn = mask & (1u << LocColor1);
    if (pre) v |= VsPretransformed;
    if (mask & (1u << LocPSize)) v |= VsPointSize;
    if (points) v |= VsPointList;
    if (points || rs[RsFillMode] == FillPoint) v |= VsPointsDrawn;
    if (!pre) {
        for (const LayoutAttrib& a : layout->attribs)
            if (a.location == LocPosition && a.size == 4) v |= VsPositionW;
        if (rs[RsLighting]) {
            v |= VsLighting;
            if (mask & (1u << LocNormal)) v |= VsNormal;
            if (rs[RsSpecularEnable]) v |= VsSpecularOn;
            // Vertex colours stand in for material colours only when the vertex has them.
            auto source = [&](uint32_t state) -> uint32_t {
                if (!rs[RsColorVertex]) return 0;
                if (rs[state] == McsColor1 && diffuseIn) return 1;
                if (rs[state] == McsColor2 && specularIn) return 2;
                return 0;
            };
            v |= source(RsDiffuseMaterialSource) << VsDiffuseSrcShift;
            v |= source(RsSpecularMaterialSource) << VsSpecularSrcShift;
            v |= source(RsAmbientMaterialSource) << VsAmbientSrcShift;
            v |= source(RsEmissiveMaterialSource) << VsEmissiveSrcShift;
        }
        uint32_t vb = rs[RsVertexBlend];
        uint32_t matrices = (vb >= Vbf1Weights && vb <= Vbf3Weights) ? vb + 1 : vb == Vbf0Weights ? 1 : 0;
        bool indexed =
            rs[RsIndexedVertexBlendEnable] && (mask & (1u << LocBlendIndices)) && blendMatrices > 0;
        if (matrices == 1 && !indexed) matrices = 0;  // one matrix of weight one is the world matrix
        if (matrices) {
            v |= matrices << VsBlendShift;
            if (indexed) {
                v |= VsIndexedBlend;
                for (const LayoutAttrib& a : layout->attribs)
                    if (a.location == LocBlendIndices && a.size == GL_BGRA) v |= VsBlendIndicesColor;
            }
        }
        if (rs[RsClipping]) key->clip = rs[RsClipPlaneEnable] & ((1u << MaxClipPlanes) - 1);
        if (rs[RsPointScaleEnable]) v |= VsPointScale;
    }
    // Fog: the table (per-pixel) mode wins; then the vertex mode; else the specular alpha.
    if (rs[RsFogEnable]) {
        uint32_t table = rs[RsFogTableMode], vertexMode = rs[RsFogVertexMode];
        if (table >= FogExp && table <= FogLinear) {
            key->pixel |= PsFog | table << PsTableFogShift;
            if (!pre && perspective)
                v |= VsFogEye;
            else
                key->pixel |= PsFogFragZ;
        } else if (!pre && vertexMode >= FogExp && vertexMode <= FogLinear) {
            v |= vertexMode << VsFogModeShift;
            if (rs[RsRangeFogEnable]) v |= VsRangeFog;
            key->pixel |= PsFog;
        } else if (specularIn) {
            v |= VsFogSpecular;
            key->pixel |= PsFog;
        }
    }
    return v;
}

// The coordinate fields of a stage: its set, generation and texture transform.
void StageCoordinates(const uint32_t* t, const Layout* layout, StageKey* s) {
    const bool pre = layout && layout->pretransformed;
    s->texCoord = std::min<uint32_t>(t[TssTexCoordIndex] & 0xFFFF, 7);
    // Generated coordinates and texture transforms belong to the transform path. Pre-transformed
    // coordinates are still projected: the count is not looked at, the coordinates the vertex
    // gives decide (three divided by z, four by w, fewer not at all). A set the layout does not
    // hold reads 0 in every component.
    if (pre) {
        const LayoutAttrib* set = nullptr;
        for (const LayoutAttrib& a : layout->attribs)
            if (a.location == LocTexCoord0 + int(s->texCoord)) set = &a;
        if (!set) {
            s->coordAbsent = 1;
            return;
        }
        if (!(t[TssTextureTransformFlags] & TtffProjected)) return;
        const GLint given = set->size == GL_BGRA ? 4 : set->size;
        if (given >= 3) {
            s->ttCount = uint32_t(given);
            s->ttProjected = 1;
        }
        return;
    }
    uint32_t gen = t[TssTexCoordIndex] >> 16;
    if (gen <= TexGenSphereMap) s->texGen = gen;
    // The components the coordinates come with: the vertex's set (a missing one reads (0, 0, 0, 1)),
    // or the generated vector (a sphere map's two, the others' three).
    uint32_t given = 4;
    s->inDims = 3;
    if (s->texGen == TexGenNone) {
        if (layout)
            for (const LayoutAttrib& a : layout->attribs)
                if (a.location == LocTexCoord0 + int(s->texCoord)) s->inDims = uint32_t(a.size - 1) & 3;
        given = s->inDims + 1;
    } else {
        given = s->texGen == TexGenSphereMap ? 2 : 3;
    }
    const uint32_t flags = t[TssTextureTransformFlags];
    const bool projected = (flags & TtffProjected) != 0;
    uint32_t count = flags & 0xFF;
    // PROJECTED without a count of 1 to 4 counts the components given: the coordinates are
    // divided by the last of them.
    if ((count < TtffCount1 || count > TtffCount4) && projected) count = given;
    if (count < TtffCount1 || count > TtffCount4) {
        s->inDims = 0;
        return;
    }
    s->ttCount = count;
    // A single coordinate has nothing to divide: COUNT1 | PROJECTED divides nothing and reads its
    // coordinate alone (see VertexShaderSource).
    s->ttProjected = projected ? 1 : 0;
}

static bool MaterialSpecularBlack(const Material& m) {
    return m.specular.r == 0.0f && m.specular.g == 0.0f && m.specular.b == 0.0f;
}

ShaderKey DeviceImpl::ComputeKey() {
    ShaderKey key{};
    const Layout* layout = CurrentLayout();
    const bool pre = layout && layout->pretransformed;
    if (layout)
        key.vertex = VertexKey(st.rs, layout, projPerspective, drawingPoints, limits.blendMatrices, &key);
    if (st.rs[RsShadeMode] == ShadeFlat) {
        key.vertex |= VsFlat;
        key.pixel |= PsFlat;
    }
    if (st.rs[RsAlphaTestEnable] && st.rs[RsAlphaFunc] != CmpAlways && st.rs[RsAlphaFunc] >= CmpNever &&
        st.rs[RsAlphaFunc] <= CmpAlways)
        key.pixel |= st.rs[RsAlphaFunc] << PsAlphaFuncShift;
    if (st.rs[RsSpecularEnable]) key.pixel |= PsSpecular;
    // Highlights of a black material colour add nothing: lit drawing leaves their computation
    // out, and the colour it passes on as specular is the black one with the material's alpha,
    // as with specular off.
    keySpecularBlack = MaterialSpecularBlack(st.material);
    if ((key.vertex & VsSpecularOn) && !pre && keySpecularBlack &&
        ((key.vertex >> VsSpecularSrcShift) & 3) == 0) {
        key.vertex &= ~uint32_t(VsSpecularOn);
        key.pixel &= ~uint32_t(PsSpecular);
    }
    if (st.rs[RsPointSpriteEnable] && drawingPoints) key.pixel |= PsPointSprite;
    if ((key.vertex & VsLighting) && !pre) {
        int n = 0;
        for (const auto& [index, slot] : st.lights) {
            if (!slot.enabled) continue;
            if (n == MaxActiveLights) break;
            key.lights |= (uint32_t(slot.light.type) & 3) << (n * 2);
            ++n;
        }
    }
    for (uint32_t i = 0; i < MaxTextureStages; ++i) {
        const uint32_t* t = st.tss[i];
        if (t[TssColorOp] == TopDisable || t[TssColorOp] < TopDisable || t[TssColorOp] > TopLerp) break;
        StageKey s{};
        s.colorOp = t[TssColorOp];
        s.colorArg1 = t[TssColorArg1] & 0x3F;
        s.colorArg2 = t[TssColorArg2] & 0x3F;
        s.colorArg0 = t[TssColorArg0] & 0x3F;
        s.alphaOp = (t[TssAlphaOp] >= TopDisable && t[TssAlphaOp] <= TopLerp) ? t[TssAlphaOp] : TopDisable;
        s.alphaArg1 = t[TssAlphaArg1] & 0x3F;
        s.alphaArg2 = t[TssAlphaArg2] & 0x3F;
        s.alphaArg0 = t[TssAlphaArg0] & 0x3F;
        s.resultTemp = (t[TssResultArg] & TaSelectMask) == TaTemp ? 1 : 0;
        s.texKind = (texKinds >> (i * 2)) & 3;
        StageCoordinates(t, layout, &s);
        // A stage without a texture whose operation reads TEXTURE passes CURRENT on instead, its
        // colour and its alpha each: untextured drawing under the default states takes the
        // diffuse colour and alpha.
        if (!s.texKind) {
            auto untextured = [](uint32_t& op, uint32_t& a0, uint32_t& a1, uint32_t& a2) {
                auto texture = [](uint32_t a) { return (a & TaSelectMask) == TaTexture; };
                if (op == TopDisable) return;
                bool reads = (texture(a1) && op != TopSelectArg2) || (texture(a2) && op != TopSelectArg1) ||
                             (texture(a0) && (op == TopMultiplyAdd || op == TopLerp));
                if (!reads) return;
                op = TopSelectArg1;
                a1 = TaCurrent;
                a0 = a2 = 0;
            };
            untextured(s.colorOp, s.colorArg0, s.colorArg1, s.colorArg2);
            untextured(s.alphaOp, s.alphaArg0, s.alphaArg1, s.alphaArg2);
        }
        // Arguments an operation does not read do not make a new program.
        auto trim = [](uint32_t op, uint32_t& a0, uint32_t& a1, uint32_t& a2) {
            if (op != TopMultiplyAdd && op != TopLerp) a0 = 0;
            if (op == TopSelectArg1 || op == TopDisable) a2 = 0;
            if (op == TopSelectArg2 || op == TopDisable) a1 = 0;
        };
        trim(s.colorOp, s.colorArg0, s.colorArg1, s.colorArg2);
        trim(s.alphaOp, s.alphaArg0, s.alphaArg1, s.alphaArg2);
        key.stage[i] = PackStage(s);
    }
    // Normalising and the local viewer only where normals and the eye direction are used.
    if (layout && !pre) {
        bool normals = key.vertex & VsLighting, viewer = normals && (key.vertex & VsSpecularOn);
        for (uint64_t packed : key.stage) {
            uint32_t gen = UnpackStage(packed).texGen;
            if (gen == TexGenNormal || gen == TexGenReflection || gen == TexGenSphereMap) normals = true;
            if (gen == TexGenReflection || gen == TexGenSphereMap) viewer = true;
        }
        if (normals && st.rs[RsNormalizeNormals]) key.vertex |= VsNormalize;
        if (viewer && st.rs[RsLocalViewer]) key.vertex |= VsLocalViewer;
    }
    return key;
}

void DeviceImpl::ApplyProgram() {
    if (st.vertexShader || st.pixelShader) {
        ApplyShaderProgram();
        return;
    }
    // A material turning black or coloured in its specular changes the lit programs.
    if (MaterialSpecularBlack(st.material) != keySpecularBlack) dirty |= DirtyKey;
    if ((dirty & DirtyKey) || !program || shaderProgram) {
        shaderProgram = nullptr;
        ShaderKey key = ComputeKey();
        auto it = programs.find(key);
        if (it == programs.end()) {
            Program p;
            p.clipMask = key.clip;
            p.lit = (key.vertex & VsLighting) && !(key.vertex & VsPretransformed);
            p.fog = (key.pixel & PsFog) != 0;
            uint32_t blend = (key.vertex >> VsBlendShift) & 7;
            if (blend) p.worldCount = (key.vertex & VsIndexedBlend) ? limits.blendMatrices : 4;
            p.name = BuildProgram(key, p.worldCount, &p.u);
            gl.program = 0;  // building bound the new program to set its samplers
            glUseProgram(0);
            it = programs.emplace(key, p).first;
        }
        program = &it->second;
    }
    if (gl.program != program->name) {
        glUseProgram(program->name);
        gl.program = program->name;
    }
    if (program->name) UploadUniforms(*program);
    SetClipMask(program->clipMask);
}

bool DeviceImpl::PrepareDraw(GLenum mode) {
    // A depth offset on a depth format whose polygon-offset unit is not known yet has it measured
    // first, by a pass of its own, before this draw sends any state.
    if ((dirty & DirtyRaster) && depthStencil && AsFloat(st.rs[RsDepthBias]) != 0.0f)
        PolygonOffsetUnit(ToImpl(depthStencil.get())->format);
    bool points = mode == GL_POINTS;
    if (points != drawingPoints) {
        drawingPoints = points;
        dirty |= DirtyKey;  // point sprites and points of size 0 depend on it
    }
    if (dirty & (DirtyTargets | DirtyDepth | DirtyStencil)) ApplyTargets(DrawsUseDepth());
    BindDrawFbo(drawFbo);
    // Pre-transformed vertices are not clipped in z while nothing tests depth (the depth test off
    // or no depth buffer): their depth is clamped instead.
    const Layout* layout = CurrentLayout();
    SetDepthClamp(layout && layout->pretransformed && !st.vertexShader &&
                  (st.rs[RsZEnable] == ZbFalse || !depthStencil));
    if (dirty & DirtyViewport) ApplyViewport();
    if (dirty & DirtyBlend) ApplyBlend();
    if (dirty & (DirtyDepth | DirtyStencil)) ApplyDepthStencil();
    if (dirty & DirtyRaster) ApplyRaster();
    if (dirty & DirtyScissor) ApplyScissor();
    if (dirtyTextures | dirtySamplers) ApplyTextures();
    for (uint32_t i = 0, kinds = texKinds; kinds; ++i, kinds >>= 2) {
        if (!(kinds & 3)) continue;
        TextureCore* c = CoreOf(st.tex[i].get());
        if (c->mipsDirty) c->GenerateMips();
    }
    ApplyProgram();
    dirty = 0;
    return program->name != 0;  // a program that did not build draws nothing
}

void DeviceImpl::AfterDraw() {
    ++drawSerial;
    SurfaceImpl* rt = ToImpl(renderTarget.get());
    rt->cpuValid = false;
    if (rt->owner) rt->owner->LevelWritten(rt->level);
    if (depthStencil) ToImpl(depthStencil.get())->cpuValid = false;
    KORVO_GL_CHECK();
}

// ============================================================================================
// Vertex input
// ============================================================================================

static void DefaultAttribValue(int loc) {
    if (loc == LocColor0)
        glVertexAttrib4f(GLuint(loc), 1, 1, 1, 1);
    else if (loc >= LocTexCoord0)
        glVertexAttrib4f(GLuint(loc), 0, 0, 0, 1);
    else
        glVertexAttrib4f(GLuint(loc), 0, 0, 0, 0);
}

void DeviceImpl::SetAttrib(int loc, const AttribBinding& b) {
    AttribBinding& c = gl.attribs[loc];
    if (c.divisor != b.divisor) {
        glVertexAttribDivisor(GLuint(loc), b.divisor);
        c.divisor = b.divisor;
    }
    if (c.buffer == b.buffer && c.offset == b.offset && c.stride == b.stride && c.size == b.size &&
        c.type == b.type && c.normalized == b.normalized)
        return;
    BindArrayBuffer(b.buffer);
    glVertexAttribPointer(GLuint(loc), b.size, b.type, b.normalized, b.stride,
                          reinterpret_cast<const void*>(b.offset));
    c = b;
}

void DeviceImpl::SetAttribMask(uint32_t mask) {
    uint32_t diff = mask ^ gl.enabledAttribs;
    if (!diff) return;
    for (int loc = 0; loc < LocCount; ++loc) {
        if (!(diff & (1u << loc))) continue;
        if (mask & (1u << loc)) {
            glEnableVertexAttribArray(GLuint(loc));
        } else {
            glDisableVertexAttribArray(GLuint(loc));
            DefaultAttribValue(loc);  // the current value is undefined after drawing from an array
        }
    }
    gl.enabledAttribs = mask;
}

void DeviceImpl::ApplyAttribs(const Layout* layout, bool user, GLuint ring, uint32_t stride) {
    layout = InputLayout(layout);
    if (user && boundLayout == layout && boundLayoutUser && boundLayoutStride == stride) return;
    uint32_t mask = 0;
    for (const LayoutAttrib& a : layout->attribs) {
        AttribBinding b;
        if (user) {
            if (a.stream != 0) continue;  // drawing from memory feeds stream 0 only
            b = AttribBinding{ring, a.offset, GLsizei(stride), a.size, a.type, a.normalized};
        } else {
            const StreamSlot& s = st.streams[a.stream];
            BufferCore* buf = CoreOf(s.buffer.get());
            if (!buf) continue;
            buf->lastDraw = drawSerial;
            // Instance data advances once every `count` instances (a count of 0 as 1).
            GLuint divisor =
                (s.freq & StreamSourceInstanceData) ? std::max<GLuint>(1, s.freq & StreamSourceCountMask) : 0;
            b = AttribBinding{
                buf->glName, uintptr_t(s.offset) + a.offset, GLsizei(s.stride), a.size, a.type, a.normalized,
                divisor};
        }
        SetAttrib(a.location, b);
        mask |= 1u << a.location;
    }
    SetAttribMask(mask);
    boundLayout = user ? layout : nullptr;
    boundLayoutUser = user;
    boundLayoutStride = stride;
}

// ============================================================================================
// Draws
// ============================================================================================

// NOTE: llvmpipe rasterises what it was sent only when the GL is flushed. Merged draws of many
// sprites go in parts of this size, each flushed (FlushAfterVertices), so that its threads draw
// one part while the next is gathered, transformed and binned: about a fifth off a frame of 20000
// small sprites.
constexpr uint32_t MaxMergedVertices = 16384;
constexpr uint32_t FlushAfterVertices = 8192;

// NOTE: llvmpipe draws the two triangles of a screen-aligned quad as one rectangle (no seam
// drawn twice, and its fast path where the shader allows) only when they come in a run of
// indices whose length is a multiple of six, and it cuts longer indexed draws into runs of 1023
// (Mesa 22: a merged draw of 170 quads is drawn as rectangles, one of 171 quads is not). A merged
// draw therefore goes as draws of at most this many indices, all in one GL call: less than half
// the rasteriser's work for 16 x 16 sprites. A multiple of six, it cuts no triangle, line or quad.
constexpr uint32_t IndicesPerGlDraw = 1020;

void DeviceImpl::Flush() {
    if (!batch.active) return;
    batch.active = false;
    Activate();
    if (!PrepareDraw(batch.mode)) {
        batch.vertices.clear();
        batch.indices.clear();
        batch.vertexCount = batch.draws = 0;
        return;
    }
    uint32_t stride = batch.stride;
    BindArrayBuffer(vertexRing.name);
    uint32_t off = vertexRing.Write(batch.vertices.data(), uint32_t(batch.vertices.size()), stride);
    ApplyAttribs(batch.layout, true, vertexRing.name, stride);
    if (batch.draws == 1 && batch.firstArrays) {
        // A lone draw goes as it came, without an index list.
        glDrawArrays(batch.firstMode, GLint(off / stride), GLsizei(batch.vertexCount));
    } else {
        BindElementBuffer(indexRing.name);
        uint32_t count = uint32_t(batch.indices.size());
        uint32_t ioff = indexRing.Write(batch.indices.data(), count * 2, 2);
        if (count <= IndicesPerGlDraw) {
            glDrawElementsBaseVertex(batch.mode, GLsizei(count), GL_UNSIGNED_SHORT,
                                     reinterpret_cast<const void*>(uintptr_t(ioff)), GLint(off / stride));
        } else {
            batch.glCounts.clear();
            batch.glOffsets.clear();
            batch.glBases.clear();
            for (uint32_t i = 0; i < count; i += IndicesPerGlDraw) {
                batch.glCounts.push_back(GLsizei(std::min(IndicesPerGlDraw, count - i)));
                batch.glOffsets.push_back(reinterpret_cast<const void*>(uintptr_t(ioff) + uintptr_t(i) * 2));
                batch.glBases.push_back(GLint(off / stride));
            }
            glMultiDrawElementsBaseVertex(batch.mode, batch.glCounts.data(), GL_UNSIGNED_SHORT,
                                          batch.glOffsets.data(), GLsizei(batch.glCounts.size()),
                                          batch.glBases.data());
        }
    }
    AfterDraw();
    if (batch.vertexCount >= FlushAfterVertices) glFlush();
    batch.vertices.clear();
    batch.indices.clear();
    batch.vertexCount = 0;
    batch.draws = 0;
}

// Triangle-list indices of one primitive run, keeping each triangle's winding and first vertex
// (the one flat shading takes).
template <class Index>
static void AppendIndices(std::vector<uint16_t>& out, PrimitiveType type, uint32_t prims, uint32_t base,
                          const Index* idx) {
    auto at = [&](uint32_t i) { return uint16_t(base + (idx ? uint32_t(idx[i]) : i)); };
    switch (type) {
        case PtTriangleStrip:
            for (uint32_t k = 0; k < prims; ++k) {
                if (k & 1)
                    out.insert(out.end(), {at(k), at(k + 2), at(k + 1)});
                else
                    out.insert(out.end(), {at(k), at(k + 1), at(k + 2)});
            }
            break;
        case PtTriangleFan:
            for (uint32_t k = 0; k < prims; ++k) out.insert(out.end(), {at(k + 1), at(k + 2), at(0)});
            break;
        default: {
            uint32_t n = VertexCount(type, prims);
            for (uint32_t i = 0; i < n; ++i) out.push_back(at(i));
        }
    }
}

static bool Mergeable(PrimitiveType t) {
    return t == PtTriangleList || t == PtTriangleStrip || t == PtTriangleFan || t == PtPointList ||
           t == PtLineList;
}

static GLenum MergedMode(PrimitiveType t) {
    return t == PtPointList ? GL_POINTS : t == PtLineList ? GL_LINES : GL_TRIANGLES;
}

constexpr size_t MaxMergedBytes = 2u << 20;

Result DeviceImpl::DrawUserDirect(GLenum mode, uint32_t vertexCount, const void* vertexData, uint32_t stride,
                                  const void* indexData, uint32_t indexCount, Format indexFormat,
                                  uint32_t vertexSpan) {
    const Layout* layout = CurrentLayout();
    if (!PrepareDraw(mode)) return ErrDriverInternalError;
    BindArrayBuffer(vertexRing.name);
    uint32_t off = vertexRing.Write(vertexData, vertexSpan * stride, stride);
    ApplyAttribs(layout, true, vertexRing.name, stride);
    if (indexData) {
        uint32_t isz = indexFormat == FmtIndex32 ? 4 : 2;
        BindElementBuffer(indexRing.name);
        uint32_t ioff = indexRing.Write(indexData, indexCount * isz, isz);
        glDrawElementsBaseVertex(mode, GLsizei(indexCount), isz == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(uintptr_t(ioff)), GLint(off / stride));
    } else {
        glDrawArrays(mode, GLint(off / stride), GLsizei(vertexCount));
    }
    AfterDraw();
    return Ok;
}

Result DeviceImpl::DrawPrimitiveUP(PrimitiveType type, uint32_t prims, const void* data, uint32_t stride) {
    GLenum mode = GlPrimitive(type);
    if (!data || prims == 0 || stride == 0 || !ValidPrimitive(type)) return ErrInvalidCall;
    // What is drawn from memory goes through one buffer, which keeps below the ceiling.
    if (VertexCount64(type, prims) > MaxBufferBytes / stride) return ErrInvalidCall;
    const Layout* layout = CurrentLayout();
    if (!layout) return ErrInvalidCall;
    uint32_t n = VertexCount(type, prims);
    Activate();
    // Drawing from memory leaves stream 0 unset, as the fixed pipeline does.
    SetStreamInternal(0, nullptr, 0, 0);
    if (layout->pretransformed && Mergeable(type) && n <= 4096) {
        GLenum m = MergedMode(type);
        if (batch.active &&
            (batch.mode != m || batch.stride != stride || batch.layout != layout ||
             batch.vertexCount + n > MaxMergedVertices || batch.vertices.size() > MaxMergedBytes))
            Flush();
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        batch.vertices.insert(batch.vertices.end(), bytes, bytes + size_t(n) * stride);
        AppendIndices<uint16_t>(batch.indices, type, prims, batch.vertexCount, nullptr);
        if (batch.draws++ == 0) {
            batch.firstMode = mode;
            batch.firstArrays = true;
        }
        batch.vertexCount += n;
        batch.mode = m;
        batch.stride = stride;
        batch.layout = layout;
        batch.active = true;
        return Ok;
    }
    Flush();
    return DrawUserDirect(mode, n, data, stride, nullptr, 0, FmtUnknown, n);
}

Result DeviceImpl::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                          uint32_t prims, const void* indexData, Format indexFormat,
                                          const void* vertexData, uint32_t stride) {
    GLenum mode = GlPrimitive(type);
    if (!vertexData || !indexData || prims == 0 || stride == 0 || !ValidPrimitive(type) || numVertices == 0 ||
        (indexFormat != FmtIndex16 && indexFormat != FmtIndex32))
        return ErrInvalidCall;
    if (uint64_t(minIndex) + numVertices > MaxBufferBytes / stride ||
        VertexCount64(type, prims) > MaxBufferBytes / (indexFormat == FmtIndex32 ? 4 : 2))
        return ErrInvalidCall;
    const Layout* layout = CurrentLayout();
    if (!layout) return ErrInvalidCall;
    uint32_t n = VertexCount(type, prims);
    uint32_t span = minIndex + numVertices;
    Activate();
    SetStreamInternal(0, nullptr, 0, 0);
    st.indices.Reset(nullptr);
    if (layout->pretransformed && Mergeable(type) && span <= 4096) {
        GLenum m = MergedMode(type);
        if (batch.active &&
            (batch.mode != m || batch.stride != stride || batch.layout != layout ||
             batch.vertexCount + span > MaxMergedVertices || batch.vertices.size() > MaxMergedBytes))
            Flush();
        // Indices outside the declared range are not drawn from stray memory.
        if (indexFormat == FmtIndex16) {
            const uint16_t* idx = static_cast<const uint16_t*>(indexData);
            for (uint32_t i = 0; i < n; ++i)
                if (idx[i] >= span) return ErrInvalidCall;
        } else {
            const uint32_t* idx = static_cast<const uint32_t*>(indexData);
            for (uint32_t i = 0; i < n; ++i)
                if (idx[i] >= span) return ErrInvalidCall;
        }
        const uint8_t* bytes = static_cast<const uint8_t*>(vertexData);
        batch.vertices.insert(batch.vertices.end(), bytes, bytes + size_t(span) * stride);
        if (indexFormat == FmtIndex16)
            AppendIndices(batch.indices, type, prims, batch.vertexCount,
                          static_cast<const uint16_t*>(indexData));
        else
            AppendIndices(batch.indices, type, prims, batch.vertexCount,
                          static_cast<const uint32_t*>(indexData));
        if (batch.draws++ == 0) batch.firstArrays = false;
        batch.vertexCount += span;
        batch.mode = m;
        batch.stride = stride;
        batch.layout = layout;
        batch.active = true;
        return Ok;
    }
    Flush();
    return DrawUserDirect(mode, n, vertexData, stride, indexData, n, indexFormat, span);
}

Result DeviceImpl::DrawPrimitive(PrimitiveType type, uint32_t start, uint32_t prims) {
    GLenum mode = GlPrimitive(type);
    const Layout* layout = CurrentLayout();
    if (!ValidPrimitive(type) || prims == 0 || !layout || !DrawFits(type, prims)) return ErrInvalidCall;
    for (const LayoutAttrib& a : layout->attribs)
        if (!st.streams[a.stream].buffer) return ErrInvalidCall;
    if (!StreamsHold(st.streams, layout, uint64_t(start) + VertexCount(type, prims))) return ErrInvalidCall;
    Activate();
    Flush();
    if (!PrepareDraw(mode)) return ErrDriverInternalError;
    ApplyAttribs(layout, false, 0, 0);
    glDrawArrays(mode, GLint(start), GLsizei(VertexCount(type, prims)));
    AfterDraw();
    return Ok;
}

Result DeviceImpl::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t, uint32_t,
                                        uint32_t startIndex, uint32_t prims) {
    GLenum mode = GlPrimitive(type);
    const Layout* layout = CurrentLayout();
    if (!ValidPrimitive(type) || prims == 0 || !layout || !st.indices || !DrawFits(type, prims))
        return ErrInvalidCall;
    for (const LayoutAttrib& a : layout->attribs)
        if (!st.streams[a.stream].buffer) return ErrInvalidCall;
    BufferCore* ib = CoreOf(st.indices.get());
    uint32_t isz = IndexFormatOf(st.indices.get()) == FmtIndex32 ? 4 : 2;
    uint32_t count = VertexCount(type, prims);
    if ((uint64_t(startIndex) + count) * isz > ib->length) return ErrInvalidCall;
    Activate();
    Flush();
    if (!PrepareDraw(mode)) return ErrDriverInternalError;
    ApplyAttribs(layout, false, 0, 0);
    BindElementBuffer(ib->glName);
    ib->lastDraw = drawSerial;
    // Stream 0's frequency with StreamSourceIndexedData is the number of instances (0 as 1).
    const uint32_t freq0 = st.streams[0].freq;
    const GLsizei instances =
        (freq0 & StreamSourceIndexedData) ? GLsizei(std::max(1u, freq0 & StreamSourceCountMask)) : 1;
    const GLenum indexType = isz == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    const void* at = reinterpret_cast<const void*>(uintptr_t(startIndex) * isz);
    if (instances > 1)
        glDrawElementsInstancedBaseVertex(mode, GLsizei(count), indexType, at, instances, baseVertex);
    else
        glDrawElementsBaseVertex(mode, GLsizei(count), indexType, at, baseVertex);
    AfterDraw();
    return Ok;
}

}  // namespace korvo::gfx::detail
