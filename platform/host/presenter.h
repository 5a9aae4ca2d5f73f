// What shows the emulated screen: the terminal presenter in the program,
// the harness in the tests, chosen when linking.
// Only the backend's video primitives call it; the screen itself
// (video_memory.h) knows nothing of who shows it.
#pragma once

// Called before the screen first changes: the presenter takes over the
// terminal here, so a run that never draws never touches it.
void PresenterWake();
