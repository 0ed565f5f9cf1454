// The sprite commands: making, placing and deleting sprites, their shape, appearance, frames
// and animation, the getters, collision tests and pastes. Every command checks the sprite number
// and the sprite's existence first and records the error code when it refuses.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/errors.h"
#include "core/runtime.h"
#include "platform/os/os.h"
#include "sprite/sprite.h"
#include "sprite/sprite_internal.h"

namespace korvo::sprite {

namespace {

// Codes passed to RecordRuntimeError. A command that fails one of its argument checks records the
// code and returns at that point, so the order of the checks decides which code a call with
// several bad arguments leaves.
constexpr int ErrSheetNotMade = 300;
constexpr int ErrNumber = 301;
constexpr int ErrMissing = 302;
constexpr int ErrBackdropMode = 303;
constexpr int ErrTransparency = 304;
constexpr int ErrScale = 311;
constexpr int ErrSize = 312;
constexpr int ErrAlpha = 314;
constexpr int ErrColour = 315;
constexpr int ErrDelay = 316;
constexpr int ErrVertex = 317;
constexpr int ErrAcross = 318;
constexpr int ErrDown = 319;
constexpr int ErrSheetImage = 320;
constexpr int ErrInUse = 321;
constexpr int ErrImage = 501;

// The same limit as an unsigned value, for arguments where zero is allowed: one comparison after a
// cast to uint32_t refuses both ends, since -1 becomes 4294967295.
constexpr uint32_t MaxNumber = uint32_t(MaxSpriteNumber);

bool InRange(int n) { return n >= 1 && n <= MaxSpriteNumber; }

// The sprite of a command, or null with 301 (number out of range) or 302 (missing) recorded.
SpriteRecord* Checked(int sprite) {
    // The range test comes before the lookup, so a number that could not belong to a sprite gives
    // 301 and not 302.
    if (!InRange(sprite)) {
        RecordRuntimeError(ErrNumber);
        return nullptr;
    }
    if (!FindSprite(sprite)) {
        RecordRuntimeError(ErrMissing);
        return nullptr;
    }
    // FindSprite leaves the sprite it found in the module's current pointer, which is why the
    // result is read from there. Every command that goes through this check therefore also changes
    // the current sprite.
    return Module().current;
}

// Alpha, red, green and blue share one packed value that each of the vertices holds, so a change
// to any of them has to be followed by this call, or the vertices keep the old colour. Packing
// from the record keeps the components that were not changed.
void Repack(SpriteRecord& r) {
    uint32_t c = PackColour(r);
    for (SpriteVertex& v : r.vertices) v.colour = c;
}

// Makes the sprite; null (with 501) when the image has no texture.
SpriteRecord* CreateSprite(int image, int sprite, int x, int y) {
    SpriteModule& m = Module();
    // The first sprite switches the backdrop mode to 2 unless SetSprite has chosen a mode before,
    // because SetSprite clears the same flag.
    if (m.firstSprite) {
        m.firstSprite = false;
        m.backdropMode = 2;
    }
    SpriteRecord r;
    r.device = m.device;
    r.x = float(x);
    r.y = float(y);
    r.image = image;
    r.width = ImageWidth(image);
    r.height = ImageHeight(image);
    r.texture = ImageTexture(image);
    r.uMax = ImageURatio(image);
    r.vMax = ImageVRatio(image);
    // Corner order is top left, top right, bottom left, bottom right. An image of 64 by 32 gives
    // (0,0), (64,0), (0,32) and (64,32), with texture coordinates that run up to uMax and vMax
    // instead of 1.
    const float xs[4] = {0, float(r.width), 0, float(r.width)};
    const float ys[4] = {0, 0, float(r.height), float(r.height)};
    const float us[4] = {0, r.uMax, 0, r.uMax};
    const float vs[4] = {0, 0, r.vMax, r.vMax};
    for (int i = 0; i < 4; ++i)
        r.vertices[i] = SpriteVertex{xs[i], ys[i], 0.5f, 1.0f, 0xFFFFFFFFu, us[i], vs[i]};
    // NoImage is let through without a texture, because SetSprite makes a sprite before it has a
    // picture. Any other image without one stops here, before the record enters the store.
    if (!r.texture && image != NoImage) {
        RecordRuntimeError(ErrImage);
        return nullptr;
    }
    SpriteRecord* added = m.store.AddSpriteRecord(r, sprite);
    m.current = added;
    // The corners set above start at the origin; this call moves them to the requested place, and
    // it works on the stored record, not on the local one.
    UpdateSpriteVertices(*added, x, y);
    return added;
}

// The sprite's collision result against `target` (0: the first other sprite overlapping it).
int CollisionResult(SpriteRecord* r, int sprite, int target) {
    SpriteModule& m = Module();
    if (target == 0) {
        for (CSpriteDrawList::Node* n = m.store.Head(); n; n = n->next)
            if (n->number != sprite && SpritesOverlap(r, &n->record)) return n->number;
        return 0;
    }
    return SpritesOverlap(r, m.store.Find(target)) ? 1 : 0;
}

}  // namespace

// ---- Making and deleting -------------------------------------------------------------------

void PlaceSprite(int sprite, int x, int y, int image) {
    if (!InRange(sprite)) return RecordRuntimeError(ErrNumber);
    if (image < 1 || image > MaxSpriteNumber) return RecordRuntimeError(ErrImage);
    // FindSprite also makes an existing sprite current, and the record is taken from there below.
    // A missing sprite is not an error here: it is created.
    if (!FindSprite(sprite)) {
        CreateSprite(image, sprite, x, y);
        return;
    }
    SpriteRecord& r = *Module().current;
    r.x = float(x);
    r.y = float(y);
    // A sheet keeps its image whatever number is passed, since its cell sizes and counts belong to
    // that image. For a plain sprite the lookups are made only when the number changes.
    if (!r.sheet && r.image != image) {
        r.image = image;
        r.width = ImageWidth(image);
        r.height = ImageHeight(image);
        r.texture = ImageTexture(image);
        r.uMax = ImageURatio(image);
        r.vMax = ImageVRatio(image);
    }
    UpdateSpriteVertices(r, x, y);
    UpdateSpriteUV(r);
}

// All three arguments are checked before a sprite is made or the module is changed. The backdrop
// mode belongs to the module and so applies beyond this sprite, while the transparency is stored
// in the sprite alone.
void SetSprite(int sprite, int backdropMode, int transparency) {
    if (!InRange(sprite)) return RecordRuntimeError(ErrNumber);
    if (uint32_t(backdropMode) > 2) return RecordRuntimeError(ErrBackdropMode);
    if (uint32_t(transparency) > 1) return RecordRuntimeError(ErrTransparency);
    SpriteModule& m = Module();
    SpriteRecord* r = m.store.Find(sprite);
    // Creation has to come before the mode is stored: making the very first sprite sets the mode
    // to 2, which would replace the caller's choice.
    if (!r) r = CreateSprite(NoImage, sprite, 0, 0);
    m.backdropMode = backdropMode;
    m.firstSprite = false;
    if (r) r->transparent = uint8_t(transparency);
}

void DeleteSprite(int sprite) {
    if (!Checked(sprite)) return;
    SpriteModule& m = Module();
    m.store.DeleteSpriteRecord(sprite);
    // With the last sprite gone the backdrop mode returns to 0.
    if (m.store.Count() == 0) m.backdropMode = 0;
}

void CloneSprite(int sprite, int newSprite) {
    SpriteRecord* r = Checked(sprite);
    if (!r) return;
    if (!InRange(newSprite)) return RecordRuntimeError(ErrNumber);
    SpriteModule& m = Module();
    // This also refuses a clone onto the sprite's own number, as the source itself is found there.
    if (m.store.Find(newSprite)) return RecordRuntimeError(ErrInUse);
    // The clone starts with the source's whole state, including position, size, colours, animation
    // progress and collision memory; afterwards the two records change separately.
    SpriteRecord copy = *r;
    m.store.AddSpriteRecord(copy, newSprite);
}

void LoadSpriteSheet(int sprite, const char* file, int across, int down, int image) {
    if (!InRange(sprite)) return RecordRuntimeError(ErrNumber);
    SpriteModule& m = Module();
    if (m.store.Find(sprite)) return RecordRuntimeError(ErrInUse);
    if (!InRange(across)) return RecordRuntimeError(ErrAcross);
    if (!InRange(down)) return RecordRuntimeError(ErrDown);
    if (uint32_t(image) > MaxNumber) return RecordRuntimeError(ErrSheetImage);
    // The name goes to the image loader in a 260-character buffer; the loader runs the media
    // hooks (resolve, decipher, encipher) once. Running them here as well would decipher the
    // file twice and the load would read garbage whenever the media cipher is on.
    char name[260] = {};
    // At most 259 characters are copied into the zeroed buffer, so the last one stays zero and a
    // longer name is cut but still terminated. A null name gives an empty one.
    if (file) std::strncpy(name, file, sizeof(name) - 1);
    const ImageServices& s = m.images;
    // An image already held under the number is deleted before the new one is loaded. The services
    // are optional pointers, and a step whose pointer is not set is skipped.
    if (s.ImageExists && s.ImageExists(image) && s.DeleteImage) s.DeleteImage(image);
    if (s.LoadImageWithModeTwin) s.LoadImageWithModeTwin(name, image, 1);
    // The sprite does not exist yet, so this call creates it, far off at -1000000 until the
    // program places it.
    PlaceSprite(sprite, -1000000, -1000000, image);
    SpriteRecord* r = m.store.Find(sprite);
    // The sprite is missing when its creation was refused, for instance because the image has no
    // texture. In that case 501 was recorded first and 300 follows it.
    if (!r) return RecordRuntimeError(ErrSheetNotMade);
    r->sheet = 1;
    r->image = image;
    // An image of 256 by 128 with 4 across and 2 down gives cells of 64 by 64 and a count of 8.
    // The division drops remainders: 130 across 4 gives cells 32 wide.
    r->cellWidth = ImageWidth(image) / across;
    r->cellHeight = ImageHeight(image) / down;
    r->uMax = ImageURatio(image);
    r->vMax = ImageVRatio(image);
    // Both counts are at most 22,000,000: the product is kept within 32 bits.
    r->cellCount = int32_t(std::min<int64_t>(int64_t(across) * down, INT32_MAX));
    r->currentFrame = 0;
    r->shownFrame = 0;
    r->across = across;
    r->down = down;
    // These two calls come last because they need the sheet flag and the cell fields set above.
    // The size is made explicit so that the sprite measures one cell and not the whole image.
    SetSpriteFrame(sprite, 1);
    SizeSprite(sprite, r->cellWidth, r->cellHeight);
}

// ---- Placement and shape -------------------------------------------------------------------

void MoveSprite(int sprite, float distance) {
    SpriteRecord* r = Checked(sprite);
    if (!r) return;
    // The factor turns degrees into radians. Angle 0 lowers y and angle 90 raises x, so a distance
    // of 10 at 90 degrees adds 10 to x and leaves y practically unchanged. The position is a
    // float, so fractions add up over repeated moves.
    float rad = r->angle * 0.017453292f;
    r->x += std::sin(rad) * distance;
    r->y -= std::cos(rad) * distance;
    UpdateSpriteVerticesAtPosition(*r);
}

void RotateSprite(int sprite, float angle) {
    SpriteRecord* r = Checked(sprite);
    if (!r) return;
    // The angle replaces the earlier one and is not added to it; it is stored as given, without
    // being wrapped to a full turn.
    r->angle = angle;
    UpdateSpriteVerticesAtPosition(*r);
}

void OffsetSprite(int sprite, int x, int y) {
    SpriteRecord* r = Checked(sprite);
    if (!r) return;
    r->offsetX = x;
    r->offsetY = y;
    UpdateSpriteVerticesAtPosition(*r);
}

void SizeSprite(int sprite, int width, int height) {
    SpriteRecord* r = Checked(sprite);
    if (!r) return;
    if (width < 0 || height < 0) return RecordRuntimeError(ErrSize);
    // The explicit size takes precedence over the scaled image size in GetSpriteWidth and
    // GetSpriteHeight. A size of 0 reads there as no explicit size, but the scale is then 0 too,
    // so the reported size is still 0.
    r->explicitWidth = r->width = width;
    r->explicitHeight = r->height = height;
    // The scale becomes the size over 100, not a ratio to the image: a width of 50 stores 0.5, and
    // GetSpriteScaleX then returns 50.
    r->scaleX = float(width) / 100.0f;
    r->scaleY = float(height) / 100.0f;
    UpdateSpriteVerticesAtPosition(*r);
}

void ScaleSprite(int sprite, float percent) {
    SpriteRecord* r = Checked(sprite);
    if (!r) return;
    // Written as a negated range test so that NaN, for which every comparison is false, is refused
    // as well.
    if (!(percent >= 0 && percent <= 250000.0f)) return RecordRuntimeError(ErrScale);
    // The explicit size must be cleared, or the size getters would go on returning it and ignore
    // the new scale.
    r->explicitWidth = r->explicitHeight = 0;
    TakeImageSize(*r);
    r->scaleX = r->scaleY = percent / 100.0f;
    UpdateSpriteVerticesAtPosition(*r);
}

void ScaleSpriteInteger(int sprite, int percent) { ScaleSprite(sprite, float(percent)); }

void StretchSprite(int sprite, int xPercent, int yPercent) {
    SpriteRecord* r = Checked(sprite);
    if (!r) return;
    if (xPercent < 0 || xPercent > 250000 || yPercent < 0 || yPercent > 250000)
        return RecordRuntimeError(ErrScale);
    // Clearing the explicit size lets the scale count again, here with a factor for each axis: 150
    // and 50 store 1.5 and 0.5.
    r->explicitWidth = r->explicitHeight = 0;
    r->scaleX = float(xPercent) / 100.0f;
    r->scaleY = float(yPercent) / 100.0f;
    UpdateSpriteVerticesAtPosition(*r);
}

void MirrorSprite(int sprite) {
    SpriteRecord* r = Checked(sprite);
    if (!r) return;
    // A toggle: a second call undoes the first. Only the texture coordinates are refreshed, as the
    // corners stay where they are.
    r->mirror = !r->mirror;
    UpdateSpriteUV(*r);
}

void FlipSprite(int sprite) {
    SpriteRecord* r = Checked(sprite);
    if (!r) return;
    r->flip = !r->flip;
    UpdateSpriteUV(*r);
}

// ---- Appearance ----------------------------------------------------------------------------

void HideSprite(int sprite) {
    if (SpriteRecord* r = Checked(sprite)) r->visible = 0;
}

void ShowSprite(int sprite) {
    if (SpriteRecord* r = Checked(sprite)) r->visible = 1;
}

void HideAllSprites() {
    // Walks the whole draw list without a number to check, so with no sprites it does nothing and
    // records no error.
    for (CSpriteDrawList::Node* n = Module().store.Head(); n; n = n->next) n->record.visible = 0;
}

void ShowAllSprites() {
    for (CSpriteDrawList::Node* n = Module().store.Head(); n; n = n->next) n->record.visible = 1;
}

void SetSpriteImage(int sprite, int image) {
    SpriteRecord* r = Checked(sprite);
    if (!r) return;
    if (image < 1 || image > MaxSpriteNumber) return RecordRuntimeError(ErrImage);
    r->image = image;
    r->texture = ImageTexture(image);
    r->uMax = ImageURatio(image);
    r->vMax = ImageVRatio(image);
    UpdateSpriteUV(*r);
}

void SetSpriteAlpha(int sprite, int alpha) {
    SpriteRecord* r = Checked(sprite);
    if (!r) return;
    // The cast makes a negative alpha a huge number, so this one test keeps the value within 0 to
    // 255.
    if (uint32_t(alpha) > 255) return RecordRuntimeError(ErrAlpha);
    r->alpha = alpha;
    Repack(*r);
}

void SetSpriteDiffuse(int sprite, int red, int green, int blue) {
    SpriteRecord* r = Checked(sprite);
    if (!r) return;
    if (uint32_t(red) > 255 || uint32_t(green) > 255 || uint32_t(blue) > 255)
        return RecordRuntimeError(ErrColour);
    r->red = red;
    r->green = green;
    r->blue = blue;
    Repack(*r);
}

void SetSpritePriority(int sprite, int priority) {
    SpriteRecord* r = Checked(sprite);
    if (!r) return;
    r->priority = priority;
    SpriteModule& m = Module();
    // The module's highest priority is only raised here: giving a sprite 5 and then 2 leaves it at
    // 5, so it is an upper bound and not necessarily a priority still in use.
    if (priority > m.highestPriority) m.highestPriority = priority;
}

void SetSpriteVertexUV(int sprite, int vertex, float u, float v) {
    SpriteRecord* r = Checked(sprite);
    if (!r) return;
    // Vertices are numbered 0 to 3 in the corner order that CreateSprite sets up.
    if (uint32_t(vertex) > 3) return RecordRuntimeError(ErrVertex);
    r->vertices[vertex].u = u;
    r->vertices[vertex].v = v;
}

void SetSpriteTextureCoord(int sprite, int vertex, float u, float v) {
    SetSpriteVertexUV(sprite, vertex, u, v);
}

// One setting for the whole module, not for a single sprite.
void SetSpriteFiltering(int flag) { Module().filtering = flag != 0; }

// ---- Animation -----------------------------------------------------------------------------

void SetSpriteFrame(int sprite, int frame) {
    SpriteRecord* r = Checked(sprite);
    if (!r) return;
    // Callers count frames from 1 and cells are indexed from 0; both 1 and 0 select the first
    // cell. A negative frame becomes a huge unsigned value and is refused before ShowSpriteFrame
    // is called.
    if (frame > 0) --frame;
    if (uint32_t(frame) > MaxNumber || !ShowSpriteFrame(*r, frame)) return RecordRuntimeError(ErrImage);
}

// Advances the animation by at most one frame a call, so the program has to call it repeatedly.
// With first 2 and last 4 on a sheet, the stored bounds are 1 and 3, and successive steps show
// cells 1, 2, 3 and then 1 again.
void PlaySprite(int sprite, int first, int last, int delay) {
    SpriteRecord* r = Checked(sprite);
    if (!r) return;
    if (!InRange(first) || !InRange(last)) return RecordRuntimeError(ErrImage);
    if (uint32_t(delay) > MaxNumber) return RecordRuntimeError(ErrDelay);
    r->firstFrame = first - 1;
    r->lastFrame = last - 1;
    r->delay = delay;
    // The first call only sets the starting frame; showing frames begins with a later call.
    if (!r->animationStarted) {
        r->currentFrame = first - 1;
        r->animationStarted = 1;
        return;
    }
    // Only a sheet has cells; a plain sprite's frames are image numbers.
    if (r->sheet && r->currentFrame > r->cellCount) return RecordRuntimeError(ErrImage);
    uint32_t now = os::Milliseconds();
    r->timeNow = now;
    // More than the delay must have passed: with a delay of 100, a call after 100 milliseconds
    // waits and one after 101 steps.
    if (now - r->lastStepTime <= uint32_t(delay)) return;
    int32_t frame = r->currentFrame;
    if (r->sheet) {
        // The shown frame moves with the cell actually shown: a frame past the last cell
        // changes nothing, and the sprite keeps reporting the cell it still shows.
        ShowSpriteFrame(*r, frame);
        r->width = r->cellWidth;
        r->height = r->cellHeight;
    } else {
        // A plain sprite steps through the images numbered first .. last (those that exist).
        ShowSpriteFrame(*r, frame + 1);
    }
    // The current frame is the next one to show, already ahead of the picture on the sprite. A
    // frame at or beyond the end goes back to the first, which also catches a position left over
    // from a longer range; when first is not below last, the first frame repeats.
    r->currentFrame = frame < last - 1 ? frame + 1 : first - 1;
    r->lastStepTime = now;
}

// ---- Queries -------------------------------------------------------------------------------

int SpriteExists(int sprite) {
    if (!InRange(sprite)) {
        RecordRuntimeError(ErrNumber);
        return 0;
    }
    // A missing sprite is an ordinary answer here, so 302 is not recorded; only a number out of
    // range is an error.
    return Module().store.Find(sprite) ? 1 : 0;
}

// A sprite can really stand at -1, so the value alone does not prove a failure; the recorded error
// tells the two apart. The same holds for y and the offsets.
int GetSpriteX(int sprite) {
    SpriteRecord* r = Checked(sprite);
    return r ? TruncateToInteger(r->x) : -1;
}

int GetSpriteY(int sprite) {
    SpriteRecord* r = Checked(sprite);
    return r ? TruncateToInteger(r->y) : -1;
}

int GetSpriteImage(int sprite) {
    SpriteRecord* r = Checked(sprite);
    return r ? r->image : -1;
}

int GetSpriteWidth(int sprite) {
    SpriteRecord* r = Checked(sprite);
    if (!r) return -1;
    TakeImageSize(*r);
    // Without an explicit size the scaled image size is cut to a whole number: 33 at a scale of
    // 0.5 gives 16.
    return r->explicitWidth != 0 ? r->explicitWidth : int(float(r->width) * r->scaleX);
}

int GetSpriteHeight(int sprite) {
    SpriteRecord* r = Checked(sprite);
    if (!r) return -1;
    TakeImageSize(*r);
    return r->explicitHeight != 0 ? r->explicitHeight : int(float(r->height) * r->scaleY);
}

int GetSpriteScaleX(int sprite) {
    SpriteRecord* r = Checked(sprite);
    return r ? int(r->scaleX * 100.0f) : -1;
}

int GetSpriteScaleY(int sprite) {
    SpriteRecord* r = Checked(sprite);
    return r ? int(r->scaleY * 100.0f) : -1;
}

// Failure returns 0 here and in GetSpriteFlipped, the same as for a sprite that is not mirrored or
// flipped, and not the -1 of most getters.
int GetSpriteMirrored(int sprite) {
    SpriteRecord* r = Checked(sprite);
    return r ? r->mirror : 0;
}

int GetSpriteFlipped(int sprite) {
    SpriteRecord* r = Checked(sprite);
    return r ? r->flip : 0;
}

int GetSpriteOffsetX(int sprite) {
    SpriteRecord* r = Checked(sprite);
    return r ? r->offsetX : -1;
}

int GetSpriteOffsetY(int sprite) {
    SpriteRecord* r = Checked(sprite);
    return r ? r->offsetY : -1;
}

int GetSpriteAlpha(int sprite) {
    SpriteRecord* r = Checked(sprite);
    return r ? r->alpha : -1;
}

int GetSpriteRed(int sprite) {
    SpriteRecord* r = Checked(sprite);
    return r ? r->red : -1;
}

int GetSpriteGreen(int sprite) {
    SpriteRecord* r = Checked(sprite);
    return r ? r->green : -1;
}

int GetSpriteBlue(int sprite) {
    SpriteRecord* r = Checked(sprite);
    return r ? r->blue : -1;
}

int GetSpriteFrame(int sprite) {
    SpriteRecord* r = Checked(sprite);
    if (!r) return -1;
    // A sheet reports the cell on show, counted from 1; currentFrame would not do, since
    // PlaySprite has already moved it on. A plain sprite's frames are images, so it reports its
    // image number.
    return r->sheet ? r->shownFrame + 1 : r->image;
}

int SpriteVisible(int sprite) {
    SpriteRecord* r = Checked(sprite);
    return r ? r->visible : -1;
}

float GetSpriteAngle(int sprite) {
    SpriteRecord* r = Checked(sprite);
    return r ? r->angle : -1.0f;
}

// ---- Collision -----------------------------------------------------------------------------

int SpriteCollision(int sprite, int target) {
    SpriteRecord* r = Checked(sprite);
    if (!r) return 0;
    if (uint32_t(target) > MaxNumber) {
        RecordRuntimeError(ErrNumber);
        return 0;
    }
    // Target 0 means any other sprite and therefore skips the existence check.
    if (target > 0 && !Module().store.Find(target)) {
        RecordRuntimeError(ErrMissing);
        return 0;
    }
    return CollisionResult(r, sprite, target);
}

// Reports the start of a contact, not its duration: if the overlap test gives 0, 1, 1, 0, 1 on
// successive calls, this returns 0, 1, 0, 0, 1.
int SpriteHit(int sprite, int target) {
    SpriteRecord* r = Checked(sprite);
    if (!r) return 0;
    if (uint32_t(target) > MaxNumber) {
        RecordRuntimeError(ErrNumber);
        return 0;
    }
    int result = CollisionResult(r, sprite, target);
    // There is one memory for each sprite, not for each pair, so calls with different targets
    // share it. With target 0, passing straight from one sprite to another without a free call
    // between them reports only the first.
    int kept = r->hitMemory;
    r->hitMemory = result;
    return result > 0 && kept == 0 ? result : 0;
}

// ---- Drawing at once -----------------------------------------------------------------------

void PasteSprite(int sprite, int x, int y) {
    SpriteRecord* r = Checked(sprite);
    if (!r) return;
    // Only the vertices move to the paste position; the sprite's own x and y stay as they are,
    // which lets the last call put the vertices back.
    UpdateSpriteVertices(*r, x, y);
    uint8_t visible = r->visible;
    // Made visible for this one draw so that a hidden sprite can be pasted too; the earlier state
    // is restored right after it.
    r->visible = 1;
    DrawSingleSprite(*r);
    r->visible = visible;
    UpdateSpriteVerticesAtPosition(*r);
}

}  // namespace korvo::sprite
