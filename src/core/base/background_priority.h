#pragma once
// Threads that work ahead in the background (decoding pieces before a row needs them) run
// below the rest: a port's writer or a row's engine, which wake for a moment and must go
// on at once, then get a core as soon as they are ready, however busy the background is.

// Lowers the calling thread's priority by ten steps (nice); quietly does nothing where the
// system refuses.
void LowerThisThreadPriority();
