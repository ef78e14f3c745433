// The resources of the three deliverables, read back as Windows reads them:
// the version block of each, and the application manifest of the two setup
// programs.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lensfolio_version.h"

namespace {

// LENFOL_DLL_DIR in the environment checks other copies, such as those in
// the release zip.
std::string DeliverablePath(const std::string &file) {
    const char *dir = std::getenv("LENFOL_DLL_DIR");
    return std::string(dir && *dir ? dir : LENFOL_DLL_DIR) + "\\" + file;
}

// The project's version, each part as its own number.
const WORD kVersion[4] = {LENSFOLIO_VERSION_NUMBERS};

// "1, 0, 0, 1": how the version texts of the resource write the version.
std::string VersionText() {
    std::string text;
    for (WORD part : kVersion) text += (text.empty() ? "" : ", ") + std::to_string(part);
    return text;
}

class VersionResource : public ::testing::Test {
protected:
    void SetUp() override { Load("Lenfol.dll"); }

    void Load(const std::string &file) {
        const std::string path = DeliverablePath(file);
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
        ASSERT_NE(size, 0u) << "no version resource in " << path;
        data_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, data_.data()));
    }

    // The value under `key`, or false when it is missing.
    bool Query(const std::string &key, void **value, UINT *length) {
        return VerQueryValueA(data_.data(), key.c_str(), value, length) != 0;
    }

    void ExpectFixedPart(DWORD fileType) {
        void *value = nullptr;
        UINT length = 0;
        ASSERT_TRUE(Query("\\", &value, &length));
        ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
        const auto *info = static_cast<const VS_FIXEDFILEINFO *>(value);
        EXPECT_EQ(info->dwSignature, 0xFEEF04BDu);
        const DWORD high = MAKELONG(kVersion[1], kVersion[0]);
        const DWORD low = MAKELONG(kVersion[3], kVersion[2]);
        EXPECT_EQ(info->dwFileVersionMS, high);
        EXPECT_EQ(info->dwFileVersionLS, low);
        EXPECT_EQ(info->dwProductVersionMS, high);
        EXPECT_EQ(info->dwProductVersionLS, low);
        EXPECT_EQ(info->dwFileType, fileType);
    }

    void ExpectUsEnglishUnicode() {
        void *value = nullptr;
        UINT length = 0;
        ASSERT_TRUE(Query("\\VarFileInfo\\Translation", &value, &length));
        ASSERT_EQ(length, 4u);
        const WORD *pair = static_cast<const WORD *>(value);
        EXPECT_EQ(pair[0], 0x0409);
        EXPECT_EQ(pair[1], 1200);
    }

    std::vector<char> data_;
};

TEST_F(VersionResource, FixedPartGivesTheProjectVersionForFileAndProduct) {
    ExpectFixedPart(VFT_DLL);
}

TEST_F(VersionResource, TranslationIsUsEnglishUnicode) { ExpectUsEnglishUnicode(); }

struct StringCase {
    const char *key;
    std::string expected;
    const char *file = "Lenfol.dll";
};

class VersionString : public VersionResource, public ::testing::WithParamInterface<StringCase> {
protected:
    void SetUp() override { Load(GetParam().file); }
};

TEST_P(VersionString, ReadsBackInTheUsEnglishBlock) {
    const StringCase &c = GetParam();
    void *value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(Query(std::string("\\StringFileInfo\\040904B0\\") + c.key, &value, &length))
        << c.key << " is missing";
    // An empty value may come back with no characters at all.
    const std::string text = length == 0 ? std::string() : std::string(static_cast<const char *>(value));
    EXPECT_EQ(text, c.expected);
}

const auto kStringCaseName = [](const ::testing::TestParamInfo<StringCase> &info) {
    return std::string(info.param.key);
};

INSTANTIATE_TEST_SUITE_P(
    Lenfol, VersionString,
    ::testing::Values(StringCase{"FileVersion", VersionText()},
                      StringCase{"ProductVersion", VersionText()},
                      StringCase{"FileDescription", "Lenfol DLL"},
                      StringCase{"InternalName", "Lenfol"},
                      StringCase{"OriginalFilename", "Lenfol.DLL"},
                      StringCase{"ProductName", "Lenfol Dynamic Link Library"},
                      StringCase{"CompanyName", ""}, StringCase{"LegalTrademarks", ""}),
    kStringCaseName);

// One instantiation per setup program.
std::vector<StringCase> ProgramStrings(const char *program, const char *file) {
    return {{"FileVersion", VersionText(), file},
            {"ProductVersion", VersionText(), file},
            {"FileDescription", std::string("Lensfolio conduit ") + program, file},
            {"InternalName", program, file},
            {"OriginalFilename", file, file},
            {"ProductName", "Lensfolio", file}};
}

INSTANTIATE_TEST_SUITE_P(Installer, VersionString,
                         ::testing::ValuesIn(ProgramStrings("installer", "installer.exe")),
                         kStringCaseName);
INSTANTIATE_TEST_SUITE_P(Uninstaller, VersionString,
                         ::testing::ValuesIn(ProgramStrings("uninstaller", "uninstaller.exe")),
                         kStringCaseName);

// The setup programs: a program's version block, and the manifest Windows
// reads when it starts the program.
class SetupProgramResources : public VersionResource,
                              public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override { Load(GetParam()); }

    // Resource 1 of type RT_MANIFEST, as text; empty when there is none.
    std::string Manifest() {
        HMODULE module = LoadLibraryExA(DeliverablePath(GetParam()).c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE);
        if (module == nullptr) return "";
        std::string text;
        HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
        HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
        const char *bytes = loaded ? static_cast<const char *>(LockResource(loaded)) : nullptr;
        if (bytes) text.assign(bytes, SizeofResource(module, found));
        FreeLibrary(module);
        return text;
    }
};

TEST_P(SetupProgramResources, VersionBlockIsTheProgramsOwn) {
    ExpectFixedPart(VFT_APP);
    ExpectUsEnglishUnicode();
}

// asInvoker, in a trustInfo of the asm.v2 namespace: Windows Vista and later
// start the program without guessing at a UAC prompt, and Windows XP, whose
// loader predates the asm.v3 namespace, loads it.
TEST_P(SetupProgramResources, ManifestRunsAsInvokerInANamespaceWindowsXpAccepts) {
    const std::string manifest = Manifest();
    ASSERT_FALSE(manifest.empty()) << "no manifest in " << GetParam();
    EXPECT_NE(manifest.find("<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v2\">"),
              std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
              std::string::npos)
        << manifest;
    EXPECT_EQ(manifest.find("asm.v3"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("version=\"" LENSFOLIO_VERSION "\""), std::string::npos) << manifest;
}

INSTANTIATE_TEST_SUITE_P(Programs, SetupProgramResources,
                         ::testing::Values("installer.exe", "uninstaller.exe"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param).substr(0, std::string(info.param).find('.'));
                         });

}  // namespace
