#include "harness/desktop/OneFileFuse.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace OneFileFuse {
namespace {

const char* fileName = "";
off_t fileSize = 0;

struct stat attributes(fuse_ino_t ino) {
    struct stat st {};
    st.st_ino = ino;
    st.st_mode = ino == rootIno ? (S_IFDIR | 0755) : (S_IFREG | 0444);
    st.st_nlink = ino == rootIno ? 2 : 1;
    st.st_size = ino == rootIno ? 0 : fileSize;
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

void readDirectory(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
    if (ino != rootIno) {
        fuse_reply_err(req, ENOTDIR);
        return;
    }
    std::vector<char> buffer(4096);
    std::size_t used = 0;
    const std::pair<const char*, fuse_ino_t> entries[] = {
        {".", rootIno}, {"..", rootIno}, {fileName, fileIno}};
    for (off_t i = offset; i < 3; ++i) {
        const struct stat st = attributes(entries[i].second);
        used += fuse_add_direntry(req, buffer.data() + used, buffer.size() - used, entries[i].first,
                                  &st, i + 1);
    }
    fuse_reply_buf(req, buffer.data(), std::min(used, size));
}

}  // namespace

fuse_lowlevel_ops operations(const char* name, off_t size) {
    fileName = name;
    fileSize = size;
    fuse_lowlevel_ops operations{};
    operations.lookup = lookUp;
    operations.getattr = getAttributes;
    operations.readdir = readDirectory;
    return operations;
}

int serve(const char* program, const char* mountpoint, const fuse_lowlevel_ops& operations,
          void (*commands)()) {
    char* arguments[] = {const_cast<char*>(program)};
    fuse_args args = FUSE_ARGS_INIT(1, arguments);
    fuse_session* session = fuse_session_new(&args, &operations, sizeof operations, nullptr);
    fuse_opt_free_args(&args);
    if (!session || fuse_session_mount(session, mountpoint) != 0) {
        std::fprintf(stderr, "cannot mount a FUSE file system at %s\n", mountpoint);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::thread reader([commands, at = std::string(mountpoint)] {
        commands();
        // Ends the session loop, which sees its connection go. Binds of the file elsewhere
        // keep the file system mounted: the program's end closes its connection, which fails
        // every request still waiting.
        umount2(at.c_str(), MNT_DETACH);
        std::fflush(stdout);
        _exit(0);
    });
    reader.detach();
    fuse_set_signal_handlers(session);
    const int result = fuse_session_loop(session);
    fuse_remove_signal_handlers(session);
    fuse_session_unmount(session);
    fuse_session_destroy(session);
    return result == 0 ? 0 : 1;
}

}  // namespace OneFileFuse
