/*
 * The stand-in's files and paths are the workshop's (workshop/files.h,
 * workshop/paths.h): `standin::os` is the name its code, and a host that
 * keeps files beside it, calls them by. Their statuses are the stand-in's
 * own kStandinErrNotFound and kStandinErrIo.
 */
#ifndef LENSFOLIO_STANDIN_OS_H
#define LENSFOLIO_STANDIN_OS_H

#include "workshop/files.h"
#include "workshop/paths.h"

namespace standin {
namespace os = ::workshop;
}  // namespace standin

#endif  // LENSFOLIO_STANDIN_OS_H
