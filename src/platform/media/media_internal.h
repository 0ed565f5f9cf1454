// The decoders behind the music graphs: libsndfile for sampled sound, FluidSynth for MIDI, FFmpeg
// for what neither reads, and the structural check every MIDI file passes before FluidSynth sees
// it; the output device the graphs share. Private to platform/media (and its tests).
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

// The first audio stream of a file FFmpeg reads, as 16-bit PCM (one or two channels at the
// stream's rate). Null when FFmpeg does not read the file or it has no sound.
std::unique_ptr<audio::StreamSource> OpenFfmpegSource(const std::string& path);

// The mixer device music and the sound of clips play through (44.1 kHz stereo), made with the
// first user and closed with the last; null when no device can be made.
std::shared_ptr<audio::Device> SharedOutputDevice();

}  // namespace korvo::media
