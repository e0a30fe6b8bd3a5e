// The program's start-up sequence and its command line.
#pragma once

// Builds the editor and runs the event loop; returns 0 if the loop ever returns.
int runBrimlet(int argc, char** argv);
