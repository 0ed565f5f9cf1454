// The link step: every module hands the core its entry points by filling its own block of the
// ModuleLinkTable. A module joins the program with one line below, in the table's fill order.
#include "bitmap/bitmap.h"
#include "camera/camera.h"
#include "converters/converters.h"
#include "core/core_data.h"
#include "core/link_table.h"
#include "display/display.h"
#include "draw2d/draw2d.h"
#include "file/file.h"
#include "ftp/ftp.h"
#include "image/image.h"
#include "input/input.h"
#include "level/level.h"
#include "light/light.h"
#include "memblock/memblock.h"
#include "multiplayer/multiplayer.h"
#include "music/music.h"
#include "objects/objects.h"
#include "particles/particles.h"
#include "sound/sound.h"
#include "sprite/sprite.h"
#include "startup/module_wiring.h"
#include "system/system.h"
#include "terrain/terrain.h"
#include "text/text.h"
#include "vectors/vectors.h"
#include "video/video.h"
#include "world/csg.h"
#include "world/universe.h"

namespace korvo {

bool LinkModules() {
    ResetCoreData();
    ModuleLinkTable& table = Links();
    table = ModuleLinkTable{};
    // One call per module, in this order: display, text, 2-D drawing, sprites, images, input,
    // system, sound, music, files, FTP, memory blocks, video, bitmaps, multiplayer, cameras,
    // lights, terrain grids, 3-D objects, IBSP world, vectors and matrices, particles; each is
    // `<module>::FillLinks(table);` declared in the module's public header. Modules not yet in
    // the program leave their block empty, and every caller skips an empty entry.
    display::FillLinks(table);
    text::FillLinks(table);
    draw2d::FillLinks(table);
    sprite::FillLinks(table);
    image::FillLinks(table);
    input::FillLinks(table);
    system::FillLinks(table);
    sound::FillLinks(table);
    music::FillLinks(table);
    file::FillLinks(table);
    ftp::FillLinks(table);
    memblock::FillLinks(table);
    video::FillLinks(table);
    bitmap::FillLinks(table);
    multiplayer::FillLinks(table);
    camera::FillLinks(table);
    light::FillLinks(table);
    terrain::FillLinks(table);
    objects::FillLinks(table);
    // The static universe joins the object library's life and frame through its hooks.
    world::InstallUniverse();
    level::FillLinks(table);
    vectors::FillLinks(table);
    particles::FillLinks(table);
    // The model converters are called by the object library directly: their table, not a block.
    converters::InstallModelConverters();
    // The CSG commands of the object command table reach the CSG module's bodies.
    world::RegisterCsgCommands();
    // The optional module libraries looked up by name never exist in this program: their
    // blocks stay empty.
    return true;
}

}  // namespace korvo
