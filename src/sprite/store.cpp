// The sprite store and the geometry of one sprite: vertex positions (truncated sizes, the
// half-pixel bias, rotation through the angle tables), texture coordinates of a whole image or
// of a sheet cell, and the overlap test the collision commands use.
#include <algorithm>
#include <cmath>

#include "sprite/sprite_internal.h"

namespace korvo::sprite {

// ---- Store -------------------------------------------------------------------------------------

CSpriteDrawList::CSpriteDrawList() { drawArray.reserve(100); }

// The high bits of the number choose a page and the low PageBits bits a slot in it, so the mask
// needs PageSlots to be a power of two. A null result means that the page is absent. A non-null
// one may still point to an empty slot, so callers test both. A negative number turns into a very
// large page index here and normally falls outside the vector.
std::unique_ptr<CSpriteDrawList::Node>* CSpriteDrawList::Slot(int32_t number) const {
    const uint32_t n = uint32_t(number), page = n >> PageBits;
    if (page >= pages.size() || !pages[page]) return nullptr;
    return &pages[page]->slots[n & (PageSlots - 1)];
}

// The returned pointer stays valid until this number is deleted or added again, or the store is
// cleared. Records live in separately allocated nodes, so adding other sprites never moves them.
SpriteRecord* CSpriteDrawList::AddSpriteRecord(const SpriteRecord& record, int32_t number) {
    // Deleting first keeps at most one record per number and keeps the counters right. It must
    // come before the page is looked up, because deleting the last sprite of a page frees that
    // page. It also means that the record passed in must not be the stored one of the same number.
    DeleteSpriteRecord(number);
    // Every caller takes numbers from 1 to MaxSpriteNumber; any other one is kept all the same.
    const uint32_t page = uint32_t(number) >> PageBits;
    if (page >= pages.size()) pages.resize(size_t(page) + 1);
    if (!pages[page]) pages[page] = std::make_unique<Page>();
    // The page's own counter must match its filled slots, since DeleteSpriteRecord frees the page
    // when it drops to zero.
    ++pages[page]->used;
    ++count;
    // Slot cannot return null here, because the page was created just above.
    std::unique_ptr<Node>& slot = *Slot(number);
    slot = std::make_unique<Node>();
    Node* node = slot.get();
    node->number = number;
    node->record = record;
    // New nodes join at the tail, so the list runs in order of creation. Adding an existing number
    // again moves it to the end.
    node->prev = tail;
    if (tail)
        tail->next = node;
    else
        head = node;
    tail = node;
    return &node->record;
}

void CSpriteDrawList::DeleteSpriteRecord(int32_t number) {
    std::unique_ptr<Node>* slot = Slot(number);
    // Deleting a number that has no sprite does nothing, which lets AddSpriteRecord call this
    // without checking.
    if (!slot || !*slot) return;
    Node* node = slot->get();
    node->record.texture = nullptr;
    // The links are repaired while the node is still alive. A missing neighbour means the node was
    // at that end of the list, so head or tail moves instead.
    if (node->prev)
        node->prev->next = node->next;
    else
        head = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        tail = node->prev;
    SpriteModule& m = Module();
    // The current sprite is a plain pointer into the node, so it has to be dropped before the node
    // is destroyed.
    if (m.current == &node->record) m.current = nullptr;
    slot->reset();
    --count;
    std::unique_ptr<Page>& page = pages[uint32_t(number) >> PageBits];
    // The slot lies inside the page, so the page can go only after the slot was emptied. Its entry
    // in the vector stays as a null pointer, which Slot reads as no sprite.
    if (--page->used == 0) page.reset();
}

void CSpriteDrawList::ClearSprites() {
    // The pages own all nodes. The list ends, the draw array and the current sprite merely point
    // at them, so each is reset as well.
    pages.clear();
    count = 0;
    head = tail = nullptr;
    drawArray.clear();
    Module().current = nullptr;
}

SpriteRecord* CSpriteDrawList::Find(int32_t number) const {
    const std::unique_ptr<Node>* slot = Slot(number);
    return slot && *slot ? &(*slot)->record : nullptr;
}

void CSpriteDrawList::AddToDrawArray(SpriteRecord* record) {
    // Capacity doubles when full, so the 100 entries reserved by the constructor grow to 200 and
    // then 400. The array stores bare pointers and owns no record.
    if (drawArray.size() == drawArray.capacity())
        drawArray.reserve(std::max<size_t>(drawArray.capacity() * 2, 100));
    drawArray.push_back(record);
}

bool FindSprite(int32_t number) {
    SpriteModule& m = Module();
    // A failed search also changes the current sprite: it becomes null and the earlier choice is
    // lost.
    m.current = m.store.Find(number);
    return m.current != nullptr;
}

// ---- Tables ------------------------------------------------------------------------------------

void FillTables() {
    // Each index is a whole angle in degrees, so sinTable[90] is about 1. RotateSpriteVertices
    // reads these tables and needs them filled beforehand.
    SpriteModule& m = Module();
    for (int i = 0; i < 360; ++i) {
        float a = float(i * 3.1415927 / 180.0);
        m.cosTable[i] = std::cos(a);
        m.sinTable[i] = std::sin(a);
    }
}

// ---- Image queries -------------------------------------------------------------------------------

gfx::BaseTexture* ImageTexture(int image) {
    const ImageServices& s = Module().images;
    return image == NoImage || !s.GetImageTexture ? nullptr : s.GetImageTexture(image);
}
int ImageWidth(int image) {
    // The result is -1 both for NoImage and when the width service is not bound, so a caller
    // cannot tell the two apart.
    const ImageServices& s = Module().images;
    return image == NoImage || !s.GetImageWidth ? -1 : s.GetImageWidth(image);
}
int ImageHeight(int image) {
    const ImageServices& s = Module().images;
    return image == NoImage || !s.GetImageHeight ? -1 : s.GetImageHeight(image);
}
float ImageURatio(int image) {
    // The fallback of 1 stands for the whole texture, which leaves coordinates scaled by it
    // unchanged.
    const ImageServices& s = Module().images;
    return image == NoImage || !s.GetImageURatio ? 1.0f : s.GetImageURatio(image);
}
float ImageVRatio(int image) {
    const ImageServices& s = Module().images;
    return image == NoImage || !s.GetImageVRatio ? 1.0f : s.GetImageVRatio(image);
}

void TakeImageSize(SpriteRecord& r) {
    // A sheet sprite is one cell of its image: taking the whole picture's size would draw the
    // cell stretched over the sheet's size.
    if (r.sheet && r.across > 0 && r.down > 0) {
        r.width = r.cellWidth;
        r.height = r.cellHeight;
        return;
    }
    r.width = ImageWidth(r.image);
    r.height = ImageHeight(r.image);
}

// ---- Vertices ------------------------------------------------------------------------------------

uint32_t PackColour(const SpriteRecord& r) {
    // Alpha takes the top byte, then red, green and blue. Alpha 255, red 16, green 0 and blue 1
    // give 0xFF100001. The masks keep a channel from spilling into its neighbour, but they wrap
    // and do not clamp: 256 would become 0.
    return (uint32_t(r.alpha) & 0xFF) << 24 | (uint32_t(r.red) & 0xFF) << 16 |
           (uint32_t(r.green) & 0xFF) << 8 | (uint32_t(r.blue) & 0xFF);
}

// Corner positions for the hotspot at (x, y), unrotated. Sizes and scaled offsets are truncated
// to whole pixels, and 0.5 is taken off so that texel centres land on pixel centres.
static void ComputeSpriteVertices(SpriteRecord& r, float x, float y) {
    float left, top;
    int w, h;
    // Scaling applies only while both explicit sizes are zero. With width 33, offset 5, scale 0.5
    // and x = 100, w is 16, left is 98, and the corners lie at 97.5 and 113.5. Once either
    // explicit size is set, both are taken as they are and the offsets are not scaled.
    if (r.explicitWidth == 0 && r.explicitHeight == 0) {
        w = int(float(r.width) * r.scaleX);
        h = int(float(r.height) * r.scaleY);
        left = x - float(int(float(r.offsetX) * r.scaleX));
        top = y - float(int(float(r.offsetY) * r.scaleY));
    } else {
        w = r.explicitWidth;
        h = r.explicitHeight;
        left = x - float(r.offsetX);
        top = y - float(r.offsetY);
    }
    SpriteVertex* v = r.vertices;
    // Corner order is top left, top right, bottom left, bottom right. UpdateSpriteUV fills its
    // coordinates in the same order, so the two must change together.
    v[0].x = v[2].x = left - 0.5f;
    v[1].x = v[3].x = left + float(w) - 0.5f;
    v[0].y = v[1].y = top - 0.5f;
    v[2].y = v[3].y = top + float(h) - 0.5f;
}

static void RotateSpriteVertices(SpriteRecord& r) {
    const SpriteModule& m = Module();
    int a = int(r.angle);
    float s, c;
    // The tables serve only whole degrees from 0 to 359. An angle of 45.5 truncates to 45, fails
    // the comparison and is computed directly, as are -90 and 360.
    if (a >= 0 && a <= 359 && float(a) == r.angle) {
        s = m.sinTable[a];
        c = m.cosTable[a];
    } else {
        float rad = r.angle * 0.017453292f;
        s = std::sin(rad);
        c = std::cos(rad);
    }
    // The corners are built around a hotspot at the origin, so that the turn pivots on the
    // hotspot. The sprite's position is added after the rotation.
    ComputeSpriteVertices(r, 0, 0);
    for (SpriteVertex& v : r.vertices) {
        // Both old coordinates are copied first, because the new y still needs the old x.
        float px = v.x, py = v.y;
        v.x = px * c - py * s + r.x;
        v.y = px * s + py * c + r.y;
    }
}

void UpdateSpriteVertices(SpriteRecord& r, int x, int y) {
    if (r.angle == 0) {
        ComputeSpriteVertices(r, float(x), float(y));
        return;
    }
    // RotateSpriteVertices takes the position from the record, so the requested one is put there
    // for the call and the stored one restored afterwards. Only the vertices change.
    float keptX = r.x, keptY = r.y;
    r.x = float(x);
    r.y = float(y);
    RotateSpriteVertices(r);
    r.x = keptX;
    r.y = keptY;
}

// The stored position is truncated towards zero before use, so 10.7 draws at 10 and -0.5 at 0.
void UpdateSpriteVerticesAtPosition(SpriteRecord& r) { UpdateSpriteVertices(r, int(r.x), int(r.y)); }

// ---- Texture coordinates ---------------------------------------------------------------------

void UpdateSpriteUV(SpriteRecord& r) {
    SpriteVertex* v = r.vertices;
    if (r.sheet && r.across > 0 && r.down > 0) {
        float cellU = r.uMax / float(r.across), cellV = r.vMax / float(r.down);
        // Frames count from 0 along each row. On a sheet 4 across and 2 down with both maxima 1,
        // frame 5 is column 1, row 1: u runs from 0.25 to 0.5 and v from 0.5 to 1.
        int column = r.currentFrame % r.across, row = r.currentFrame / r.across;
        float leftU = float(column) * cellU, rightU = leftU + cellU;
        float bottomV = r.vMax - float(r.down - row - 1) * cellV, topV = bottomV - cellV;
        // Mirror and flip both swap left and right: a sheet cell is never turned upside down.
        if (r.mirror || r.flip) std::swap(leftU, rightU);
        v[0].u = v[2].u = leftU;
        v[1].u = v[3].u = rightU;
        v[0].v = v[1].v = topV;
        v[2].v = v[3].v = bottomV;
        return;
    }
    // For a whole image the two flags act independently: mirror swaps left and right, flip swaps
    // top and bottom.
    float leftU = 0, rightU = r.uMax, topV = 0, bottomV = r.vMax;
    if (r.mirror) std::swap(leftU, rightU);
    if (r.flip) std::swap(topV, bottomV);
    v[0].u = v[2].u = leftU;
    v[1].u = v[3].u = rightU;
    v[0].v = v[1].v = topV;
    v[2].v = v[3].v = bottomV;
}

bool ShowSpriteFrame(SpriteRecord& r, int32_t frame) {
    if (r.sheet && r.across > 0 && r.down > 0) {
        // Frames run 0 .. cells - 1; a frame equal to the cell count would show the strip of
        // texture below the sheet, so it changes nothing, like any larger frame.
        if (frame >= r.cellCount) return false;
        r.currentFrame = frame;
        r.shownFrame = frame;
        r.width = r.cellWidth;
        r.height = r.cellHeight;
        UpdateSpriteUV(r);
        return true;
    }
    // A sheet without a usable grid has no cell to choose, so the call succeeds and changes
    // nothing.
    if (r.sheet) return true;
    const ImageServices& s = Module().images;
    // For a plain sprite the frame is an image number. A missing image returns false before any
    // field is touched. On success the width and height stay as they were, since TakeImageSize is
    // a separate step.
    if (!s.ImageExists || !s.ImageExists(frame)) return false;
    r.image = frame;
    r.texture = ImageTexture(frame);
    UpdateSpriteUV(r);
    return true;
}

// ---- Overlap -----------------------------------------------------------------------------------

bool SpritesOverlap(const SpriteRecord* a, const SpriteRecord* b) {
    // Image numbers of zero or less never collide, whatever the vertices hold.
    if (!a || !b || a->image <= 0 || b->image <= 0) return false;
    // The box is upright and encloses all four corners, so a rotated sprite collides over a larger
    // area than it covers. The starting values assume coordinates between -100000 and 100000. The
    // vertices are read as last computed, not refreshed from the position.
    auto bounds = [](const SpriteRecord* r, float* box) {
        box[0] = box[1] = 100000.0f;
        box[2] = box[3] = -100000.0f;
        for (const SpriteVertex& v : r->vertices) {
            box[0] = std::min(box[0], v.x);
            box[1] = std::min(box[1], v.y);
            box[2] = std::max(box[2], v.x);
            box[3] = std::max(box[3], v.y);
        }
    };
    float ba[4], bb[4];
    bounds(a, ba);
    bounds(b, bb);
    // Touching edges count as overlap: boxes spanning 0 to 10 and 10 to 20 on one axis meet there.
    return ba[2] >= bb[0] && ba[0] <= bb[2] && ba[3] >= bb[1] && ba[1] <= bb[3];
}

}  // namespace korvo::sprite
