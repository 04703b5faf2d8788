// A file that never answers, as on a hung network file system or a FUSE file system made to
// stall whoever reads it: a FUSE file system with one regular file, flatpak-info, that can be
// looked up and bound elsewhere, but whose opening is never answered. "quit" on stdin, or the
// end of the input, ends the file system, and with it every open still waiting.
// Usage: fuse_silent_file MOUNTPOINT   (prints "ready" once mounted)

#define FUSE_USE_VERSION 35

#include <fuse_lowlevel.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

namespace {

constexpr fuse_ino_t rootIno = FUSE_ROOT_ID;
constexpr fuse_ino_t fileIno = 2;
constexpr const char* fileName = "flatpak-info";

struct stat attributes(fuse_ino_t ino) {
    struct stat st {};
    st.st_ino = ino;
    if (ino == rootIno) {
        st.st_mode = S_IFDIR | 0755;
        st.st_nlink = 2;
    } else {
        st.st_mode = S_IFREG | 0444;
        st.st_nlink = 1;
        st.st_size = 64;
    }
    return st;
}

void lookUp(fuse_req_t req, fuse_ino_t parent, const char* name) {
    if (parent != rootIno || std::strcmp(name, fileName) != 0) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    fuse_entry_param entry{};
    entry.ino = fileIno;
    entry.attr = attributes(fileIno);
    fuse_reply_entry(req, &entry);
}

void getAttributes(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    if (ino != rootIno && ino != fileIno) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    const struct stat st = attributes(ino);
    fuse_reply_attr(req, &st, 0);
}

// Never answered: the request stays with the file system until it ends.
void openSilently(fuse_req_t, fuse_ino_t, fuse_file_info*) {}

void readCommands(const std::string& mountpoint) {
    std::string command;
    while (std::cin >> command && command != "quit") {
    }
    umount2(mountpoint.c_str(), MNT_DETACH);
    // Binds of the file elsewhere keep the file system mounted; its end closes the connection,
    // which fails every open still waiting.
    std::fflush(stdout);
    _exit(0);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MOUNTPOINT\n", argv[0]);
        return 2;
    }
    fuse_lowlevel_ops operations{};
    operations.lookup = lookUp;
    operations.getattr = getAttributes;
    operations.open = openSilently;
    char program[] = "fuse_silent_file";
    char* arguments[] = {program};
    fuse_args args = FUSE_ARGS_INIT(1, arguments);
    fuse_session* session = fuse_session_new(&args, &operations, sizeof operations, nullptr);
    fuse_opt_free_args(&args);
    if (!session || fuse_session_mount(session, argv[1]) != 0) {
        std::fprintf(stderr, "cannot mount a FUSE file system at %s\n", argv[1]);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::thread commands(readCommands, std::string(argv[1]));
    commands.detach();
    const int result = fuse_session_loop(session);
    fuse_session_unmount(session);
    fuse_session_destroy(session);
    return result == 0 ? 0 : 1;
}
