/*
 * Passes the command line to runBrimlet, whose result becomes the exit status.
 */
#include "shell/startup.h"

int main(int argc, char** argv) { return runBrimlet(argc, argv); }
