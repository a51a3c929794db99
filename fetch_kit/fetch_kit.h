// The exports of libFetchKit.so.
#ifndef FETCH_KIT_FETCH_KIT_H_
#define FETCH_KIT_FETCH_KIT_H_

#define FETCHKIT_EXPORT extern "C" __attribute__((visibility("default")))

// Declarations of the seven exports are added here by the code that
// implements them (cipher, fetch, proxy tests, extraction).

#endif  // FETCH_KIT_FETCH_KIT_H_
