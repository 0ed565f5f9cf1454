// The comparison for bench_sprites: the same workloads drawn with SDL2's own batched 2-D renderer
// (moving, alpha-blended, nearest-sampled copies of cells of the same 256 x 240 picture, held in
// one 256 x 256 texture, at their natural size on a 1024 x 768 window, vsync off). Each frame is finished
// before the clock stops by reading one pixel back. Prints the renderer's name and the median frame time per
// workload. SDL_RENDER_DRIVER picks another renderer; SDL_VIDEODRIVER defaults to offscreen.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "frame_times.h"

namespace {

namespace bench = korvo::bench;

constexpr int ScreenW = 1024, ScreenH = 768;

// Median wall-clock frame time and median CPU time of all threads per frame.
struct Times {
    double wall, cpu;
};

Times MedianFrame(SDL_Renderer* r, SDL_Texture* t, int count, int w, int h, int frames) {
    bench::FrameTimes times;
    for (int frame = 0; frame < bench::WarmUpFrames + frames; ++frame) {
        auto draw = [&] {
            SDL_SetRenderDrawColor(r, 0, 0, 128, 255);
            SDL_RenderClear(r);
            const int across = 256 / w, cells = across * (240 / h);
            for (int i = 1; i <= count; ++i) {
                int cell = i % cells;
                SDL_Rect src{(cell % across) * w, (cell / across) * h, w, h};
                SDL_Rect dst{(i * 37 + frame * 3) % (ScreenW - w), (i * 53 + frame * 2) % (ScreenH - h), w,
                             h};
                SDL_RenderCopy(r, t, &src, &dst);
            }
            SDL_RenderPresent(r);
            uint32_t pixel = 0;
            SDL_Rect one{0, 0, 1, 1};
            SDL_RenderReadPixels(r, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
        };
        if (frame < bench::WarmUpFrames)
            draw();
        else
            times.Time(draw);
    }
    return {times.MedianWall(), times.MedianCpu()};
}

void Report(const char* name, Times t) {
    std::printf("%-28s median %8.2f ms   cpu %8.2f ms\n", name, t.wall, t.cpu);
}

}  // namespace

int main() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return std::fprintf(stderr, "%s\n", SDL_GetError()), 1;
    SDL_Window* window = SDL_CreateWindow("sdl sprites", 0, 0, ScreenW, ScreenH, SDL_WINDOW_HIDDEN);
    SDL_Renderer* r = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (!r) return std::fprintf(stderr, "%s\n", SDL_GetError()), 1;
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(r, &info);
    std::vector<uint32_t> pixels(256 * 256);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 256; ++x)
            pixels[size_t(y) * 256 + x] =
                uint32_t((x + y) & 0xFF) << 24 | uint32_t(x) << 16 | uint32_t(y) << 8 | 0x80u;
    SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 256, 256);
    SDL_UpdateTexture(t, nullptr, pixels.data(), 256 * 4);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    std::printf("SDL renderer: %s\n", info.name);
    Report("empty frame", MedianFrame(r, t, 0, 128, 120, 300));
    Report("150 sprites of 128x120", MedianFrame(r, t, 150, 128, 120, 300));
    Report("10000 sprites of 128x120", MedianFrame(r, t, 10000, 128, 120, 30));
    Report("20000 sprites of 16x16", MedianFrame(r, t, 20000, 16, 16, 100));
    SDL_DestroyTexture(t);
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
