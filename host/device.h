/*
 * A Palm OS device on the other end of a network HotSync, as the host uses
 * it: the DLP session, the handheld that the sync manager works on while the
 * conduits run (StandinSetHandheld), and what the host does there itself:
 * installing files, keeping a database before it changes, the last-sync
 * stamp and the device's own HotSync log.
 */
#ifndef LENSFOLIO_HOST_DEVICE_H
#define LENSFOLIO_HOST_DEVICE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dlp_client.h"
#include "standin.h"

namespace host {

struct Device {
    dlp::Client client;
    std::string peer;  // the device's address, for messages
    dlp::SysInfo sys;
    dlp::UserInfo user;
    // Called with a database's name and its whole .pdb image before the
    // first change a conduit makes to it; non-zero keeps the change from
    // happening. Unset: nothing is kept.
    std::function<int(const std::string &name, const std::vector<uint8_t> &pdb)> beforeChange;
};

// The stand-in status for a status of the DLP client: 0x05 from OpenDB is a
// missing database, as the conduits expect; the DLP errors with a meaning of
// the stand-in's take that one; every other DLP error is kStandinErrDevice,
// a broken or confused connection kStandinErrDeviceLost.
int32_t StandinStatusFor(const Device &device, int status, bool opening);

// The sync manager's handheld on the device.
StandinHandheld DeviceHandheld(Device *device);

// The database `name` as a .pdb image, through the handle `db` it is open
// with; a DLP client status. `read`, if given, holds its first records as
// read by index since it was opened, unchanged since: they are taken from
// there (moved) instead of read again.
int PullDatabase(Device *device, uint8_t db, const std::string &name, std::vector<uint8_t> *pdb,
                 std::vector<dlp::Record> *read = nullptr);
// Whether the device has a database `name`, and if so its .pdb image.
int PullDatabaseByName(Device *device, const std::string &name, bool *exists,
                       std::vector<uint8_t> *pdb);

// Puts a .prc or .pdb file onto the device in place of the database of its
// name; 0, or a failure with *error saying why.
int InstallOnDevice(Device *device, const std::string &path, std::string *error);

// OpenConduit, before each conduit and the installs, as a device expects:
// 0, else *cancelled says whether the user cancelled the HotSync on the device.
int OpenConduitOnDevice(Device *device, bool *cancelled);

// What the device's last DLP failure was, in words.
std::string DeviceProblem(const Device &device, int status);

}  // namespace host

#endif  // LENSFOLIO_HOST_DEVICE_H
