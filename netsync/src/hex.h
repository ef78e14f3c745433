// A byte or code as messages show it: 0x05, 0x2F, 0x0012.
#ifndef LENSFOLIO_NETSYNC_HEX_H
#define LENSFOLIO_NETSYNC_HEX_H

#include <stdio.h>

#include <string>

namespace netsync {

inline std::string Hex(unsigned value) {
    char text[12];
    snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

}  // namespace netsync

#endif  // LENSFOLIO_NETSYNC_HEX_H
