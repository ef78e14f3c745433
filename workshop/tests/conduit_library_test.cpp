// The loader binds what a conduit exports and says why when it cannot.
#include <gtest/gtest.h>

#include "workshop/conduit_library.h"

namespace {

TEST(ConduitLibrary, BindsTheFiveExportsOfLenfol) {
    workshop::ConduitExports lenfol;
    std::string error;
    ASSERT_EQ(workshop::LoadConduitLibrary(LENFOL_DLL_PATH, &lenfol, &error), 0) << error;
    EXPECT_NE(lenfol.openConduit, nullptr);
    EXPECT_NE(lenfol.configureConduit, nullptr);
    EXPECT_NE(lenfol.getConduitInfo, nullptr);
    EXPECT_NE(lenfol.getConduitName, nullptr);
    ASSERT_NE(lenfol.getConduitVersion, nullptr);
    // The reported version is read through the bound export while the library is still loaded.
    EXPECT_EQ(lenfol.getConduitVersion(), 0x101u);
    EXPECT_EQ(workshop::UnloadConduitLibrary(&lenfol), 0);
    // Unloading clears every field, so a later unload or call finds null rather than a pointer
    // into an unloaded library.
    EXPECT_EQ(lenfol.library, nullptr);
    EXPECT_EQ(lenfol.openConduit, nullptr);
}

TEST(ConduitLibrary, MissingFileNamesThePath) {
    workshop::ConduitExports exports;
    std::string error;
    EXPECT_NE(workshop::LoadConduitLibrary("/nonexistent/Lenfol.dll", &exports, &error), 0);
    // Only the prefix is checked, because the reason after it comes from the platform loader.
    EXPECT_EQ(error.rfind("cannot load the conduit /nonexistent/Lenfol.dll: ", 0), 0u) << error;
    EXPECT_EQ(exports.library, nullptr);
}

// The stand-in's library loads but is no conduit: nothing of it stays bound.
TEST(ConduitLibrary, LibraryWithoutOpenConduitIsRefused) {
    workshop::ConduitExports exports;
    std::string error;
    EXPECT_NE(workshop::LoadConduitLibrary(STANDIN_LIBRARY_PATH, &exports, &error), 0);
    EXPECT_EQ(error, std::string(STANDIN_LIBRARY_PATH) + " does not export OpenConduit: not a conduit");
    // This library did load, so the loader had to unload it again; the cleared fields show the
    // refusal went through UnloadConduitLibrary.
    EXPECT_EQ(exports.library, nullptr);
    EXPECT_EQ(exports.getConduitName, nullptr);
}

}  // namespace
