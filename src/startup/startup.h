// The process entry of a program built on the engine: RunEngine starts the engine (window,
// display and modules) and then calls the program's RunGame.
#pragma once

namespace korvo {

// The program's main function, defined by the program; called once start-up has finished.
void RunGame();

// Runs the start-up chain and then RunGame. Returns the process exit status: 0 after RunGame,
// non-zero when the engine could not start (its error has been shown).
int RunEngine(int argc, char** argv);

}  // namespace korvo
