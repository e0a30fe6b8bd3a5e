// Counts the program's beeps in a test binary. installBeepCounter replaces
// -[NSGraphicsContext NSBeep], which the program's beep sends, with a
// function that counts and stays silent. The product is untouched; only this
// binary's class changes. Main thread only.
#pragma once

// Replaces the method (once; later calls do nothing) and resets the count.
void installBeepCounter();
// Beeps since the last reset.
int beepCount();
void resetBeepCount();
