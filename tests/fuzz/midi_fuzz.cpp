// libFuzzer entry point for MIDI files: the structure check that stands before FluidSynth and,
// for what it accepts, FluidSynth's player reading the file and playing its first moments with
// the soundfont music playback would use. Declared in cmake/KorvoFuzz.cmake.
#include <fluidsynth.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/media/media.h"
#include "platform/media/media_internal.h"

namespace {

// One synthesiser for the whole run: loading the soundfont for every input would leave no time
// for the inputs.
fluid_synth_t* Synth() {
    static fluid_synth_t* synth = [] {
        for (int level : {FLUID_DBG, FLUID_INFO, FLUID_WARN}) fluid_set_log_function(level, nullptr, nullptr);
        fluid_settings_t* settings = new_fluid_settings();
        fluid_settings_setnum(settings, "synth.sample-rate", double(korvo::media::MusicRate));
        fluid_settings_setint(settings, "synth.cpu-cores", 1);
        fluid_settings_setstr(settings, "player.timing-source", "sample");
        fluid_synth_t* s = new_fluid_synth(settings);
        const std::string soundFont = korvo::media::FindSoundFont();
        if (s && !soundFont.empty()) fluid_synth_sfload(s, soundFont.c_str(), 1);
        return s;
    }();
    return synth;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!korvo::media::IsWellFormedMidi(data, size)) return 0;
    fluid_synth_t* synth = Synth();
    if (!synth) return 0;
    fluid_player_t* player = new_fluid_player(synth);
    if (!player) return 0;
    if (fluid_player_add_mem(player, data, size) == FLUID_OK && fluid_player_play(player) == FLUID_OK) {
        static int16_t out[2 * 1024];
        for (int i = 0; i < 16 && fluid_player_get_status(player) == FLUID_PLAYER_PLAYING; ++i)
            fluid_synth_write_s16(synth, 1024, out, 0, 2, out, 1, 2);
    }
    delete_fluid_player(player);
    fluid_synth_system_reset(synth);
    return 0;
}
