/*
 * The stand-in's own handheld: a folder of .pdb files, one per database
 * (README.md, "The sync manager"). The sync manager works on it unless a
 * host puts another handheld in its place (StandinSetHandheld).
 */
#ifndef LENSFOLIO_STANDIN_PDB_FOLDER_H
#define LENSFOLIO_STANDIN_PDB_FOLDER_H

#include "standin.h"

namespace standin {

StandinHandheld PdbFolder();
// The folder back to HOTSYNC_HANDHELD, for StandinReset.
void ResetPdbFolder();

}  // namespace standin

#endif  // LENSFOLIO_STANDIN_PDB_FOLDER_H
