// The music module's records, their manager and the module state. Private to src/music (and
// its tests).
#pragma once

#include <cstdint>
#include <memory>

#include "core/core_data.h"
#include "core/keyed_list.h"
#include "platform/media/media.h"

namespace korvo::music {

constexpr int32_t MaxMusicNumber = 22000000;
constexpr int32_t MaxCdTrack = 99;  // an audio CD has at most 99 tracks

enum MusicKind : int32_t { MusicFile = 0, MusicCd = 1 };

// One track. A file track holds one reference to each interface of its graph, released with
// the record; a CD track holds none.
struct MusicRecord {
    int32_t kind = MusicFile;
    media::Ref<media::GraphBuilder> graph;
    media::Ref<media::MediaControl> control;
    media::Ref<media::MediaEventEx> events;
    media::Ref<media::BasicAudio> audio;
    media::Ref<media::MediaSeeking> seeking;
    media::Ref<media::MediaPosition> mediaPosition;
    int32_t track = 0;
    int32_t loaded = 0;
    uint8_t paused = 0, playing = 0, looping = 0;
    int32_t volume = 0;
    int32_t speed = 0;
};

class CMusicManager {
  public:
    CMusicManager() = default;
    ~CMusicManager() { RemoveAll(); }
    CMusicManager(const CMusicManager&) = delete;
    CMusicManager& operator=(const CMusicManager&) = delete;
    // Takes the record under the number (which must be free).
    void Add(int32_t number, std::unique_ptr<MusicRecord> record);
    MusicRecord* Find(int32_t number) const;
    void Remove(int32_t number);
    void RemoveAll();
    const KeyedList& Tracks() const { return tracks; }

  private:
    KeyedList unused;  // constructed and destroyed with the manager, never holds entries
    KeyedList tracks;
};

struct MusicModule {
    CoreData* core = nullptr;
    CMusicManager manager;
    MusicRecord* current = nullptr;  // the record found by the last lookup
};
MusicModule& Module();

}  // namespace korvo::music
