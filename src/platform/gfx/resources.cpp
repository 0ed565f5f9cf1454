// Surfaces, textures, cube textures, vertex and index buffers, vertex declarations: their GL
// storage, reference counts and locks. Locked pixels live in a CPU copy; render targets are read
// back for a lock and every unlock sends only the locked rectangle.
#include <algorithm>
#include <memory>

#include "platform/gfx/device_impl.h"

namespace korvo::gfx::detail {

// Each factory on the device checks its arguments, asks the driver about the size, builds the
// object, lets its Create define GL storage, and hands it out or releases it. LockRect gives a
// pointer into a surface's CPU copy, and UnlockRect passes the locked rectangle to Upload, which
// defines a level on its first send and updates it afterwards; gpuFilled and cpuValid track which
// side is current. The surfaces of a texture share its GL name and forward their counts to it.
// Buffers live either in a CPU copy sent at the last unlock or in mapped storage that a discard
// may replace.
DeviceHold::DeviceHold(DeviceImpl* d) : device(d) {
    if (device) device->RetainInternal();
}
DeviceHold::~DeviceHold() {
    if (device) device->ReleaseInternal();
}

// A block of zeros for initial uploads, grown as needed.
static const uint8_t* Zeros(size_t bytes) {
    // The block is shared by the uploads here and may move when a larger request grows it, so a
    // caller passes the pointer straight to GL, which copies the bytes during the call.
    static std::vector<uint8_t> zeros;
    if (zeros.size() < bytes) zeros.assign(bytes, 0);
    return zeros.data();
}

// Counts the halvings of the longer edge down to 1, plus the top level: 5 by 3 gives 5, 2, 1, so
// three levels, and 256 by 64 gives nine.
static uint32_t FullChain(uint32_t w, uint32_t h) {
    uint32_t n = 1;
    for (uint32_t m = std::max(w, h); m > 1; m >>= 1) ++n;
    return n;
}

// Defines the GL image of one level (zeros) on the texture bound for editing.
static void DefineImage(GLenum target, uint32_t level, Format format, uint32_t w, uint32_t h, bool s3tc) {
    const GlFormat* gf = GetGlFormat(format, s3tc);
    if (gf->compressed) {
        uint32_t bytes = SurfaceBytes(format, w, h);
        glCompressedTexImage2D(target, GLint(level), gf->internal, GLsizei(w), GLsizei(h), 0, GLsizei(bytes),
                               Zeros(bytes));
    } else if (IsDepthFormat(format)) {
        // Depth images get no initial bytes, so their contents are undefined until something
        // clears or writes them.
        glTexImage2D(target, GLint(level), GLint(gf->internal), GLsizei(w), GLsizei(h), 0, gf->format,
                     gf->type, nullptr);
    } else {
        // At least four bytes a pixel are supplied, because a compressed format the driver cannot
        // store is held as decoded four-byte pixels. A 16 by 16 level of a two-byte format thus
        // asks for 1024 zeros. The product is taken in size_t so that it cannot wrap in 32 bits.
        glTexImage2D(target, GLint(level), GLint(gf->internal), GLsizei(w), GLsizei(h), 0, gf->format,
                     gf->type, Zeros(size_t(w) * h * std::max(4u, FormatUnitBytes(format))));
    }
    KORVO_GL_CHECK();
}

static void SetTextureParams(GLenum target, Format format, bool s3tc, uint32_t levels) {
    const GlFormat* gf = GetGlFormat(format, s3tc);
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    // GL treats a mipmapped texture as incomplete if a level up to this limit is undefined, so the
    // limit must match the number of levels that get storage.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    if (gf->swizzle) glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, gf->swizzleRgba);
    KORVO_GL_CHECK();
}

// ============================================================================================
// Surfaces
// ============================================================================================

SurfaceImpl::SurfaceImpl(DeviceImpl* d, Format f, Pool p, uint32_t u, uint32_t w, uint32_t h, bool lock)
    : hold(d), device(d), format(f), pool(p), usage(u), width(w), height(h), lockable(lock) {
    // The GPU writes render targets and depth surfaces, so their CPU copy starts out stale and the
    // first lock has to read back. A plain surface starts as zeros on both sides.
    cpuValid = !(usage & (UsageRenderTarget | UsageDepthStencil));
}

// A level of a texture. It takes no hold on the device, since the owning texture has one and
// outlives its levels; format, pool and usage come from the texture, while width and height are
// those of this level.
SurfaceImpl::SurfaceImpl(TextureCore* o, uint32_t fc, uint32_t lv, uint32_t w, uint32_t h)
    : hold(nullptr),
      device(o->device),
      owner(o),
      format(o->format),
      pool(o->pool),
      usage(o->usage),
      width(w),
      height(h),
      face(fc),
      level(lv) {
    cpuValid = !(usage & UsageRenderTarget);
}

// A level never gets a name of its own, so only a free-standing surface deletes one here. The
// device is told before the deletion because GL may give the same number to a later texture.
SurfaceImpl::~SurfaceImpl() {
    if (glName) {
        device->Activate();
        device->TextureDestroyed(glName);
        glDeleteTextures(1, &glName);
    }
}

// A level has no count of its own: a reference to it is a reference to the whole texture, which
// keeps the sibling levels alive too.
uint32_t SurfaceImpl::AddRef() {
    if (owner) return owner->iface->AddRef();
    return ++counts.refs;
}
// Two counts decide the lifetime: refs for outside references and binds for uses by the device.
// The object goes when both are zero, so releasing a surface that is still bound leaves it alive
// until Unbind. The result is saved first, because Destroy deletes this object.
uint32_t SurfaceImpl::Release() {
    if (owner) return owner->iface->Release();
    uint32_t r = --counts.refs;
    if (r == 0 && counts.binds == 0) Destroy();
    return r;
}
void SurfaceImpl::Bind() {
    if (owner) return owner->bindable->Bind();
    ++counts.binds;
}
void SurfaceImpl::Unbind() {
    if (owner) return owner->bindable->Unbind();
    // The decrement stands first in the condition so that it happens whatever refs holds.
    if (--counts.binds == 0 && counts.refs == 0) Destroy();
}
void SurfaceImpl::Destroy() { delete this; }

Result SurfaceImpl::GetDevice(Device** d) { return ShareDevice(device, d); }

Result SurfaceImpl::GetDesc(SurfaceDesc* d) {
    if (!d) return ErrInvalidCall;
    *d = SurfaceDesc{format, RtypeSurface, usage, pool, 0, 0, width, height};
    return Ok;
}

Result SurfaceImpl::GetContainerTexture(Resource** c) {
    if (!c) return ErrInvalidCall;
    // A free-standing surface belongs to no texture, so the caller gets null and an error.
    if (!owner) {
        *c = nullptr;
        return ErrInvalidCall;
    }
    // The returned texture carries a new reference, which the caller must release.
    owner->iface->AddRef();
    *c = owner->iface;
    return Ok;
}

// A surface outside GPU memory needs nothing here, as its CPU copy is made on first use. On the
// GPU the single level is defined at once, unlike the levels of a plain texture, which wait for
// their first upload.
bool SurfaceImpl::Create() {
    if (!OnGpu()) return true;
    device->Activate();
    glGenTextures(1, &glName);
    device->BindForEdit(GL_TEXTURE_2D, glName);
    device->SetUnpackRowLength(0);  // the zeros are packed rows
    DefineImage(GL_TEXTURE_2D, 0, format, width, height, device->S3tc());
    SetTextureParams(GL_TEXTURE_2D, format, device->S3tc(), 1);
    return glName != 0;
}

GLuint SurfaceImpl::GlName() const { return owner ? owner->glName : glName; }
// Image calls on a cube need the target of one face, while binding needs the cube target. GL
// numbers the faces consecutively, so face 2 becomes the positive Y target.
GLenum SurfaceImpl::GlTarget() const {
    if (owner && owner->type == RtypeCubeTexture) return GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
    return GL_TEXTURE_2D;
}

// Allocated once, on first use, as zeros. That start value matters: Upload sends the whole copy
// when it defines a level, including parts nobody wrote. A pointer from LockRect stays good
// because FillTextureLevel, which swaps the block, refuses a locked surface.
uint8_t* SurfaceImpl::CpuData() {
    if (cpu.empty()) cpu.assign(SurfaceBytes(format, width, height), 0);
    return cpu.data();
}

// Whether the fourth byte of every pixel of a 32-bit rectangle already reads as alpha one.
static bool PaddingIsOne(const uint8_t* first, size_t pitch, size_t rowBytes, GLsizei rows) {
    // Only rowBytes of each row are looked at, not the full pitch, so pixels beside the rectangle
    // have no say. The first byte other than 0xFF ends the search.
    for (GLsizei y = 0; y < rows; ++y) {
        const uint8_t* row = first + size_t(y) * pitch;
        for (size_t x = 3; x < rowBytes; x += 4)
            if (row[x] != 0xFF) return false;
    }
    return true;
}

// Finds the rectangle's top left corner inside the copy of the whole level. With a pitch of 400
// and four-byte pixels, left 3 and top 2 give 2 * 400 + 3 * 4 = 812. Compressed formats count in 4
// by 4 blocks: with a pitch of 128 and 8-byte blocks, left 8 and top 4 give 128 + 16 = 144.
static uint8_t* RectAddress(uint8_t* base, Format f, uint32_t width, const Rect& r) {
    if (IsCompressed(f))
        return base + size_t(r.top / 4) * RowPitch(f, width) + size_t(r.left / 4) * FormatUnitBytes(f);
    return base + size_t(r.top) * RowPitch(f, width) + size_t(r.left) * FormatUnitBytes(f);
}

void SurfaceImpl::ReadBack(const Rect& r) {
    // Compressed levels are only ever written from the CPU, so their CPU copy is always current.
    if (IsCompressed(format) || !OnGpu()) return;
    // If the surface cannot be attached, the CPU copy simply keeps what it held.
    if (!device->AttachForRead(this)) return;
    const GlFormat* gf = GetGlFormat(format, device->S3tc());
    // The pack row length makes GL step by the full surface width after each row, so a narrow
    // rectangle lands in its place in the whole copy. No row is flipped: r.top goes to GL
    // unchanged here and in Upload, so row 0 is the same row on both sides.
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(width));
    glReadPixels(r.left, r.top, r.right - r.left, r.bottom - r.top, gf->format, gf->type,
                 RectAddress(CpuData(), format, width, r));
    // Pack state belongs to the context, not to this call, so it goes back to zero for other
    // reads.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    KORVO_GL_CHECK();
}

void SurfaceImpl::Upload(const Rect& rect) {
    if (!OnGpu()) return;
    // Depth pixels take their own route through the device; the formats and the defining step
    // below are for colour only.
    if (IsDepth()) {
        device->WriteDepth(this, rect);
        return;
    }
    // A level never sent is defined now, whole, with its contents: where it was not written, its
    // CPU copy holds zeros.
    const bool define = !gpuFilled;
    // A level can only be defined whole, so a first upload of a small rectangle grows to the full
    // level.
    const Rect r = define ? Whole() : rect;
    if (define) {
        gpuFilled = true;
        // The texture counts its unsent levels; each first upload takes one off, so the count
        // reaches zero once every level has been defined.
        if (owner && owner->unfilled) --owner->unfilled;
    }
    uint8_t* base = CpuData();
    GLsizei w = r.right - r.left, h = r.bottom - r.top;
    // Binding goes by texture type, whereas the image calls below take GlTarget, which names a
    // single face for a cube.
    GLenum bindTarget = owner ? owner->GlBindTarget() : GL_TEXTURE_2D;
    device->BindForEdit(bindTarget, GlName());
    const GlFormat* gf = GetGlFormat(format, device->S3tc());
    if (IsCompressed(format) && gf->compressed) {
        // Whole block rows of the rectangle, packed together.
        uint32_t pitch = RowPitch(format, width);
        // Sizes round up to whole blocks: a rectangle 10 wide and 6 high covers 3 blocks across
        // and 2 block rows, which at 8 bytes a block makes 24 bytes a row and 48 in all. This also
        // serves levels smaller than a block.
        uint32_t rowBytes = RowPitch(format, uint32_t(w));
        uint32_t rows = RowCount(format, uint32_t(h));
        // The copies below are written whole before they go up: not cleared first.
        const size_t packedBytes = size_t(rowBytes) * rows;
        const auto packed = std::make_unique_for_overwrite<uint8_t[]>(packedBytes);
        const uint8_t* src = RectAddress(base, format, width, r);
        // The source steps by the pitch of the whole level and the target by the rectangle's own
        // row, which closes the gaps: GL is given a byte count that must match tightly packed
        // blocks.
        for (uint32_t y = 0; y < rows; ++y)
            std::memcpy(&packed[size_t(y) * rowBytes], src + size_t(y) * pitch, rowBytes);
        if (define)
            glCompressedTexImage2D(GlTarget(), GLint(level), gf->internal, w, h, 0, GLsizei(packedBytes),
                                   packed.get());
        else
            glCompressedTexSubImage2D(GlTarget(), GLint(level), r.left, r.top, w, h, gf->internal,
                                      GLsizei(packedBytes), packed.get());
    } else if (IsCompressed(format)) {
        // The driver does not store this compressed format, so the blocks are decoded to four-byte
        // pixels. The CPU copy stays compressed, which is what later locks hand out.
        const auto decoded = std::make_unique_for_overwrite<uint8_t[]>(size_t(w) * h * 4);
        DecodeDxt(format, RectAddress(base, format, width, r), RowPitch(format, width), uint32_t(w),
                  uint32_t(h), decoded.get(), uint32_t(w) * 4);
        // The decoded rows are exactly as wide as the rectangle, so GL must not skip anything
        // between them.
        device->SetUnpackRowLength(0);
        if (define)
            glTexImage2D(GlTarget(), GLint(level), GLint(gf->internal), w, h, 0, gf->format, gf->type,
                         decoded.get());
        else
            glTexSubImage2D(GlTarget(), GLint(level), r.left, r.top, w, h, gf->format, gf->type,
                            decoded.get());
    } else {
        const uint8_t* first = RectAddress(base, format, width, r);
        std::unique_ptr<uint8_t[]> padded;
        // The scan comes first so that a rectangle whose fourth bytes are already 0xFF is sent
        // directly from the CPU copy, with no second buffer.
        if (AlphaIsPadding(format) && !PaddingIsOne(first, RowPitch(format, width), size_t(w) * 4, h)) {
            // The fourth byte is free in the data but stored as alpha, which must read as one: the
            // rectangle goes up through a copy with that byte set (the CPU copy keeps what the
            // caller wrote). Doing it on the CPU keeps the next upload from waiting for a GPU pass
            // over the same texture, which made one-pixel locks cost a whole pipeline wait.
            const size_t pitch = RowPitch(format, width), rowBytes = size_t(w) * 4;
            padded = std::make_unique_for_overwrite<uint8_t[]>(rowBytes * size_t(h));
            for (GLsizei y = 0; y < h; ++y) {
                uint8_t* row = &padded[size_t(y) * rowBytes];
                std::memcpy(row, first + size_t(y) * pitch, rowBytes);
                for (size_t x = 3; x < rowBytes; x += 4) row[x] = 0xFF;
            }
            first = padded.get();
        }
        // The padded copy is tight, so its row length is zero. The CPU copy is as wide as the
        // surface: for a 16-wide rectangle in a 256-wide surface, GL must skip 240 pixels after
        // each row.
        device->SetUnpackRowLength(padded ? 0 : int(width));
        if (define)
            glTexImage2D(GlTarget(), GLint(level), GLint(gf->internal), w, h, 0, gf->format, gf->type, first);
        else
            glTexSubImage2D(GlTarget(), GLint(level), r.left, r.top, w, h, gf->format, gf->type, first);
    }
    KORVO_GL_CHECK();
}

// Hands out a pointer to the rectangle in the CPU copy, reading it back first if the GPU holds
// newer pixels. One lock at a time is allowed on a surface, and a refused lock changes no state.
// UnlockRect relies on the rectangle and flags stored here.
Result SurfaceImpl::LockRect(LockedRect* out, const Rect* rect, uint32_t flags) {
    if (!out || locked) return ErrInvalidCall;
    if (IsDepth() && format != FmtD16Lockable) return ErrInvalidCall;
    if (!lockable) return ErrInvalidCall;
    Rect r = rect ? *rect : Whole();
    // The rectangle must lie inside the surface and hold at least one pixel; a null rectangle
    // means the whole surface.
    if (r.left < 0 || r.top < 0 || r.right > int32_t(width) || r.bottom > int32_t(height) ||
        r.left >= r.right || r.top >= r.bottom)
        return ErrInvalidCall;
    if (IsCompressed(format)) {
        // A right or bottom edge may sit between blocks only where the level itself ends. On a
        // level 10 wide, right may be 4, 8 or 10, but not 9.
        auto aligned = [](int32_t v, uint32_t edge) { return v % 4 == 0 || uint32_t(v) == edge; };
        if (r.left % 4 || r.top % 4 || !aligned(r.right, width) || !aligned(r.bottom, height))
            return ErrInvalidCall;
    }
    device->Activate();
    // The device is flushed before the pixels are read back or changed, as in FillTextureLevel;
    // work it still held back would otherwise miss the read-back or meet the new pixels.
    device->Flush();
    uint8_t* base = CpuData();
    bool whole = r.left == 0 && r.top == 0 && r.right == int32_t(width) && r.bottom == int32_t(height);
    // A discard lock skips the read-back, since the caller gives up the old contents, and a valid
    // CPU copy needs none.
    if (OnGpu() && !cpuValid && !(flags & LockDiscard)) {
        ReadBack(r);
        // Only a read-back of the whole surface makes the copy valid. After a partial one the rest
        // is still stale, so the next lock must read its own rectangle.
        if (whole) cpuValid = true;
    }
    locked = true;
    lockRect = r;
    lockFlags = flags;
    // The pitch is that of the whole surface even for a small rectangle, and for compressed
    // formats it spans one row of blocks rather than one row of pixels.
    out->pitch = int32_t(RowPitch(format, width));
    out->bits = RectAddress(base, format, width, r);
    return Ok;
}

Result SurfaceImpl::UnlockRect() {
    if (!locked) return ErrInvalidCall;
    locked = false;
    // A read-only lock sends nothing, which saves the upload and leaves cpuValid as LockRect set
    // it.
    if (lockFlags & LockReadOnly) return Ok;
    if (OnGpu()) {
        device->Activate();
        Upload(lockRect);
        // After a whole-surface write the CPU copy and the GL image agree. A partial write says
        // nothing about the remaining pixels, so the flag stays as it was.
        if (lockRect.left == 0 && lockRect.top == 0 && lockRect.right == int32_t(width) &&
            lockRect.bottom == int32_t(height))
            cpuValid = true;
        if (owner) owner->LevelWritten(level);
    }
    return Ok;
}

// ============================================================================================
// Textures
// ============================================================================================

TextureCore::TextureCore(DeviceImpl* d, ResourceType t, uint32_t w, uint32_t h, uint32_t lv, uint32_t u,
                         Format f, Pool p)
    : device(d), type(t), width(w), height(h), levels(lv), glLevels(lv), usage(u), format(f), pool(p) {}

// The levels go first because they point back at this object. They own no GL name, so the shared
// one is deleted just once, below.
TextureCore::~TextureCore() {
    surfaces.clear();
    if (glName) {
        device->Activate();
        device->TextureDestroyed(glName);
        glDeleteTextures(1, &glName);
    }
}

bool TextureCore::Create() {
    uint32_t full = FullChain(width, height);
    // Zero asks for the full chain and a larger request is cut down to it: 64 by 64 has seven
    // levels, so a request for ten gives seven.
    if (levels == 0 || levels > full) levels = full;
    glLevels = levels;
    // Compressed textures lose the automatic mip map flag and become ordinary ones, keeping the
    // level count settled above.
    if ((usage & UsageAutoGenMipMap) && IsCompressed(format)) usage &= ~uint32_t(UsageAutoGenMipMap);
    if (usage & UsageAutoGenMipMap) {
        // With automatic mip maps the program sees a single level while GL gets the whole chain:
        // 256 by 256 has levels 1 and glLevels 9.
        levels = 1;
        glLevels = full;
    }
    // The surfaces lie face by face, so with three levels, face 1 level 0 sits at index 3. Halving
    // stops at 1 on each edge: 8 by 2 gives 8 by 2, 4 by 1, 2 by 1 and 1 by 1.
    for (uint32_t f = 0; f < Faces(); ++f)
        for (uint32_t l = 0; l < levels; ++l)
            surfaces.push_back(std::make_unique<SurfaceImpl>(this, f, l, std::max(1u, width >> l),
                                                             std::max(1u, height >> l)));
    if (!OnGpu()) return true;
    device->Activate();
    glGenTextures(1, &glName);
    GLenum bind = GlBindTarget();
    device->BindForEdit(bind, glName);
    // The levels of a plain texture are defined by their first upload, with their contents, each
    // sent once (FillPending sends the zeros of any level still unsent before the GPU reads the
    // texture); render targets and automatic mip maps start as zeros on the GPU.
    if (!(usage & (UsageRenderTarget | UsageDepthStencil | UsageAutoGenMipMap)) && !IsDepthFormat(format)) {
        for (auto& s : surfaces) s->gpuFilled = false;
        unfilled = uint32_t(surfaces.size());
    } else {
        device->SetUnpackRowLength(0);  // the zeros are packed rows
        for (uint32_t f = 0; f < Faces(); ++f) {
            GLenum target = type == RtypeCubeTexture ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + f : GL_TEXTURE_2D;
            // This runs to glLevels, not levels, so that the hidden levels of an automatic chain
            // have storage too.
            for (uint32_t l = 0; l < glLevels; ++l)
                DefineImage(target, l, format, std::max(1u, width >> l), std::max(1u, height >> l),
                            device->S3tc());
        }
    }
    SetTextureParams(bind, format, device->S3tc(), glLevels);
    return glName != 0;
}

void TextureCore::GenerateMips() {
    // Cleared before the early return, so a texture that needs no mip maps is not asked again
    // until its top level is written.
    mipsDirty = false;
    // A single level has nothing below it to fill, and images the driver stores compressed are
    // left alone.
    if (!OnGpu() || glLevels < 2 || (IsCompressed(format) && device->S3tc())) return;
    device->Activate();
    device->BindForEdit(GlBindTarget(), glName);
    glGenerateMipmap(GlBindTarget());
    KORVO_GL_CHECK();
}

// Only marks the chain as out of date, so several writes to the top level can share one later
// GenerateMips. Writes to lower levels do not affect it.
void TextureCore::LevelWritten(uint32_t level) {
    if ((usage & UsageAutoGenMipMap) && level == 0) mipsDirty = true;
}

void TextureCore::SendUnfilled() {
    device->Activate();
    // Upload sees gpuFilled unset and defines each such level from its CPU copy, which is zeros if
    // nothing was written. It also lowers unfilled itself, and the assignment below just settles
    // the end state.
    for (auto& s : surfaces)
        if (!s->gpuFilled) s->Upload(s->Whole());
    unfilled = 0;
}

// The part that 2D and cube textures have in common. The interface object carries the reference
// counts, while core has the GL name and the levels; the pointers set in the constructor let a
// level reach the counts of its texture. Create on core is a separate step, because it can fail
// and the levels it makes need those pointers.
template <class Iface>
class TextureBase : public Counted<Iface> {
  public:
    TextureBase(DeviceImpl* d, ResourceType t, uint32_t w, uint32_t h, uint32_t levels, uint32_t usage,
                Format f, Pool p)
        : hold(d), core(d, t, w, h, levels, usage, f, p) {
        core.iface = this;
        core.bindable = this;
        core.counts = &this->counts;
    }
    // Declared before core so that it is destroyed after it: the destructor of core still calls
    // the device to delete the GL name.
    DeviceHold hold;
    TextureCore core;

    Result GetDevice(Device** d) override { return ShareDevice(core.device, d); }
    ResourceType GetType() override { return core.type; }
    uint32_t SetPriority(uint32_t) override { return 0; }
    uint32_t GetPriority() override { return 0; }
    void PreLoad() override {}
    uint32_t GetLevelCount() override { return core.levels; }
    // Works for managed textures only; others keep level 0 and report 0. The value is held to the
    // last level, so 9 on a texture of five levels becomes 4. The old value is returned.
    uint32_t SetLOD(uint32_t lod) override {
        uint32_t old = core.lod;
        if (core.pool != PoolManaged) return 0;
        core.lod = std::min(lod, core.levels - 1);
        core.device->Activate();
        // The base level is state of the texture itself, so work the device still held back would
        // otherwise be drawn with the new one.
        core.device->Flush();
        core.device->BindForEdit(core.GlBindTarget(), core.glName);
        glTexParameteri(core.GlBindTarget(), GL_TEXTURE_BASE_LEVEL, GLint(core.lod));
        return old;
    }
    uint32_t GetLOD() override { return core.pool == PoolManaged ? core.lod : 0; }
    Result SetAutoGenFilterType(TextureFilter f) override {
        if (f != TexfPoint && f != TexfLinear) return ErrInvalidCall;
        core.autoGenFilter = f;
        return Ok;
    }
    TextureFilter GetAutoGenFilterType() override { return core.autoGenFilter; }
    // An explicit request rebuilds the chain even if mipsDirty is not set, but only for textures
    // with automatic mip maps.
    void GenerateMipSubLevels() override {
        if (!(core.usage & UsageAutoGenMipMap)) return;
        core.device->Activate();
        core.device->Flush();
        core.GenerateMips();
    }

  protected:
    // Gives null for a face or level out of range, which the callers turn into ErrInvalidCall. The
    // check uses the visible count, so an automatic chain offers level 0 alone.
    SurfaceImpl* LevelOf(uint32_t face, uint32_t level) {
        if (face >= core.Faces() || level >= core.levels) return nullptr;
        return core.Level(face, level);
    }
    // The faces of a cube are alike in size and format, so face 0 answers for them all.
    Result Desc(uint32_t level, SurfaceDesc* d) {
        SurfaceImpl* s = LevelOf(0, level);
        return s ? s->GetDesc(d) : ErrInvalidCall;
    }
};

class TextureImpl final : public TextureBase<Texture> {
  public:
    using TextureBase::TextureBase;
    Result GetLevelDesc(uint32_t level, SurfaceDesc* d) override { return Desc(level, d); }
    Result GetSurfaceLevel(uint32_t level, Surface** out) override {
        if (!out) return ErrInvalidCall;
        SurfaceImpl* s = LevelOf(0, level);
        if (!s) return ErrInvalidCall;
        // The reference is added to the texture, and that is the right one: Release on the
        // returned surface forwards to the texture and takes it off again.
        AddRef();
        *out = s;
        return Ok;
    }
    Result LockRect(uint32_t level, LockedRect* l, const Rect* r, uint32_t flags) override {
        SurfaceImpl* s = LevelOf(0, level);
        return s ? s->LockRect(l, r, flags) : ErrInvalidCall;
    }
    Result UnlockRect(uint32_t level) override {
        SurfaceImpl* s = LevelOf(0, level);
        return s ? s->UnlockRect() : ErrInvalidCall;
    }
    // No dirty regions are kept, since UnlockRect sends the locked rectangle itself; the call just
    // succeeds.
    Result AddDirtyRect(const Rect*) override { return Ok; }
};

class CubeTextureImpl final : public TextureBase<CubeTexture> {
  public:
    using TextureBase::TextureBase;
    Result GetLevelDesc(uint32_t level, SurfaceDesc* d) override { return Desc(level, d); }
    Result GetCubeMapSurface(CubeFace face, uint32_t level, Surface** out) override {
        if (!out) return ErrInvalidCall;
        SurfaceImpl* s = LevelOf(face, level);
        if (!s) return ErrInvalidCall;
        // As for a 2D level, this reference belongs to the cube texture and is given back through
        // the surface's Release.
        AddRef();
        *out = s;
        return Ok;
    }
    Result LockRect(CubeFace face, uint32_t level, LockedRect* l, const Rect* r, uint32_t flags) override {
        SurfaceImpl* s = LevelOf(face, level);
        return s ? s->LockRect(l, r, flags) : ErrInvalidCall;
    }
    Result UnlockRect(CubeFace face, uint32_t level) override {
        SurfaceImpl* s = LevelOf(face, level);
        return s ? s->UnlockRect() : ErrInvalidCall;
    }
    Result AddDirtyRect(CubeFace, const Rect*) override { return Ok; }
};

// The reported type picks the class to cast to, as the cores sit in two different classes. Null is
// passed through, and the texture must be one created by this layer.
TextureCore* CoreOf(BaseTexture* t) {
    if (!t) return nullptr;
    if (t->GetType() == RtypeCubeTexture) return &static_cast<CubeTextureImpl*>(t)->core;
    return &static_cast<TextureImpl*>(t)->core;
}
// Needs a texture that is not null, since the result of CoreOf is used unchecked.
Bindable* AsBindable(BaseTexture* t) { return CoreOf(t)->bindable; }
// A level is bound as itself here, but its Bind and Unbind forward to the texture, so binding it
// keeps the whole texture alive.
Bindable* AsBindable(Surface* s) { return static_cast<SurfaceImpl*>(s); }
SurfaceImpl* ToImpl(Surface* s) { return static_cast<SurfaceImpl*>(s); }

// ============================================================================================
// Buffers
// ============================================================================================

BufferCore::BufferCore(DeviceImpl* d, uint32_t len, uint32_t u, Pool p)
    : device(d), length(len), usage(u), pool(p) {}

BufferCore::~BufferCore() {
    if (glName) {
        device->Activate();
        // The device hears of it before the name is deleted, because GL may reuse the number for a
        // later buffer.
        device->BufferDestroyed(glName);
        glDeleteBuffers(1, &glName);  // unmaps the storage too
    }
}

// Makes a new buffer, maps it for its whole life and replaces the current one with it.
// glBufferStorage is immutable, so fresh storage needs a fresh name. On failure it returns false
// with glName and memory unchanged, so the caller can go on with the old storage.
bool BufferCore::NewMappedStorage() {
    // Persistent lets the pointer stay in use while the GPU draws from the buffer; coherent makes
    // writes visible to later draws without an explicit flush.
    constexpr GLbitfield Access =
        GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    GLuint name = 0;
    glGenBuffers(1, &name);
    if (!name) return false;
    device->BindArrayBuffer(name);
    glBufferStorage(GL_ARRAY_BUFFER, length, nullptr, Access);
    auto* mapped = static_cast<uint8_t*>(glMapBufferRange(GL_ARRAY_BUFFER, 0, length, Access));
    if (!mapped) {
        device->BufferDestroyed(name);
        glDeleteBuffers(1, &name);
        return false;
    }
    // What the old storage held stays as it was: a discard changes only what the program writes.
    if (memory)
        std::memcpy(mapped, memory, length);
    else
        std::memset(mapped, 0, length);
    // The old buffer may go only after the copy above, because deleting it ends its mapping and
    // memory points there. GL keeps the storage itself until draws already issued are done with
    // it.
    if (glName) {
        device->BufferDestroyed(glName);
        glDeleteBuffers(1, &glName);
    }
    glName = name;
    memory = mapped;
    // No draw has used the new storage yet, so the record of the old one must not make it look
    // busy.
    lastDraw = 0;
    return true;
}

// The target is ignored: index buffers are filled through the array binding too, as binding to the
// element target would alter the current vertex array object.
bool BufferCore::Create(GLenum) {
    device->Activate();
    // In this mode cpu stays empty, and that is how Lock tells the two kinds of storage apart.
    if (device->MappedBuffers()) {
        NewMappedStorage();
        KORVO_GL_CHECK();
        return memory != nullptr;
    }
    cpu.assign(length, 0);
    memory = cpu.data();
    glGenBuffers(1, &glName);
    device->BindArrayBuffer(glName);
    glBufferData(GL_ARRAY_BUFFER, length, cpu.data(),
                 (usage & UsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    KORVO_GL_CHECK();
    return glName != 0;
}

// Gives a pointer into the CPU copy or the mapped storage. Locks may nest and are counted, and
// each needs its own Unlock.
Result BufferCore::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    if (!data) return ErrInvalidCall;
    *data = nullptr;
    // Subtracting avoids the wrap that offset + size could have: with length 100 and offset 90, a
    // size of 20 exceeds the remaining 10 and is refused. Size 0 sets no limit and passes even at
    // offset 100.
    if (offset > length || (size && size > length - offset)) return ErrInvalidCall;
    const bool discard = (flags & LockDiscard) != 0;
    if (!cpu.empty()) {  // a CPU copy: Unlock sends it
        // These flags gather over nested locks, so one writing lock among read-only ones still
        // causes an upload at the last Unlock.
        if (!(flags & LockReadOnly)) anyWrite = true;
        if (discard) dirtyDiscard = true;
    } else if ((discard || !(flags & (LockReadOnly | LockNoOverwrite))) && device->BufferBusy(*this)) {
        // Draws issued before may still read what this lock lets the program overwrite: a
        // discard moves on to new storage (those draws keep the old one), any other lock waits.
        device->Activate();
        // New storage is taken only when no other lock is open, since an earlier pointer would
        // lead into the deleted mapping. With an open lock, or if new storage cannot be had, the
        // call waits for the draws instead.
        if (!discard || lockCount > 0 || !NewMappedStorage()) device->WaitForDraws();
    }
    ++lockCount;
    *data = memory + offset;
    return Ok;
}

Result BufferCore::Unlock() {
    if (lockCount == 0) return ErrInvalidCall;
    // Only the last of nested unlocks sends. Mapped buffers always leave here, because Lock sets
    // anyWrite just for a CPU copy and coherent writes need no sending.
    if (--lockCount > 0 || !anyWrite) return Ok;
    // The CPU copy goes up whole: the program may have written anywhere in it.
    device->Activate();
    device->BindArrayBuffer(glName);
    if (dirtyDiscard) {
        // A discarded buffer gets new storage: the GPU may still read the old one.
        glBufferData(GL_ARRAY_BUFFER, length, cpu.data(),
                     (usage & UsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    } else {
        // Without a discard the same storage is updated, and GL keeps the order: draws issued
        // earlier still see the old bytes.
        glBufferSubData(GL_ARRAY_BUFFER, 0, length, cpu.data());
    }
    KORVO_GL_CHECK();
    anyWrite = dirtyDiscard = false;
    return Ok;
}

// The part that vertex and index buffers have in common: locking goes straight to core, and the
// derived classes add their type, description and one field each.
template <class Iface, class Desc>
class BufferBase : public Counted<Iface> {
  public:
    BufferBase(DeviceImpl* d, uint32_t len, uint32_t usage, Pool p) : hold(d), core(d, len, usage, p) {}
    // Comes before core so that the device is still held while the destructor of core deletes the
    // GL buffer.
    DeviceHold hold;
    BufferCore core;

    Result GetDevice(Device** d) override { return ShareDevice(core.device, d); }
    uint32_t SetPriority(uint32_t) override { return 0; }
    uint32_t GetPriority() override { return 0; }
    void PreLoad() override {}
    Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
        return core.Lock(offset, size, data, flags);
    }
    Result Unlock() override { return core.Unlock(); }
};

class VertexBufferImpl final : public BufferBase<VertexBuffer, VertexBufferDesc> {
  public:
    VertexBufferImpl(DeviceImpl* d, uint32_t len, uint32_t usage, uint32_t f, Pool p)
        : BufferBase(d, len, usage, p), fvf(f) {}
    ResourceType GetType() override { return RtypeVertexBuffer; }
    Result GetDesc(VertexBufferDesc* d) override {
        if (!d) return ErrInvalidCall;
        *d = VertexBufferDesc{FmtVertexData, RtypeVertexBuffer, core.usage, core.pool, core.length, fvf};
        return Ok;
    }
    // Zero means no vertex format code was given; the value is reported back by GetDesc.
    uint32_t fvf;
};

class IndexBufferImpl final : public BufferBase<IndexBuffer, IndexBufferDesc> {
  public:
    IndexBufferImpl(DeviceImpl* d, uint32_t len, uint32_t usage, Format f, Pool p)
        : BufferBase(d, len, usage, p), format(f) {}
    ResourceType GetType() override { return RtypeIndexBuffer; }
    Result GetDesc(IndexBufferDesc* d) override {
        if (!d) return ErrInvalidCall;
        *d = IndexBufferDesc{format, RtypeIndexBuffer, core.usage, core.pool, core.length};
        return Ok;
    }
    // Set at creation to one of the two index formats CreateIndexBuffer accepts, and read through
    // IndexFormatOf.
    Format format;
};

BufferCore* CoreOf(VertexBuffer* b) { return b ? &static_cast<VertexBufferImpl*>(b)->core : nullptr; }
BufferCore* CoreOf(IndexBuffer* b) { return b ? &static_cast<IndexBufferImpl*>(b)->core : nullptr; }
// Unlike CoreOf, this needs a buffer that is not null.
Format IndexFormatOf(IndexBuffer* b) { return static_cast<IndexBufferImpl*>(b)->format; }
Bindable* AsBindable(VertexBuffer* b) { return static_cast<VertexBufferImpl*>(b); }
Bindable* AsBindable(IndexBuffer* b) { return static_cast<IndexBufferImpl*>(b); }

// ============================================================================================
// Vertex declarations
// ============================================================================================

VertexDeclImpl::VertexDeclImpl(DeviceImpl* d, Layout l) : hold(d), device(d), layout(std::move(l)) {}
VertexDeclImpl::~VertexDeclImpl() = default;
Result VertexDeclImpl::GetDevice(Device** d) { return ShareDevice(device, d); }
// Meant for two calls: with a null array it gives just the count, and then the caller passes an
// array with room for that many elements. The incoming value of count is not read.
Result VertexDeclImpl::GetDeclaration(VertexElement* e, uint32_t* count) {
    if (!count) return ErrInvalidCall;
    if (e) std::copy(layout.elements.begin(), layout.elements.end(), e);
    *count = uint32_t(layout.elements.size());
    return Ok;
}
VertexDeclImpl* ToImpl(VertexDeclaration* d) { return static_cast<VertexDeclImpl*>(d); }
Bindable* AsBindable(VertexDeclaration* d) { return static_cast<VertexDeclImpl*>(d); }

// ============================================================================================
// Resource creation on the device
// ============================================================================================

template <class T>
static Result Publish(T* obj, bool ok, T** out) {
    // A failed Create still leaves an object with its first reference; Release drops that and
    // destroys it along with any GL name. The caller's pointer stays null, as the factories
    // cleared it beforehand.
    if (!ok) {
        obj->Release();
        return ErrOutOfVideoMemory;
    }
    *out = obj;
    return Ok;
}

// Checks the byte ceiling, then asks GL with a proxy image whether it would accept this size and
// format. The ceiling holds for CPU-only surfaces too: 65536 by 65536 at four bytes is 2^34 bytes,
// which 32 bits would show as 0.
bool DeviceImpl::DriverTakes(GLenum proxyTarget, Format f, uint32_t w, uint32_t h, bool onGpu) {
    // In 64 bits: a level past the ceiling would wrap the 32-bit sizes of its CPU copy.
    if (uint64_t(RowPitch(f, w)) * RowCount(f, h) > MaxBufferBytes) return false;
    if (!onGpu) return true;
    const GlFormat* gf = GetGlFormat(f, S3tc());
    if (!gf) return false;
    Activate();
    if (gf->compressed)
        glCompressedTexImage2D(proxyTarget, 0, gf->internal, GLsizei(w), GLsizei(h), 0,
                               GLsizei(SurfaceBytes(f, w, h)), nullptr);
    else
        glTexImage2D(proxyTarget, 0, GLint(gf->internal), GLsizei(w), GLsizei(h), 0, gf->format, gf->type,
                     nullptr);
    // A proxy call allocates nothing and raises no error for a size the driver cannot take; it
    // reports a width of 0 instead.
    GLint width = 0;
    glGetTexLevelParameteriv(proxyTarget, 0, GL_TEXTURE_WIDTH, &width);
    KORVO_GL_CHECK();
    return width > 0;
}

// Checks that need no driver call, so that bad arguments give ErrInvalidCall before a lack of room
// can give ErrOutOfVideoMemory. The level count is not judged, because TextureCore::Create cuts it
// to what fits.
static bool ValidTexture(uint32_t w, uint32_t h, uint32_t usage, Format f, Pool p, int maxSize) {
    if (w == 0 || h == 0 || int(w) > maxSize || int(h) > maxSize) return false;
    if (!IsTextureFormat(f) || p > PoolScratch) return false;
    // Depth surfaces come from CreateDepthStencilSurface alone, which is why the levels of a
    // texture treat only render targets as stale on the CPU.
    if (usage & UsageDepthStencil) return false;
    // A render target must be in the default pool, and the managed pool excludes dynamic use.
    if ((usage & UsageRenderTarget) && (p != PoolDefault || !IsRenderTargetFormat(f))) return false;
    if ((usage & UsageDynamic) && p == PoolManaged) return false;
    return true;
}

Result DeviceImpl::CreateTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, Format f, Pool p,
                                 Texture** out, void**) {
    if (!out) return ErrInvalidCall;
    *out = nullptr;
    if (!ValidTexture(w, h, usage, f, p, limits.maxTextureSize)) return ErrInvalidCall;
    // System memory and scratch textures never reach GL, so for them only the byte ceiling counts.
    if (!DriverTakes(GL_PROXY_TEXTURE_2D, f, w, h, p != PoolSystemMem && p != PoolScratch))
        return ErrOutOfVideoMemory;
    auto* t = new TextureImpl(this, RtypeTexture, w, h, levels, usage, f, p);
    return Publish<Texture>(t, t->core.Create(), out);
}

Result DeviceImpl::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format f, Pool p,
                                     CubeTexture** out, void**) {
    if (!out) return ErrInvalidCall;
    *out = nullptr;
    if (!ValidTexture(edge, edge, usage, f, p, limits.maxCubeSize)) return ErrInvalidCall;
    if (!DriverTakes(GL_PROXY_TEXTURE_CUBE_MAP, f, edge, edge, p != PoolSystemMem && p != PoolScratch))
        return ErrOutOfVideoMemory;
    auto* t = new CubeTextureImpl(this, RtypeCubeTexture, edge, edge, levels, usage, f, p);
    return Publish<CubeTexture>(t, t->core.Create(), out);
}

Result DeviceImpl::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool p,
                                      VertexBuffer** out, void**) {
    if (!out) return ErrInvalidCall;
    *out = nullptr;
    if (length == 0 || p == PoolScratch || p > PoolScratch) return ErrInvalidCall;
    // A buffer with a vertex format must hold at least one whole vertex: if the format takes 32
    // bytes, a length of 31 is refused.
    if (fvf && length < FvfVertexSize(fvf)) return ErrInvalidCall;
    if (length > MaxBufferBytes) return ErrOutOfVideoMemory;
    auto* b = new VertexBufferImpl(this, length, usage, fvf, p);
    return Publish<VertexBuffer>(b, b->core.Create(GL_ARRAY_BUFFER), out);
}

Result DeviceImpl::CreateIndexBuffer(uint32_t length, uint32_t usage, Format f, Pool p, IndexBuffer** out,
                                     void**) {
    if (!out) return ErrInvalidCall;
    *out = nullptr;
    // Indices are 16 or 32 bits wide, and no other format is accepted.
    if (length == 0 || p == PoolScratch || p > PoolScratch || (f != FmtIndex16 && f != FmtIndex32))
        return ErrInvalidCall;
    if (length > MaxBufferBytes) return ErrOutOfVideoMemory;
    auto* b = new IndexBufferImpl(this, length, usage, f, p);
    return Publish<IndexBuffer>(b, b->core.Create(GL_ELEMENT_ARRAY_BUFFER), out);
}

Result DeviceImpl::CreateRenderTarget(uint32_t w, uint32_t h, Format f, uint32_t, uint32_t, int32_t lockable,
                                      Surface** out, void**) {
    if (!out) return ErrInvalidCall;
    *out = nullptr;
    // Multisampling is not offered (the format checks say so); a request for it renders without.
    if (w == 0 || h == 0 || int(w) > limits.maxTextureSize || int(h) > limits.maxTextureSize ||
        !IsRenderTargetFormat(f))
        return ErrInvalidCall;
    if (!DriverTakes(GL_PROXY_TEXTURE_2D, f, w, h, true)) return ErrOutOfVideoMemory;
    // The usage makes the CPU copy start out invalid, so a first lock without discard reads the
    // pixels back. Whether it may be locked at all is the caller's choice.
    auto* s = new SurfaceImpl(this, f, PoolDefault, UsageRenderTarget, w, h, lockable != 0);
    return Publish<Surface>(s, s->Create(), out);
}

Result DeviceImpl::CreateDepthStencilSurface(uint32_t w, uint32_t h, Format f, uint32_t, uint32_t, int32_t,
                                             Surface** out, void**) {
    if (!out) return ErrInvalidCall;
    *out = nullptr;
    if (w == 0 || h == 0 || int(w) > limits.maxTextureSize || int(h) > limits.maxTextureSize ||
        !IsDepthStencilFormatSupported(f))
        return ErrInvalidCall;
    if (!DriverTakes(GL_PROXY_TEXTURE_2D, f, w, h, true)) return ErrOutOfVideoMemory;
    // Lockable follows from the format alone, matching the test in LockRect; the caller's discard
    // argument is not used.
    auto* s = new SurfaceImpl(this, f, PoolDefault, UsageDepthStencil, w, h, f == FmtD16Lockable);
    return Publish<Surface>(s, s->Create(), out);
}

Result DeviceImpl::CreateOffscreenPlainSurface(uint32_t w, uint32_t h, Format f, Pool p, Surface** out,
                                               void**) {
    if (!out) return ErrInvalidCall;
    *out = nullptr;
    if (w == 0 || h == 0 || p == PoolManaged || p > PoolScratch || !IsTextureFormat(f)) return ErrInvalidCall;
    // The texture size limit binds only surfaces that get a GL texture. Those in the other pools
    // stay in CPU memory and need only pass the byte ceiling in DriverTakes.
    if (p == PoolDefault && (int(w) > limits.maxTextureSize || int(h) > limits.maxTextureSize))
        return ErrInvalidCall;
    if (!DriverTakes(GL_PROXY_TEXTURE_2D, f, w, h, p == PoolDefault)) return ErrOutOfVideoMemory;
    auto* s = new SurfaceImpl(this, f, p, 0, w, h, true);
    return Publish<Surface>(s, s->Create(), out);
}

Result DeviceImpl::CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** out) {
    if (!out || !elements) return ErrInvalidCall;
    *out = nullptr;
    Layout l;
    // The elements are turned into a layout before anything is allocated, so a refused declaration
    // leaves nothing to free.
    if (!BuildLayout(elements, &l)) return ErrInvalidCall;
    *out = new VertexDeclImpl(this, std::move(l));
    return Ok;
}

}  // namespace korvo::gfx::detail

namespace korvo::gfx {

// Replaces a whole level by taking over the caller's block, which saves the copy a lock would
// need. The block must have exactly the level's size. It is moved only after the checks, so on an
// error the caller still has it.
Result FillTextureLevel(BaseTexture* texture, uint32_t face, uint32_t level, os::UnclearedBytes&& pixels) {
    detail::TextureCore* c = detail::CoreOf(texture);
    if (!c || face >= c->Faces() || level >= c->levels) return ErrInvalidCall;
    detail::SurfaceImpl* s = c->Level(face, level);
    // A locked level is refused because the swap would free the memory its lock pointer leads to;
    // depth levels are not filled this way.
    if (s->locked || s->IsDepth() || pixels.size() != detail::SurfaceBytes(s->format, s->width, s->height))
        return ErrInvalidCall;
    c->device->Activate();
    c->device->Flush();
    s->cpu = std::move(pixels);
    // The new block covers the whole level, so the copy is current and a later lock needs no
    // read-back.
    s->cpuValid = true;
    if (s->OnGpu()) {
        s->Upload(s->Whole());
        // Same follow-up as in UnlockRect: filling level 0 marks an automatic mip chain for
        // rebuilding.
        c->LevelWritten(level);
    }
    return Ok;
}

}  // namespace korvo::gfx
