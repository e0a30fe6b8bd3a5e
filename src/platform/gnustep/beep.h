// The system beep, for commands that have nothing to do on the user's input.
#pragma once

// Sounds the system beep once; nothing when there is no display to beep on.
void platformBeep();
