// configure: a conduit's settings, as a HotSync Manager opens them; the
// conduit answers with the sync type and whether it is permanent.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "conduit_loader.h"
#include "standin/hostile.h"
#include "sync_run.h"

namespace host {

namespace {

// The type the next HotSync would run with, which the dialog starts from.
int32_t CurrentType(const StoredSyncType &stored, const LoadedConduit &loaded) {
    // The dialog starts from the type the next HotSync would use. A pending one-time type wins
    // over the stored default, and the stored default wins over the conduit's own default action.
    // With none of these set, the dialog starts at 0. For example, hasOnce with onceType 2 and
    // hasDefault with defaultType 1 gives 2.
    if (stored.hasOnce) return stored.onceType;
    if (stored.hasDefault) return stored.defaultType;
    return loaded.hasDefaultAction ? loaded.defaultAction : 0;
}

void FillPreference(const UserContext &context, const standin::ConduitEntry &conduit,
                    int32_t type, SyncPreference *preference) {
    // Zeroing the whole structure first means strncpy below, limited to one byte less than
    // userName, always leaves a terminating zero, even for a name that gets cut.
    std::memset(preference, 0, sizeof *preference);
    preference->version = 1;
    preference->size = sizeof *preference;
    preference->creator = CreatorNumber(conduit.creator);
    preference->userId = context.user.id;
    std::strncpy(preference->userName, context.user.name.c_str(), sizeof preference->userName - 1);
    preference->preferenceKind = kPreferenceNotSet;
    // The conduit reads this type as the starting point and writes its choice back into the same
    // structure.
    preference->syncType = type;
    // The conduit may read only the sync type, and must set the kind itself.
    if (standin::Hostile()) {
        // The length passed to HostileJunk is the offset of syncType, so the fields from syncType
        // onward keep the values set above.
        standin::HostileJunk(preference, offsetof(SyncPreference, syncType));
    }
}

// The stored settings come in by value, so only this copy is changed and then saved. The result is
// written only when the conduit set a kind.
int Store(const UserContext &context, const standin::ConduitEntry &conduit, StoredSyncType stored,
          const SyncPreference &preference, const std::string &label) {
    const char *how = nullptr;
    if (preference.preferenceKind == kPreferencePermanent) {
        stored.hasDefault = true;
        stored.defaultType = preference.syncType;
        // The pending one-time type is dropped because CurrentType checks hasOnce first. Kept, it
        // would hide the new default at the next HotSync.
        stored.hasOnce = false;
        how = "from now on";
    } else if (preference.preferenceKind == kPreferenceThisSyncOnly) {
        stored.hasOnce = true;
        stored.onceType = preference.syncType;
        how = "for the next HotSync only";
    } else {
        std::printf("%s (%s): no choice made; nothing changed\n", ToTerminal(label).c_str(),
                    conduit.creator.c_str());
        return kExitOk;
    }
    std::string error;
    if (SaveStoredSyncType(SyncSettingsPath(context), conduit.creator, stored, &error) != kExitOk) {
        return Error(error);
    }
    std::printf("%s (%s): %s, %s\n", ToTerminal(label).c_str(), conduit.creator.c_str(),
                DescribeSyncType(preference.syncType).c_str(), how);
    return kExitOk;
}

// Each branch only sets status, so UnloadConduit runs on every path after a successful load. A
// failed load returns at once, since nothing stays loaded then.
int ConfigureOne(const UserContext &context, const standin::ConduitEntry &conduit) {
    LoadedConduit loaded;
    std::string error;
    if (LoadConduit(conduit, &loaded, &error) != 0) return Error(error);
    QueryConduit(conduit, &context.user, &loaded);
    const std::string label = ConduitLabel(conduit, loaded);
    int status = kExitOk;
    StoredSyncType stored;
    // A conduit without the configure export is reported, and this counts as success.
    if (!loaded.configureConduit) {
        std::printf("%s (%s): has no settings\n", ToTerminal(label).c_str(), conduit.creator.c_str());
    } else if (LoadStoredSyncType(SyncSettingsPath(context), conduit.creator, &stored, &error) !=
               kExitOk) {
        status = Error(error);
    } else {
        SyncPreference preference;
        FillPreference(context, conduit, CurrentType(stored, loaded), &preference);
        int32_t result = loaded.configureConduit(&preference);
        // Only an answer of 0 means the user confirmed; the kind says how.
        if (result != 0) preference.preferenceKind = kPreferenceNotSet;
        status = Store(context, conduit, stored, preference, label);
    }
    UnloadConduit(&loaded);
    return status;
}

}  // namespace

// With an empty creator, every registered conduit is configured in order. With a creator given,
// only the matching entries are configured, and a creator that is not registered fails before any
// library is loaded.
int RunConfigure(const GlobalOptions &options, const std::string &user, const std::string &creator) {
    UserContext context;
    int status = ResolveUser(options, user, &context);
    if (status != kExitOk) return status;
    std::vector<standin::ConduitEntry> conduits;
    if (standin::LoadConduits(context.root, &conduits) != 0) {
        return Error("cannot read " + context.root + "/conduits.ini");
    }
    if (!creator.empty() && !standin::FindConduit(&conduits, creator)) {
        return Error("no conduit registered for creator \"" + creator + "\" in " + context.root);
    }
    if (conduits.empty()) return Error("no conduits registered in " + context.root);
    for (const standin::ConduitEntry &conduit : conduits) {
        if (!creator.empty() && conduit.creator != creator) continue;
        status = ConfigureOne(context, conduit);
        // Processing stops at the first failure. Choices already saved for earlier conduits stay
        // saved.
        if (status != kExitOk) return status;
    }
    return kExitOk;
}

}  // namespace host
