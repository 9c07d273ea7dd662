// SHA-256 from the system's nettle library, loaded only when a run first
// needs it: a run that hashes nothing never maps the library, and so
// starts no bigger than a program without it.
#ifndef FENWIX_PLATFORM_SHA256_LIBRARY_H_
#define FENWIX_PLATFORM_SHA256_LIBRARY_H_

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace fenwix {

// Loads the library the first time; nullptr once it is loaded, else the
// loader's reason. From the run's thread, before any thread hashes.
const char* loadSha256Library();

// Only after loadSha256Library gave nullptr; safe on several threads at
// once, each with its own state.
void sha256Start(Sha256State& state);
void sha256Update(Sha256State& state, const void* bytes, std::size_t count);
void sha256Finish(Sha256State& state, std::uint8_t* digest);

}  // namespace fenwix

#endif  // FENWIX_PLATFORM_SHA256_LIBRARY_H_
