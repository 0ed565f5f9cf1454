// The sprite module's records and state: the sprite record with its four pre-transformed
// vertices, the sprite store (list order plus an index by number, and the draw array), the
// image services bound at construction, and the helpers the module's files share.
// Internal to src/sprite (and its tests).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/core_data.h"

namespace korvo::gfx {
class BaseTexture;
class Device;
class Surface;
}  // namespace korvo::gfx

namespace korvo::sprite {

// Pre-transformed vertex of the format 0x144 (position with rhw, diffuse, one coordinate pair).
struct SpriteVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
    bool operator==(const SpriteVertex&) const = default;
};
static_assert(sizeof(SpriteVertex) == 28, "the vertex format is 28 bytes");

constexpr uint32_t SpriteFvf = 0x144;
constexpr int NoImage = -1;  // image number of a sprite made without an image

struct SpriteRecord {
    gfx::Device* device = nullptr;
    float x = 0, y = 0;
    int32_t alpha = 255, red = 255, green = 255, blue = 255;
    int32_t offsetX = 0, offsetY = 0;
    int32_t width = 0, height = 0;
    float uMax = 1, vMax = 1;
    float scaleX = 1, scaleY = 1;
    uint8_t transparent = 1;
    int32_t explicitWidth = 0, explicitHeight = 0;
    float angle = 0;
    int32_t priority = 0;
    gfx::BaseTexture* texture = nullptr;  // not owned
    int32_t image = NoImage;
    uint8_t visible = 1;
    uint8_t flip = 0;
    uint8_t mirror = 0;
    int32_t hitMemory = 0;
    uint8_t animationStarted = 0;
    int32_t sheet = 0;
    int32_t firstFrame = 0, lastFrame = 0;  // 0-based
    uint32_t lastStepTime = 0, timeNow = 0;
    int32_t delay = 0;
    int32_t cellWidth = 0, cellHeight = 0;
    int32_t cellCount = 0;
    int32_t across = 0, down = 0;
    int32_t currentFrame = 0;  // 0-based
    int32_t shownFrame = 0;    // 0-based
    SpriteVertex vertices[4] = {};
    bool operator==(const SpriteRecord&) const = default;
};

// The image functions the sprite module calls, bound at construction. Tests may install their
// own (SetImageServicesForTest).
struct ImageServices {
    gfx::BaseTexture* (*GetImageTexture)(int image) = nullptr;
    int (*GetImageWidth)(int image) = nullptr;
    int (*GetImageHeight)(int image) = nullptr;
    float (*GetImageURatio)(int image) = nullptr;
    float (*GetImageVRatio)(int image) = nullptr;
    int (*ImageExists)(int image) = nullptr;
    void (*DeleteImage)(int image) = nullptr;
    void (*LoadImageWithModeTwin)(const char* file, int image, int mode) = nullptr;
};

// The sprite store: records in list order (the order their numbers were last added), an index
// by number, and the draw array gathered each frame.
// NOTE: the game and the benchmark address thousands of sprites by number every frame; a lookup
// that walks the list would make a frame quadratic in the sprite count, hence the index.
class CSpriteDrawList {
  public:
    struct Node {
        int32_t number = 0;
        SpriteRecord record;
        Node* prev = nullptr;
        Node* next = nullptr;
    };

    CSpriteDrawList();

    // Replaces any sprite of that number; the new one goes to the end of the list.
    SpriteRecord* AddSpriteRecord(const SpriteRecord& record, int32_t number);
    void DeleteSpriteRecord(int32_t number);
    void ClearSprites();
    SpriteRecord* Find(int32_t number) const;
    int32_t Count() const { return count; }
    Node* Head() const { return head; }

    // The draw array: pointers to the records gathered for the current draw. It doubles when
    // full and keeps its grown capacity for the rest of the run.
    void ClearDrawArray() { drawArray.clear(); }
    void AddToDrawArray(SpriteRecord* record);
    std::vector<SpriteRecord*>& DrawArray() { return drawArray; }
    size_t DrawCapacity() const { return drawArray.capacity(); }

  private:
    // The index by number: a directory of pages of slots, a page made when a number in it is
    // first added and freed when its last sprite goes. A lookup reads the directory and one slot,
    // both dense and soon in the cache, and then the record itself: one record touched, where a
    // hash index also touches the node chained before it.
    static constexpr uint32_t PageBits = 10;
    static constexpr uint32_t PageSlots = 1u << PageBits;
    struct Page {
        std::unique_ptr<Node> slots[PageSlots];
        uint32_t used = 0;
    };
    // The slot of a number, null when its page does not exist; numbers are read as unsigned.
    std::unique_ptr<Node>* Slot(int32_t number) const;
    std::vector<std::unique_ptr<Page>> pages;
    int32_t count = 0;
    Node* head = nullptr;
    Node* tail = nullptr;
    std::vector<SpriteRecord*> drawArray;
};

struct SpriteModule {
    gfx::Device* device = nullptr;
    CoreData* core = nullptr;
    ImageServices images;
    SpriteRecord* current = nullptr;  // set by FindSprite
    int32_t highestPriority = 0;
    int32_t backdropMode = 0;  // 0 none, 1 save and restore the back buffer, 2 clear
    bool firstSprite = true;
    bool filtering = false;  // false: point sampling
    float cosTable[360] = {};
    float sinTable[360] = {};
    SpriteRecord pasteRecord;
    CSpriteDrawList store;
    gfx::Surface* backBuffer = nullptr;    // one reference, taken on first capture
    gfx::Surface* backdropCopy = nullptr;  // system-memory copy of the back buffer
};

SpriteModule& Module();

// ---- Shared helpers ----------------------------------------------------------------------------
gfx::Device* CurrentDevice();  // the display module's device, or null
void BindImageServices();
void SetImageServicesForTest(const ImageServices* services);  // null: the image module's own
void FillTables();

bool FindSprite(int32_t number);  // makes it the current sprite
// Image queries that never look up the "no image" number (-1): a sprite without an image is
// treated as having a missing image, whatever engine image may hold that number.
gfx::BaseTexture* ImageTexture(int image);
int ImageWidth(int image);
int ImageHeight(int image);
float ImageURatio(int image);
float ImageVRatio(int image);
// Width and height the record takes from its image: a sheet sprite's cell, else the image's size.
void TakeImageSize(SpriteRecord& r);

uint32_t PackColour(const SpriteRecord& r);
void UpdateSpriteVertices(SpriteRecord& r, int x, int y);
void UpdateSpriteVerticesAtPosition(SpriteRecord& r);  // at its own position truncated
void UpdateSpriteUV(SpriteRecord& r);
// Shows a 0-based frame (sheet cell, or image number for a plain sprite); false, changing nothing,
// for a cell past the sheet or a number without an image.
bool ShowSpriteFrame(SpriteRecord& r, int32_t frame);
bool SpritesOverlap(const SpriteRecord* a, const SpriteRecord* b);

void DrawAllSprites();
void DrawSpriteBatch();
void DrawSingleSprite(SpriteRecord& r);
void RefreshAllSprites();
void ReleaseBackdropSurfaces();

}  // namespace korvo::sprite
