// Methods GNUstep lacks, added to its classes at start-up, each written from
// what the program's callers expect of it.
#pragma once

#if !defined(__APPLE__)
void installGnustepAdditions();
#endif
