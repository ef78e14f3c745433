/*
 * The names Lensfolio's parts agree on: what the installer registers and
 * places, the conduit opens and writes, and the uninstaller removes. Each is
 * spelled here once, as a literal, so that the setup programs join their
 * paths at compile time.
 */
#ifndef LENSFOLIO_NAMES_H
#define LENSFOLIO_NAMES_H

#include <stdint.h>

/* Creator ID of the handheld application, of its database and of the
 * conduit's registration. */
#define LENSFOLIO_CREATOR "LnFo"
#define LENSFOLIO_DATABASE "LenfolDB"
#define LENSFOLIO_DATABASE_TYPE "Item"

/* Below the user's HotSync directory: the desktop files, and the conduit in
 * its own subfolder. */
#define LENSFOLIO_FOLDER "Lenfol"
#define LENSFOLIO_CONDUIT_FOLDER "Conduit"
#define LENSFOLIO_CONDUIT_FILE "Lenfol.dll"
#define LENSFOLIO_APPLICATION_FILE "Lenfol.prc"

#define LENSFOLIO_DESKTOP_FILE "Cameras.txt"
/* The new list, until it replaces LENSFOLIO_DESKTOP_FILE whole. */
#define LENSFOLIO_TEMP_FILE "Temp.txt"
/* Registered as the PC file name, while the conduit reads and writes
 * Cameras.txt: deliberately so, since no HotSync Manager opens the file. */
#define LENSFOLIO_REGISTERED_FILE "Camera.txt"

#ifdef __cplusplus
/* Four characters as the 32-bit number the handheld keeps, first one highest. */
constexpr uint32_t LensfolioFourCharCode(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
           uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
}

constexpr uint32_t kLensfolioCreator = LensfolioFourCharCode(LENSFOLIO_CREATOR);
constexpr uint32_t kLensfolioDatabaseType = LensfolioFourCharCode(LENSFOLIO_DATABASE_TYPE);
#endif

#endif /* LENSFOLIO_NAMES_H */
