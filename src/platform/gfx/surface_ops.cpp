// Clears and surface copies: Clear (limited to the viewport), ColorFill, StretchRect,
// GetRenderTargetData, UpdateSurface, UpdateTexture, and writing a lockable depth surface back.
#include <algorithm>

#include "platform/gfx/device_impl.h"

namespace korvo::gfx::detail {

// Clears, fills and copies surfaces, on the GPU through framebuffers where it can and through CPU
// memory where the source lives there. The public calls check their arguments first, then flush,
// then do the work, so a refused call leaves the targets untouched. Fills, copies and depth writes
// share two scratch framebuffers, to which Attach connects a surface for the length of one
// operation. Two records have to stay true afterwards: whether a surface's CPU bytes still match
// the GPU, and which cached GL state was changed and must be set again before the next draw.
static bool Intersect(const Rect& a, const Rect& b, Rect* out) {
    // Built in a local because Clear passes the same rectangle as input and as output.
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    *out = r;
    // Rectangles that only touch do not intersect: 0 to 10 and 10 to 20 give left 10 and right 10.
    // The output is written even then, so callers must go by the result.
    return r.left < r.right && r.top < r.bottom;
}

// Also refuses empty and inverted rectangles, so code after this check can count on a width and
// height of at least 1. Right and bottom are exclusive: on a 64 wide surface a right edge of 64
// passes and 65 fails.
static bool Inside(const Rect& r, uint32_t w, uint32_t h) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= int32_t(w) &&
           r.bottom <= int32_t(h);
}

// Splits a colour with alpha in the top byte into red, green, blue, alpha order. 0x80FF0000
// becomes 1, 0, 0 and 128/255, about 0.502.
static void ColorFloats(uint32_t c, float* out) {
    out[0] = float((c >> 16) & 0xFF) / 255.0f;
    out[1] = float((c >> 8) & 0xFF) / 255.0f;
    out[2] = float(c & 0xFF) / 255.0f;
    out[3] = float(c >> 24) / 255.0f;
}

// Attaches a surface to the framebuffer bound at `target` (colour or depth), detaching the rest.
static void Attach(GLenum target, SurfaceImpl* s) {
    // Done before the attachments are touched, so that a fill still owed to the texture happens
    // ahead of the new use.
    if (s && s->owner) s->owner->FillPending();
    // Old attachments have to go even when a new one follows: a leftover of another kind or size
    // could make the framebuffer incomplete or limit the area drawn. The combined depth-stencil
    // point clears both of its parts.
    glFramebufferTexture2D(target, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    if (!s) return;
    if (s->IsDepth())
        glFramebufferTexture2D(target,
                               HasStencil(s->format) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                               GL_TEXTURE_2D, s->GlName(), 0);
    else
        glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, s->GlTarget(), s->GlName(), GLint(s->level));
}

// Leaves the surface attached for the caller to read from and then detach.
bool DeviceImpl::AttachForRead(SurfaceImpl* s) {
    Activate();
    BindReadFbo(scratchReadFbo);
    Attach(GL_READ_FRAMEBUFFER, s);
    // Without a colour attachment the read buffer must be GL_NONE, or desktop GL reports the
    // framebuffer as incomplete.
    glReadBuffer(s->IsDepth() ? GL_NONE : GL_COLOR_ATTACHMENT0);
    return glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// To be called after GPU work has changed a surface: the CPU bytes no longer count as current, and
// an owning texture learns which level changed.
void DeviceImpl::SurfaceWrittenOnGpu(SurfaceImpl* s) {
    s->cpuValid = false;
    if (s->owner) s->owner->LevelWritten(s->level);
}

Result DeviceImpl::Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                         uint32_t stencil) {
    // These checks come before the early exits, so a depth or stencil clear without a fitting
    // surface fails even if it would have cleared nothing.
    SurfaceImpl* ds = ToImpl(depthStencil.get());
    if ((flags & ClearZBuffer) && !ds) return ErrInvalidCall;
    if ((flags & ClearStencil) && (!ds || !HasStencil(ds->format))) return ErrInvalidCall;
    if (!(flags & (ClearTarget | ClearZBuffer | ClearStencil))) return Ok;
    // Rectangles without a count clear none of them; a count without rectangles clears the
    // whole viewport.
    if (rects && count == 0) return Ok;
    if (!rects) count = 0;
    Activate();
    Flush();
    // A colour clear leaves the depth attachment as the draws had it: changing the framebuffer
    // would end llvmpipe's scene, and the clear would no longer be done tile by tile with them.
    ApplyTargets((flags & (ClearZBuffer | ClearStencil)) != 0 || gl.depthName != 0);
    BindDrawFbo(drawFbo);
    // A clear writes every channel and bit whatever the write masks say.
    if (flags & ClearTarget) SetColorMask(0xF);
    if (flags & ClearZBuffer) SetDepthMask(true);
    if (flags & ClearStencil) glStencilMask(0xFF);
    // glClearBuffer obeys the scissor box, and that is what keeps each clear inside its rectangle.
    SetScissorEnabled(true);
    // The masks and the scissor were changed behind the state tracking, so the next draw has to
    // set them afresh.
    dirty |= DirtyRaster | DirtyDepth | DirtyStencil | DirtyScissor;
    // The viewport may reach past the target: clears stop at the target's edges.
    const Viewport& v = st.viewport;
    SurfaceImpl* rt = ToImpl(renderTarget.get());
    // The far edges are added in 64 bits so that a huge width cannot wrap round to a small one.
    // With x 100, width 800 and a target 640 wide, the result runs from 100 to 640. The colour
    // target sets the limits for depth-only clears too.
    Rect vp{int32_t(std::min<uint64_t>(v.x, rt->width)), int32_t(std::min<uint64_t>(v.y, rt->height)),
            int32_t(std::min<uint64_t>(uint64_t(v.x) + v.width, rt->width)),
            int32_t(std::min<uint64_t>(uint64_t(v.y) + v.height, rt->height))};
    // With the scissor test on, clears stay inside the scissor rectangle too.
    if (st.rs[RsScissorTestEnable] && !Intersect(vp, st.scissor, &vp)) vp = Rect{0, 0, 0, 0};
    float c[4];
    ColorFloats(color, c);
    // Where the format's alpha is only padding, it is kept at 1 whatever the caller's colour says.
    if (AlphaIsPadding(ToImpl(renderTarget.get())->format)) c[3] = 1.0f;
    // Only the low eight bits count: 0x1FF clears the stencil to 255.
    GLint s = GLint(stencil & 0xFF);
    z = std::clamp(z, 0.0f, 1.0f);
    // Clears one rectangle cut down to the limits in vp and does nothing if the two do not meet.
    // The cached scissor is updated along with the GL one so that they agree.
    auto clearOne = [&](const Rect& want) {
        Rect r;
        if (!Intersect(want, vp, &r)) return;
        glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
        gl.scissorRect = r;
        if (flags & ClearTarget) glClearBufferfv(GL_COLOR, 0, c);
        if (flags & ClearZBuffer) glClearBufferfv(GL_DEPTH, 0, &z);
        if (flags & ClearStencil) glClearBufferiv(GL_STENCIL, 0, &s);
    };
    // A zero count at this point means that no rectangles were given, since the other case has
    // already returned.
    if (count == 0) clearOne(vp);
    for (uint32_t i = 0; i < count; ++i) clearOne(rects[i]);
    if (flags & ClearTarget) SurfaceWrittenOnGpu(ToImpl(renderTarget.get()));
    if (ds && (flags & (ClearZBuffer | ClearStencil))) ds->cpuValid = false;
    KORVO_GL_CHECK();
    return Ok;
}

// Clears a rectangle of one surface to a colour through the scratch framebuffer, writing only
// the channels in `mask`; the device's scissor and raster state are marked for renewal.
void DeviceImpl::ClearSurfaceRect(SurfaceImpl* s, const Rect& r, uint32_t mask, const float color[4]) {
    Activate();
    BindDrawFbo(scratchDrawFbo);
    Attach(GL_DRAW_FRAMEBUFFER, s);
    SetColorMask(mask);
    SetScissorEnabled(true);
    glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    gl.scissorRect = r;
    // Both the colour mask and the scissor apply to this clear. Callers are left to report the
    // write, as FillSurface and CopySurfaceRect do.
    glClearBufferfv(GL_COLOR, 0, color);
    // Deleting a texture detaches it only from framebuffers bound at that time, so one left here
    // could live on in the scratch framebuffer.
    Attach(GL_DRAW_FRAMEBUFFER, nullptr);
    dirty |= DirtyRaster | DirtyScissor;
    KORVO_GL_CHECK();
}

// Takes the rectangle as already checked, which ColorFill does with Inside.
void DeviceImpl::FillSurface(SurfaceImpl* s, const Rect& r, uint32_t color) {
    float c[4];
    ColorFloats(color, c);
    if (AlphaIsPadding(s->format)) c[3] = 1.0f;
    ClearSurfaceRect(s, r, 0xF, c);
    SurfaceWrittenOnGpu(s);
}

// Mask 0x8 lets only alpha through, so the zeros for the colours are not written.
void DeviceImpl::FillPaddingAlpha(SurfaceImpl* s, const Rect& r) {
    const float one[4] = {0, 0, 0, 1};
    ClearSurfaceRect(s, r, 0x8, one);
}

// A rectangle reaching outside the surface is refused, not clipped.
Result DeviceImpl::ColorFill(Surface* surface, const Rect* rect, uint32_t color) {
    SurfaceImpl* s = ToImpl(surface);
    if (!s || !s->OnGpu() || s->IsDepth() || IsCompressed(s->format) || s->locked) return ErrInvalidCall;
    Rect r = rect ? *rect : s->Whole();
    if (!Inside(r, s->width, s->height)) return ErrInvalidCall;
    Flush();
    FillSurface(s, r, color);
    return Ok;
}

// Blits between two scratch framebuffers and returns false, with the destination unwritten, if
// either is incomplete. The caller has checked both rectangles and the formats.
bool DeviceImpl::CopySurfaceRect(SurfaceImpl* src, const Rect& sr, SurfaceImpl* dst, const Rect& dr,
                                 GLenum filter) {
    Activate();
    UtilityPassState();
    GLbitfield bits = GL_COLOR_BUFFER_BIT;
    if (src->IsDepth()) bits = GL_DEPTH_BUFFER_BIT | (HasStencil(src->format) ? GL_STENCIL_BUFFER_BIT : 0);
    // Two levels or cube faces of one texture count as different images, so copying between them
    // needs no detour.
    bool same =
        src->GlName() == dst->GlName() && src->GlTarget() == dst->GlTarget() && src->level == dst->level;
    Rect overlap;
    GLuint temp = 0;
    Rect from = sr;
    // GL leaves a blit undefined when the areas it reads and writes overlap. Copying x 0 to 64
    // onto 32 to 96 in the same rows shares 32 to 64 and so takes this branch.
    if (same && Intersect(sr, dr, &overlap)) {
        // Overlapping rectangles of one surface go through a copy of the source rectangle.
        const GlFormat* gf = GetGlFormat(src->format, S3tc());
        glGenTextures(1, &temp);
        BindForEdit(GL_TEXTURE_2D, temp);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(gf->internal), sr.right - sr.left, sr.bottom - sr.top, 0,
                     gf->format, gf->type, nullptr);
        BindReadFbo(scratchReadFbo);
        Attach(GL_READ_FRAMEBUFFER, src);
        BindDrawFbo(scratchDrawFbo);
        Attach(GL_DRAW_FRAMEBUFFER, nullptr);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, temp, 0);
        // Copies at the original size with its corner moved to 0, 0, which is why the read
        // rectangle is rebased below. Scaling and filtering happen only in the second blit, so
        // they are not applied twice.
        glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, 0, 0, sr.right - sr.left, sr.bottom - sr.top,
                          bits, GL_NEAREST);
        Attach(GL_READ_FRAMEBUFFER, nullptr);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, temp, 0);
        from = Rect{0, 0, sr.right - sr.left, sr.bottom - sr.top};
    } else {
        BindReadFbo(scratchReadFbo);
        Attach(GL_READ_FRAMEBUFFER, src);
    }
    glReadBuffer(src->IsDepth() ? GL_NONE : GL_COLOR_ATTACHMENT0);
    BindDrawFbo(scratchDrawFbo);
    Attach(GL_DRAW_FRAMEBUFFER, dst);
    // A draw buffer that names an empty colour attachment would make a depth-only framebuffer
    // incomplete.
    glDrawBuffer(dst->IsDepth() ? GL_NONE : GL_COLOR_ATTACHMENT0);
    bool ok = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
              glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (ok)
        glBlitFramebuffer(from.left, from.top, from.right, from.bottom, dr.left, dr.top, dr.right, dr.bottom,
                          bits, filter);
    Attach(GL_READ_FRAMEBUFFER, nullptr);
    Attach(GL_DRAW_FRAMEBUFFER, nullptr);
    // Put back because ClearSurfaceRect uses the same framebuffer without choosing a draw buffer
    // itself.
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    if (temp) {
        // Reported before the deletion, since GL may give the same name to a later texture.
        TextureDestroyed(temp);
        glDeleteTextures(1, &temp);
    }
    // The blit also copied real alpha into the padding, so that is set back to 1. If both formats
    // have padding alpha there is nothing to repair.
    if (ok && AlphaIsPadding(dst->format) && !AlphaIsPadding(src->format)) FillPaddingAlpha(dst, dr);
    if (ok) SurfaceWrittenOnGpu(dst);
    KORVO_GL_CHECK();
    return ok;
}

Result DeviceImpl::StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                               TextureFilter filter) {
    SurfaceImpl* src = ToImpl(source);
    SurfaceImpl* dst = ToImpl(dest);
    if (!src || !dst || !src->OnGpu() || !dst->OnGpu() || src->locked || dst->locked) return ErrInvalidCall;
    if (filter != TexfNone && filter != TexfPoint && filter != TexfLinear) return ErrInvalidCall;
    Rect sr = sourceRect ? *sourceRect : src->Whole();
    Rect dr = destRect ? *destRect : dst->Whole();
    if (!Inside(sr, src->width, src->height) || !Inside(dr, dst->width, dst->height)) return ErrInvalidCall;
    if (src->IsDepth() || dst->IsDepth()) {
        // Depth copies are whole, unscaled and between surfaces of one format.
        if (!src->IsDepth() || !dst->IsDepth() || src->format != dst->format || src->width != dst->width ||
            src->height != dst->height || sourceRect || destRect || filter == TexfLinear)
            return ErrInvalidCall;
    } else {
        if (IsCompressed(src->format) || IsCompressed(dst->format)) return ErrInvalidCall;
        // The destination is a render target or a plain surface, not an ordinary texture level.
        if (dst->owner && !(dst->usage & UsageRenderTarget)) return ErrInvalidCall;
    }
    Flush();
    // TexfNone and TexfPoint both mean nearest. Depth copies have already been refused with a
    // linear filter, which GL does not allow for them.
    bool ok = CopySurfaceRect(src, sr, dst, dr, filter == TexfLinear ? GL_LINEAR : GL_NEAREST);
    return ok ? Ok : ErrInvalidCall;
}

// Brings a surface's pixels into a system memory surface of the same size and format, from CPU
// bytes if they are current and otherwise by reading back from the GPU.
Result DeviceImpl::GetRenderTargetData(Surface* renderTarget_, Surface* dest) {
    SurfaceImpl* src = ToImpl(renderTarget_);
    SurfaceImpl* dst = ToImpl(dest);
    if (!src || !dst || !src->OnGpu() || src->IsDepth() || dst->pool != PoolSystemMem || dst->locked ||
        src->width != dst->width || src->height != dst->height || src->format != dst->format)
        return ErrInvalidCall;
    Activate();
    Flush();
    uint8_t* out = dst->CpuData();
    if (src->cpuValid && !src->cpu.empty()) {
        std::memcpy(out, src->cpu.data(), src->cpu.size());
    } else if (src->cpuValid || IsCompressed(src->format)) {
        // Compressed formats cannot be rendered to, so glReadPixels is no way to get them; CpuData
        // supplies the bytes instead.
        std::memcpy(out, src->CpuData(), dst->cpu.size());
    } else {
        if (!AttachForRead(src)) return ErrInvalidCall;
        const GlFormat* gf = GetGlFormat(src->format, S3tc());
        // Zero means that rows follow at the width being read, which matches the destination
        // because the widths are equal.
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glReadPixels(0, 0, GLsizei(src->width), GLsizei(src->height), gf->format, gf->type, out);
        Attach(GL_READ_FRAMEBUFFER, nullptr);
    }
    KORVO_GL_CHECK();
    return Ok;
}

// Copies a rectangle of CPU pixels between two surfaces of one format.
static void CopyRows(SurfaceImpl* src, const Rect& sr, SurfaceImpl* dst, int32_t dx, int32_t dy) {
    // The source's format is used for both sides, so the callers compare formats first.
    Format f = src->format;
    uint32_t sp = RowPitch(f, src->width), dp = RowPitch(f, dst->width);
    uint32_t unit = FormatUnitBytes(f);
    bool blocks = IsCompressed(f);
    // Compressed formats are addressed in blocks of 4 by 4. Left 8 and top 4 then mean block
    // column 2 of block row 1, an offset of sp + 2 * unit; uncompressed, the same corner is at 4 *
    // sp + 8 * unit.
    int32_t div = blocks ? 4 : 1;
    uint32_t rows = RowCount(f, uint32_t(sr.bottom - sr.top));
    uint32_t bytes = RowPitch(f, uint32_t(sr.right - sr.left));
    const uint8_t* s = src->CpuData() + size_t(sr.top / div) * sp + size_t(sr.left / div) * unit;
    uint8_t* d = dst->CpuData() + size_t(dy / div) * dp + size_t(dx / div) * unit;
    for (uint32_t y = 0; y < rows; ++y) std::memcpy(d + size_t(y) * dp, s + size_t(y) * sp, bytes);
}

Result DeviceImpl::UpdateSurface(Surface* source, const Rect* sourceRect, Surface* dest,
                                 const Point* destPoint) {
    SurfaceImpl* src = ToImpl(source);
    SurfaceImpl* dst = ToImpl(dest);
    if (!src || !dst || src->OnGpu() || !dst->OnGpu() || dst->IsDepth() || src->format != dst->format ||
        src->locked || dst->locked)
        return ErrInvalidCall;
    Rect sr = sourceRect ? *sourceRect : src->Whole();
    Point p = destPoint ? *destPoint : Point{0, 0};
    if (!Inside(sr, src->width, src->height)) return ErrInvalidCall;
    // The destination takes its size from the source rectangle, as this copy does not scale.
    Rect dr{p.x, p.y, p.x + (sr.right - sr.left), p.y + (sr.bottom - sr.top)};
    if (!Inside(dr, dst->width, dst->height)) return ErrInvalidCall;
    // A copy can start only on a block boundary: a left edge of 8 is accepted, 6 is not.
    if (IsCompressed(src->format) && (sr.left % 4 || sr.top % 4 || p.x % 4 || p.y % 4)) return ErrInvalidCall;
    Activate();
    Flush();
    CopyRows(src, sr, dst, p.x, p.y);
    dst->Upload(dr);
    // Only a copy over the full surface proves that all its CPU bytes are current; after a partial
    // one the flag stays as it was.
    if (dr.left == 0 && dr.top == 0 && dr.right == int32_t(dst->width) && dr.bottom == int32_t(dst->height))
        dst->cpuValid = true;
    if (dst->owner) dst->owner->LevelWritten(dst->level);
    return Ok;
}

Result DeviceImpl::UpdateTexture(BaseTexture* source, BaseTexture* dest) {
    TextureCore* src = CoreOf(source);
    TextureCore* dst = CoreOf(dest);
    if (!src || !dst || src->OnGpu() || !dst->OnGpu() || src->type != dst->type || src->format != dst->format)
        return ErrInvalidCall;
    // Looks for the source level that matches the destination's top level, so a longer chain can
    // feed a shorter one. From a 256 wide source to a 64 wide destination, first becomes 2.
    uint32_t first = 0;
    while (first < src->levels && src->Level(0, first)->width != dst->width) ++first;
    if (first == src->levels || src->Level(0, first)->height != dst->height) return ErrInvalidCall;
    Activate();
    Flush();
    // Stops at the shorter of the two remaining chains: 9 source levels from level 2 leave 7, so a
    // destination with 7 gets them all.
    uint32_t levels = std::min(dst->levels, src->levels - first);
    for (uint32_t f = 0; f < dst->Faces(); ++f) {
        for (uint32_t l = 0; l < levels; ++l) {
            SurfaceImpl* s = src->Level(f, first + l);
            SurfaceImpl* d = dst->Level(f, l);
            CopyRows(s, s->Whole(), d, 0, 0);
            d->Upload(d->Whole());
            d->cpuValid = true;
        }
    }
    dst->LevelWritten(0);
    return Ok;
}

// Writes a rectangle of CPU depth values into a depth surface by drawing: the values go up as a
// texture, and a shader puts them into gl_FragDepth. The CPU bytes are the source here, so their
// valid flag is left alone.
void DeviceImpl::WriteDepth(SurfaceImpl* s, const Rect& r) {
    // Built on first use and kept. If linking fails nothing is written, and the next call tries
    // again.
    if (!depthWriteProgram) {
        // The corners come from gl_VertexID: 0 to 3 give (0,0), (1,0), (0,1) and (1,1), a strip
        // that needs no vertex data.
        static const char* vs =
            "#version 330 core\nuniform vec4 uRect;\n"
            "void main() {\n    vec2 c = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));\n"
            "    gl_Position = vec4(mix(uRect.xy, uRect.zw, c), 0.0, 1.0);\n}\n";
        // The texture holds just the rectangle, so uOrigin is subtracted to make the pixel at its
        // corner read texel 0, 0.
        static const char* fs =
            "#version 330 core\nuniform sampler2D uDepth;\nuniform ivec2 uOrigin;\n"
            "void main() { gl_FragDepth = texelFetch(uDepth, ivec2(gl_FragCoord.xy) - uOrigin, 0).r; }\n";
        depthWriteProgram = LinkProgram(vs, fs);
        if (!depthWriteProgram) return;
    }
    int w = r.right - r.left, h = r.bottom - r.top;
    if (!utilityTex) glGenTextures(1, &utilityTex);
    BindForEdit(GL_TEXTURE_2D, utilityTex);
    // Rows in CPU memory are as long as the whole surface, not the rectangle, so the upload has to
    // step by the full width.
    SetUnpackRowLength(int(s->width));
    // The 2 is bytes per pixel: this path handles 16-bit depth only, in line with the
    // GL_UNSIGNED_SHORT upload.
    const uint8_t* src = s->CpuData() + size_t(r.top) * RowPitch(s->format, s->width) + size_t(r.left) * 2;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R16, w, h, 0, GL_RED, GL_UNSIGNED_SHORT, src);
    // With a single level, the texture is incomplete under the default mipmap filter unless the
    // maximum level is 0.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    BindTextureUnit(0, GL_TEXTURE_2D, utilityTex);
    BindSamplerUnit(0, 0);
    // Unit 0 was taken over for this pass, so its texture and sampler are marked to be bound again
    // for the next draw.
    dirtyTextures |= 1;
    dirtySamplers |= 1;
    BindDrawFbo(scratchDrawFbo);
    Attach(GL_DRAW_FRAMEBUFFER, s);
    DepthOnlyPass(s->width, s->height, depthWriteProgram);
    float W = float(s->width), H = float(s->height);
    // Turns pixel edges into clip coordinates: on a 256 wide surface, left 64 gives -0.5 and right
    // 256 gives 1. Set after DepthOnlyPass has been given the program, because glUniform writes to
    // the program in use.
    glUniform4f(glGetUniformLocation(depthWriteProgram, "uRect"), float(r.left) / W * 2 - 1,
                float(r.top) / H * 2 - 1, float(r.right) / W * 2 - 1, float(r.bottom) / H * 2 - 1);
    glUniform2i(glGetUniformLocation(depthWriteProgram, "uOrigin"), r.left, r.top);
    glUniform1i(glGetUniformLocation(depthWriteProgram, "uDepth"), 0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Returns the shared framebuffer to colour output for its next user.
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    Attach(GL_DRAW_FRAMEBUFFER, nullptr);
    KORVO_GL_CHECK();
}

}  // namespace korvo::gfx::detail
