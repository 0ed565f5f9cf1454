// The process entry of a program built on the engine: RunEngine starts the engine (window,
// display and modules) and then calls the program's RunGame.
#pragma once

namespace korvo {

// The program's main function, defined by the program; called once start-up has finished. The
// engine's commands belong here: called before start-up (in main, before RunEngine) they record
// nothing, as the error record is registered by start-up, and make nothing to rely on.
void RunGame();

// Runs the start-up chain and then RunGame. Returns the process exit status: 0 after RunGame,
// non-zero when the engine could not start (its error has been shown).
int RunEngine(int argc, char** argv);

}  // namespace korvo
