/*
 * A host's own part of hostile mode (README.md, "Hostile mode"): where the
 * host hands the conduit a request whose rest is the host's business, it
 * fills that rest with junk from the stand-in's one seeded stream, so that a
 * run is still reproduced by its seed.
 */
#ifndef LENSFOLIO_STANDIN_HOSTILE_H
#define LENSFOLIO_STANDIN_HOSTILE_H

#include <stddef.h>

namespace standin {

bool Hostile();
// `size` bytes of junk without a NUL, so a reader that runs past the text it
// was given finds no end.
void HostileJunk(void *buffer, size_t size);

}  // namespace standin

#endif  // LENSFOLIO_STANDIN_HOSTILE_H
