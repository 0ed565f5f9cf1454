// The process entry of the arithmetic arcade: the engine starts and then runs the game.
#include "startup/startup.h"

int main(int argc, char** argv) { return korvo::RunEngine(argc, argv); }
