// The decoders behind the music graphs: libsndfile for sampled sound, FluidSynth for MIDI, and
// the structural check every MIDI file passes before FluidSynth sees it. Private to
// platform/media (and its tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/stream.h"

namespace korvo::media {

// The rate MIDI is synthesised at and the music device mixes at.
constexpr uint32_t MusicRate = 44100;

// A sound file libsndfile reads, as 16-bit PCM at the level it was written at (more than two
// channels keep the first two).
// Null when the file does not open or its rate is outside what the mixer plays.
std::unique_ptr<audio::StreamSource> OpenSoundFileSource(const std::string& path);

// A Standard MIDI File synthesised with the soundfont FindSoundFont gives. Null when the file
// is not a well-formed MIDI file or no soundfont can be loaded.
std::unique_ptr<audio::StreamSource> OpenMidiSource(const std::string& path);

// True for a Standard MIDI File whose header, chunks and track events all lie within the data.
bool IsWellFormedMidi(const uint8_t* data, size_t size);

}  // namespace korvo::media
