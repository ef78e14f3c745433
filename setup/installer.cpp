// The installer: copies the conduit below the chosen user's directory,
// registers it under Lensfolio's creator ID and queues the handheld
// application for the next HotSync.
#include <cstring>

#include "lensfolio_names.h"
#include "platform.h"
#include "setup_program.h"
#include "setup_text.h"
#include "user_select.h"

namespace {

const char kFolderPiece[] = "\\" LENSFOLIO_FOLDER;
const char kConduitFolderPiece[] = "\\" LENSFOLIO_CONDUIT_FOLDER;
const char kLibraryPiece[] =
    "\\" LENSFOLIO_FOLDER "\\" LENSFOLIO_CONDUIT_FOLDER "\\" LENSFOLIO_CONDUIT_FILE;
const char kLibraryFile[] = "\\" LENSFOLIO_CONDUIT_FILE;
const char kApplicationFile[] = "\\" LENSFOLIO_APPLICATION_FILE;

const SelectionTexts kInstallerTexts = {
    "Press Yes if you want to install the Lensfolio to ", "'s backup conduit.",
    "Lensfolio: Installer"};

// What became of Lenfol.prc.
enum ApplicationQueue { kQueued, kNoApplication, kQueueRefused };

struct Installer {
    UserSelection selection;
    char currentDirectory[kSetupTextCapacity];
    char hotSyncDirectory[kSetupTextCapacity];
    char target[kSetupTextCapacity];  // first the confirmation prompt
    char source[kSetupTextCapacity];
    int alreadyInstalled;
};

bool IsFile(const char *path) {
    const uint32_t attributes = GetFileAttributesA(path);
    return attributes != kInvalidFileAttributes && (attributes & kFileAttributeDirectory) == 0;
}

typedef int32_t(HS_CALL *SetConduitValueFn)(const char *creator, const char *value);

struct RegistrationStep {
    SetConduitValueFn set;
    const char *value;
    const char *failureText;
    const char *failureTitle;
};

// Every path the run builds must fit before anything is created.
int PathsFit(const Installer *run) {
    const char *library[] = {run->hotSyncDirectory, "\\", run->selection.userDirectory,
                             kLibraryPiece};
    const char *librarySource[] = {run->currentDirectory, kLibraryFile};
    const char *applicationSource[] = {run->currentDirectory, kApplicationFile};
    return TextFits(library, 4, kSetupTextCapacity) &&
           TextFits(librarySource, 2, kSetupTextCapacity) &&
           TextFits(applicationSource, 2, kSetupTextCapacity);
}

int Prepare(Installer *run) {
    // 0 is a failure and a length past the buffer one that did not fit: either
    // way the buffer holds nothing to go by.
    const uint32_t length = GetCurrentDirectoryA(kSetupTextCapacity, run->currentDirectory);
    KeepQueriedText(run->currentDirectory, length > 0 && length < kSetupTextCapacity);
    uint32_t size = kSetupTextCapacity;
    const int32_t status = GetHotSyncDirectory(run->hotSyncDirectory, &size);
    KeepQueriedText(run->hotSyncDirectory, status == 0);
    if (status != 0) {
        ShowBox("Could not find HotSync directory!", "Lensfolio: HotSync Directory Error",
                kBoxError);
        return kSetupStop;
    }
    if (!PathsFit(run)) {
        ShowLengthError(kPathTooLongText);
        return kSetupStop;
    }
    return kSetupGoOn;
}

int BuildSource(Installer *run, const char *file) {
    if (CopyText(run->source, kSetupTextCapacity, run->currentDirectory) != 0 ||
        AppendText(run->source, kSetupTextCapacity, file) != 0) {
        ShowLengthError(kPathTooLongText);
        return kSetupStop;
    }
    return kSetupGoOn;
}

// A directory that exists already, or a copy that fails while an earlier
// Lenfol.dll stays in place (the HotSync Manager holds it), is a reinstall
// and not reported; without any Lenfol.dll there the run stops before the
// registration could name a library that is not there.
int PlaceLibrary(Installer *run) {
    if (BuildUserPath(run->target, run->hotSyncDirectory, run->selection.userDirectory,
                      kFolderPiece) != 0) {
        ShowLengthError(kPathTooLongText);
        return kSetupStop;
    }
    CreateDirectoryA(run->target, nullptr);
    if (AppendText(run->target, kSetupTextCapacity, kConduitFolderPiece) != 0) {
        ShowLengthError(kPathTooLongText);
        return kSetupStop;
    }
    CreateDirectoryA(run->target, nullptr);
    if (BuildSource(run, kLibraryFile) != kSetupGoOn) return kSetupStop;
    if (AppendText(run->target, kSetupTextCapacity, kLibraryFile) != 0) {
        ShowLengthError(kPathTooLongText);
        return kSetupStop;
    }
    CopyFileA(run->source, run->target, 0);
    if (IsFile(run->target)) return kSetupGoOn;
    ShowBoxNaming("Could not copy Lenfol.dll from ", run->currentDirectory,
                  ". Start the installer from the folder that holds Lenfol.dll and Lenfol.prc.",
                  "Lensfolio: Copy Error", kBoxError);
    return kSetupStop;
}

// An existing registration is taken as it stands: none of its settings is
// rewritten, and the run goes on to queue the application.
int Register(Installer *run) {
    int32_t status = InstallConduit(LENSFOLIO_CREATOR, 1);
    if (status == kCondMgrAlreadyInstalled) {
        run->alreadyInstalled = 1;
        return kSetupGoOn;
    }
    if (status != 0) {
        ShowBox("Could not install conduit!", "Lensfolio: Conduit Error", kBoxError);
        return kSetupStop;
    }
    const RegistrationStep steps[] = {
        {SetConduitCreatorName, run->target, "Could not set creator name!",
         "Lensfolio: Name Error"},
        {SetConduitDirectory, LENSFOLIO_FOLDER, "Could not set PC directory!",
         "Lensfolio: Directory Error"},
        {SetConduitFileName, LENSFOLIO_REGISTERED_FILE, "Could not set PC filename!",
         "Lensfolio: PC Filename Error"},
        {SetConduitTitle, "Lensfolio", "Could not set title!", "Lensfolio: Title Error"},
        {SetConduitRemoteFile, LENSFOLIO_DATABASE, "Could not set remote file!",
         "Lensfolio: HH Filename Error"}};
    for (const RegistrationStep &step : steps) {
        if (step.set(LENSFOLIO_CREATOR, step.value) != 0) {
            ShowBox(step.failureText, step.failureTitle, kBoxError);
            return kSetupStop;
        }
    }
    return kSetupGoOn;
}

// A Lenfol.prc that is not there is not queued, so that no HotSync looks for
// it; one the install aide refuses is not queued either. The conduit is in
// place by now, so neither stops the run.
int QueueApplication(Installer *run, ApplicationQueue *queued) {
    NotifyHotSyncManager(2, 0);
    if (BuildSource(run, kApplicationFile) != kSetupGoOn) return kSetupStop;
    if (!IsFile(run->source))
        *queued = kNoApplication;
    else if (QueueHandheldInstall(run->selection.userName, run->source) != 0)
        *queued = kQueueRefused;
    else
        *queued = kQueued;
    return kSetupGoOn;
}

void ShowOutcome(const Installer *run, ApplicationQueue queued) {
    const char *title = "Lensfolio: Handheld Install Error";
    if (queued == kNoApplication) {
        ShowBoxNaming("The conduit is installed, but Lenfol.prc was not queued for the handheld: "
                      "there is no Lenfol.prc in ",
                      run->currentDirectory, ". Put Lenfol.prc there and run the installer again.",
                      title, kBoxWarning);
    } else if (queued == kQueueRefused) {
        ShowBoxNaming("The conduit is installed, but Lenfol.prc was not queued for the handheld: "
                      "HotSync refused to queue ",
                      run->source, ". Install Lenfol.prc with the HotSync Manager's install tool.",
                      title, kBoxWarning);
    } else {
        ShowBox(run->alreadyInstalled
                    ? "Lensfolio will be installed on next HotSync."
                    : "Conduit has been successfully installed.  Lensfolio will be installed on "
                      "next HotSync.",
                "Lensfolio: Success", kBoxInformation);
    }
}

}  // namespace

int RunSetupProgram(void) {
    Installer run;
    std::memset(&run, 0, sizeof run);
    ApplicationQueue queued = kQueued;
    if (SelectUser(&kInstallerTexts, &run.selection, run.target) != kSetupGoOn) return 0;
    if (Prepare(&run) != kSetupGoOn) return 0;
    if (PlaceLibrary(&run) != kSetupGoOn) return 0;
    if (Register(&run) != kSetupGoOn) return 0;
    if (QueueApplication(&run, &queued) != kSetupGoOn) return 0;
    Sleep(5000);
    ShowOutcome(&run, queued);
    return 0;
}
