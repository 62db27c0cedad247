// The state lock: every access to TTWA, from the main loop or the key thread, holds it.
// Taking it locks muteTTWA, then waits on semTTWA (retrying every 1 ms); releasing posts
// semTTWA, then unlocks muteTTWA.
#pragma once

// Sets up muteTTWA and semTTWA; 0 when the mutex or the semaphore cannot be made.
int lockInit();
// Destroys both; the lock must not be held.
void lockDestroy();
void lockTTWA();
void unlockTTWA();
