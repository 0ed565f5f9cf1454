// A minimal main loop standing in for the game: it keeps the window alive and paced until the
// window is closed or Escape is pressed.
#include "core/core.h"
#include "core/startup/startup.h"
#include "input/input.h"

namespace korvo {

void RunGame() {
    SyncOn();
    SetSyncRate(60);
    while (CheckLoopAlive()) {
        if (input::CheckEscapeKey()) break;
        Sync();
    }
}

}  // namespace korvo
