#pragma once
// The cipher library keeps state for each thread that uses it (its error queue among it)
// and frees it as the thread ends, but only while the library is still set up: its own
// clean-up at exit runs in the reverse order of set-up, like the destructors of static
// objects. A thread that ends after that clean-up (a thread of the station's decoding
// pool, ended by the pool's static destructor) leaves its state behind.

// Sets the library up (its configuration loaded) on the thread that starts another,
// before the thread exists: the library's clean-up at exit then comes after the
// destruction of every static object made from here on, so that the threads such an object
// owns end while their state can still be freed. Cheap once the library is set up.
void PrepareCryptoForThreads();
