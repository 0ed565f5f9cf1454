// The list of the system's audio devices through SDL, for the system-information collector.
#include <SDL.h>

#include "platform/audio/audio.h"
#include "platform/audio/mixer_internal.h"

namespace korvo::audio {

SystemDevices ListSystemDevices() {
    SystemDevices list;
    // Held only for the listing when no device holds it already.
    QuietAudioLibrary quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return list;
    const char* driver = SDL_GetCurrentAudioDriver();
    list.driver = driver ? driver : "";
    for (int capture = 0; capture < 2; ++capture) {
        int n = SDL_GetNumAudioDevices(capture);
        for (int i = 0; i < n; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, capture);
            (capture ? list.captures : list.outputs).push_back(name ? name : "");
        }
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return list;
}

}  // namespace korvo::audio
