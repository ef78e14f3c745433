// What the Wine tests need a second process for:
//   test_helper.exe hold PATH        opens PATH with share mode 0, as a program
//                                    that locks a file does, prints "held", and
//                                    lets go when its standard input ends
//   test_helper.exe box-text TITLE   prints the text of the message box with
//                                    that title (waiting up to 30 s for it)
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// The text control of a message box, in Windows and in Wine alike.
const int kBoxTextId = 0xFFFF;

int Hold(const char *path) {
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    std::printf("held\n");
    std::fflush(stdout);
    char byte = 0;
    while (std::fread(&byte, 1, 1, stdin) == 1) {
    }
    CloseHandle(file);
    return 0;
}

int PrintBoxText(const char *title) {
    for (int tries = 0; tries < 300; ++tries, Sleep(100)) {
        HWND box = FindWindowA(nullptr, title);
        char text[2048] = "";
        if (box == nullptr || GetDlgItemTextA(box, kBoxTextId, text, sizeof text) == 0) continue;
        std::printf("%s\n", text);
        return 0;
    }
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "hold") == 0) return Hold(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "box-text") == 0) return PrintBoxText(argv[2]);
    std::fprintf(stderr, "usage: test_helper.exe hold PATH | box-text TITLE\n");
    return 2;
}
