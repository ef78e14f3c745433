/*
 * Builds texts in fixed-size buffers and shows them in message boxes. CopyText and AppendText
 * measure before they copy, so a buffer gets the whole text with its NUL or stays as it was.
 * BuildUserPath chains them and returns at the first refusal. KeepQueriedText tidies a buffer
 * after a platform query, and the box helpers hand finished texts to MessageBoxA.
 */
#include "setup_text.h"

#include <cstring>

#include "platform.h"

const char kPathTooLongText[] = "Path too long!";
const char kUserNameTooLongText[] = "User name too long!";

int CopyText(char *buffer, size_t capacity, const char *text) {
    size_t length = std::strlen(text);
    // A 511-character text fits 512 bytes with its NUL; a 512-character text is refused.
    if (length >= capacity) return kSetupErrTooLong;
    std::memcpy(buffer, text, length + 1);
    return 0;
}

int AppendText(char *buffer, size_t capacity, const char *piece) {
    size_t used = std::strlen(buffer);
    size_t length = std::strlen(piece);
    // The first test keeps capacity - used from wrapping; with 500 of 512 bytes used, a piece of
    // 11 characters fits and one of 12 does not.
    if (used >= capacity || length >= capacity - used) return kSetupErrTooLong;
    std::memcpy(buffer + used, piece, length + 1);
    return 0;
}

int TextFits(const char *const *pieces, size_t count, size_t capacity) {
    size_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        total += std::strlen(pieces[i]);
        // Each step leaves room for the NUL: pieces of 300 and 212 characters fail a capacity of
        // 512.
        if (total >= capacity) return 0;
    }
    return 1;
}

int BuildUserPath(char *buffer, const char *hotSyncDirectory, const char *userDirectory,
                  const char *piece) {
    if (CopyText(buffer, kSetupTextCapacity, hotSyncDirectory) != 0) return kSetupErrTooLong;
    if (AppendText(buffer, kSetupTextCapacity, "\\") != 0) return kSetupErrTooLong;
    if (AppendText(buffer, kSetupTextCapacity, userDirectory) != 0) return kSetupErrTooLong;
    return AppendText(buffer, kSetupTextCapacity, piece);
}

void KeepQueriedText(char *buffer, int answered) {
    if (!answered) buffer[0] = '\0';
    // Set even after an answered query, so a buffer the query filled to its end still ends within
    // it.
    buffer[kSetupTextCapacity - 1] = '\0';
}

int32_t ShowBox(const char *text, const char *title, uint32_t style) {
    return MessageBoxA(GetFocus(), text, title, style);
}

int32_t ShowBoxNaming(const char *head, const char *name, const char *tail, const char *title,
                      uint32_t style) {
    // Room for a name of a whole buffer and the texts around it; a piece that
    // would not fit is left out rather than cut.
    char text[kSetupTextCapacity * 2] = "";
    const char *pieces[] = {head, name, tail};
    for (const char *piece : pieces) AppendText(text, sizeof text, piece);
    return ShowBox(text, title, style);
}

void ShowLengthError(const char *text) { ShowBox(text, "Lensfolio: Length Error", kBoxError); }
