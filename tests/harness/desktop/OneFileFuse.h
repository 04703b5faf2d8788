#pragma once

#define FUSE_USE_VERSION 35

#include <fuse_lowlevel.h>
#include <string>

// A FUSE file system of one folder holding one regular file, which a test program serves in
// place of a file the kernel cannot make here (an input device without uinput, a file that
// never answers). What every such file system answers alike lives here; each program adds how
// its file opens and reads.
namespace OneFileFuse {

constexpr fuse_ino_t rootIno = FUSE_ROOT_ID;
constexpr fuse_ino_t fileIno = 2;

// The looking up, attributes and listing of the folder holding the file `name` of `size`
// bytes. One file system a process.
fuse_lowlevel_ops operations(const char* name, off_t size = 0);

// Mounts the file system at `mountpoint`, prints "ready", and serves it until `commands`,
// which reads standard input on a thread of its own, returns (at "quit" or the end of the
// input); then the program ends.
int serve(const char* program, const char* mountpoint, const fuse_lowlevel_ops& operations,
          void (*commands)());

}  // namespace OneFileFuse
