#include "user_select.h"

#include <cstring>

#include "platform.h"

namespace {

int BuildPrompt(const SelectionTexts *texts, const char *userName, char *prompt) {
    if (CopyText(prompt, kSetupTextCapacity, texts->promptHead) != 0) return kSetupErrTooLong;
    if (AppendText(prompt, kSetupTextCapacity, userName) != 0) return kSetupErrTooLong;
    return AppendText(prompt, kSetupTextCapacity, texts->promptTail);
}

// A query that fails may still leave text behind, with or without a NUL;
// none of it is the user's, so a failed query reads as an empty text.
void QueryUserName(UserSelection *selection) {
    uint32_t size = kSetupTextCapacity;
    const int32_t status = GetHotSyncUserName(selection->userId, selection->userName, &size);
    KeepQueriedText(selection->userName, status == 0);
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A folder below the HotSync directory: not empty, not absolute (a leading
// separator, a drive letter) and without a part of dots only ("." and ".."
// name the folder itself or the one above). In a double-byte code page a
// backslash byte may end a letter; a part cut off there can only be refused
// wrongly when it is all dots, which Windows does not allow at a name's end.
bool IsBelowHotSyncDirectory(const char *directory) {
    if (directory[0] == '\0' || IsSeparator(directory[0]) || directory[1] == ':') return false;
    const char *part = directory;
    for (const char *p = directory;; ++p) {
        if (*p != '\0' && !IsSeparator(*p)) continue;
        const size_t length = static_cast<size_t>(p - part);
        if (length > 0 && std::strspn(part, ".") >= length) return false;
        if (*p == '\0') return true;
        part = p + 1;
    }
}

// A failed query, or a directory that would lead anywhere but into the
// user's own folder, stops the run before anything is touched: else the
// programs would create, copy or delete files that belong to no user.
int QueryUserDirectory(UserSelection *selection) {
    uint32_t size = kSetupTextCapacity;
    const int32_t status =
        GetHotSyncUserDirectory(selection->userId, selection->userDirectory, &size);
    KeepQueriedText(selection->userDirectory, status == 0);
    if (status == 0 && IsBelowHotSyncDirectory(selection->userDirectory)) return kSetupGoOn;
    ShowBox("Could not find the HotSync user directory!", "Lensfolio: User Directory Error",
            kBoxError);
    return kSetupStop;
}

}  // namespace

int SelectUser(const SelectionTexts *texts, UserSelection *selection, char *prompt) {
    std::memset(selection, 0, sizeof *selection);
    // The user data library counts in its low 16 bits, as a signed number.
    int16_t count = static_cast<int16_t>(GetHotSyncUserCount() & 0xFFFF);
    if (count <= 0) return kSetupStop;
    for (int16_t index = 0; index < count && !selection->selected; ++index) {
        GetHotSyncUserId(index, &selection->userId);
        QueryUserName(selection);
        if (BuildPrompt(texts, selection->userName, prompt) != 0) {
            ShowLengthError(kUserNameTooLongText);
            return kSetupStop;
        }
        selection->answer = ShowBox(prompt, texts->title, kBoxConfirm);
        if (selection->answer == kIdYes) {
            selection->selected = 1;
            if (QueryUserDirectory(selection) != kSetupGoOn) return kSetupStop;
        }
    }
    return selection->selected ? kSetupGoOn : kSetupStop;
}
