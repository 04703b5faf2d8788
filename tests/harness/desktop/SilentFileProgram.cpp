// A file that never answers, as on a hung network file system or a FUSE file system made to
// stall whoever reads it: a FUSE file system with one regular file, flatpak-info, that can be
// looked up and bound elsewhere, but whose opening is never answered. "quit" on stdin, or the
// end of the input, ends the file system, and with it every open still waiting.
// Usage: fuse_silent_file MOUNTPOINT   (prints "ready" once mounted)

#include <cstdio>
#include <iostream>
#include <string>

#include "harness/desktop/OneFileFuse.h"

namespace {

constexpr const char* fileName = "flatpak-info";
// A sandbox description's size, as a stat shows it before the open that never comes back.
constexpr off_t fileSize = 64;

// Never answered: the request stays with the file system until it ends.
void openSilently(fuse_req_t, fuse_ino_t, fuse_file_info*) {}

void readCommands() {
    std::string command;
    while (std::cin >> command && command != "quit") {
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MOUNTPOINT\n", argv[0]);
        return 2;
    }
    fuse_lowlevel_ops operations = OneFileFuse::operations(fileName, fileSize);
    operations.open = openSilently;
    return OneFileFuse::serve("fuse_silent_file", argv[1], operations, readCommands);
}
