// A keyboard as libevdev sees one, for tests where no kernel input device can be made
// (this kernel has neither uinput nor CUSE): a FUSE file system with one file, event0,
// that answers the evdev ioctls (version, id, name, capability bits, key state) and reads
// as a stream of input_event records. Each line on stdin, "press CODE" or "release CODE"
// (Linux key codes), queues that key event and a SYN_REPORT, and wakes pollers; "quit" or
// the end of the input unmounts it.
// Usage: fuse_evdev_keyboard MOUNTPOINT   (prints "ready" once mounted)

#include <linux/input.h>
#include <poll.h>
#include <sys/time.h>
#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "harness/desktop/OneFileFuse.h"

namespace {

using OneFileFuse::fileIno;

constexpr const char* deviceName = "event0";
// The keys of a keyboard with the letters and the modifiers, but no Fn key.
constexpr int keys[] = {KEY_A,       KEY_B,        KEY_C,         KEY_LEFTCTRL, KEY_RIGHTCTRL,
                        KEY_LEFTALT, KEY_RIGHTALT, KEY_LEFTSHIFT, KEY_SPACE,    KEY_ENTER};

struct Device {
    std::mutex lock;
    std::deque<input_event> queue;
    std::bitset<KEY_CNT> held;
    fuse_pollhandle* poller = nullptr;
};

Device device;

void setBits(std::vector<unsigned char>& bits, int bit) {
    if (static_cast<std::size_t>(bit / 8) < bits.size())
        bits[bit / 8] |= 1 << (bit % 8);
}

std::vector<unsigned char> capabilityBits(int type, std::size_t length) {
    std::vector<unsigned char> bits(length, 0);
    if (type == 0) {
        setBits(bits, EV_SYN);
        setBits(bits, EV_KEY);
    } else if (type == EV_KEY) {
        for (int key : keys)
            setBits(bits, key);
    }
    return bits;
}

std::vector<unsigned char> heldBits(std::size_t length) {
    std::vector<unsigned char> bits(length, 0);
    std::lock_guard guard(device.lock);
    for (int key : keys) {
        if (device.held.test(key))
            setBits(bits, key);
    }
    return bits;
}

void replyBytes(fuse_req_t req, const void* data, std::size_t size, std::size_t room, int result) {
    fuse_reply_ioctl(req, result, data, std::min(size, room));
}

void replyBits(fuse_req_t req, const std::vector<unsigned char>& bits) {
    fuse_reply_ioctl(req, static_cast<int>(bits.size()), bits.data(), bits.size());
}

void answerIoctl(fuse_req_t req, fuse_ino_t, unsigned int cmd, void*, fuse_file_info*, unsigned,
                 const void*, size_t, size_t outSize) {
    if (_IOC_TYPE(cmd) != 'E') {
        fuse_reply_err(req, ENOTTY);
        return;
    }
    const unsigned nr = _IOC_NR(cmd);
    if (nr >= 0x20 && nr < 0x20 + EV_CNT) {
        replyBits(req, capabilityBits(static_cast<int>(nr - 0x20), outSize));
        return;
    }
    switch (nr) {
        case _IOC_NR(EVIOCGVERSION): {
            const int version = EV_VERSION;
            replyBytes(req, &version, sizeof version, outSize, 0);
            return;
        }
        case _IOC_NR(EVIOCGID): {
            const input_id id{BUS_VIRTUAL, 0x1d6b, 0x0104, 1};
            replyBytes(req, &id, sizeof id, outSize, 0);
            return;
        }
        case _IOC_NR(EVIOCGNAME(0)): {
            const char name[] = "Voxmire test keyboard";
            replyBytes(req, name, sizeof name, outSize, static_cast<int>(sizeof name));
            return;
        }
        case _IOC_NR(EVIOCGKEY(0)):
            replyBits(req, heldBits(outSize));
            return;
        case _IOC_NR(EVIOCGPROP(0)):
        case _IOC_NR(EVIOCGLED(0)):
        case _IOC_NR(EVIOCGSND(0)):
        case _IOC_NR(EVIOCGSW(0)):
            replyBits(req, std::vector<unsigned char>(outSize, 0));
            return;
        case _IOC_NR(EVIOCGRAB):
        case _IOC_NR(EVIOCSCLOCKID):
            fuse_reply_ioctl(req, 0, nullptr, 0);
            return;
        default:
            // Physical path, unique id, multitouch slots and the rest: not this device's.
            fuse_reply_err(req, nr == _IOC_NR(EVIOCGPHYS(0)) || nr == _IOC_NR(EVIOCGUNIQ(0))
                                    ? ENOENT
                                    : EINVAL);
    }
}

void openDevice(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    if (ino != fileIno) {
        fuse_reply_err(req, EISDIR);
        return;
    }
    // Reads come here every time, never from the page cache, as from a character device.
    fi->direct_io = 1;
    fi->nonseekable = 1;
    fuse_reply_open(req, fi);
}

void readEvents(fuse_req_t req, fuse_ino_t, size_t size, off_t, fuse_file_info*) {
    std::vector<input_event> events;
    {
        std::lock_guard guard(device.lock);
        while (!device.queue.empty() && (events.size() + 1) * sizeof(input_event) <= size) {
            events.push_back(device.queue.front());
            device.queue.pop_front();
        }
    }
    if (events.empty()) {
        fuse_reply_err(req, EAGAIN);
        return;
    }
    fuse_reply_buf(req, reinterpret_cast<const char*>(events.data()),
                   events.size() * sizeof(input_event));
}

void pollEvents(fuse_req_t req, fuse_ino_t, fuse_file_info*, fuse_pollhandle* poller) {
    unsigned revents = 0;
    {
        std::lock_guard guard(device.lock);
        if (poller) {
            if (device.poller)
                fuse_pollhandle_destroy(device.poller);
            device.poller = poller;
        }
        if (!device.queue.empty())
            revents = POLLIN | POLLRDNORM;
    }
    fuse_reply_poll(req, revents);
}

input_event event(int type, int code, int value) {
    input_event record{};
    timeval now{};
    gettimeofday(&now, nullptr);
    record.input_event_sec = now.tv_sec;
    record.input_event_usec = now.tv_usec;
    record.type = static_cast<__u16>(type);
    record.code = static_cast<__u16>(code);
    record.value = value;
    return record;
}

void queueKey(int code, bool down) {
    std::lock_guard guard(device.lock);
    device.held.set(code, down);
    device.queue.push_back(event(EV_KEY, code, down ? 1 : 0));
    device.queue.push_back(event(EV_SYN, SYN_REPORT, 0));
    if (device.poller)
        fuse_lowlevel_notify_poll(device.poller);
}

void readCommands() {
    std::string verb;
    int code = 0;
    while (std::cin >> verb && verb != "quit" && std::cin >> code) {
        if (code > 0 && code < KEY_CNT && (verb == "press" || verb == "release"))
            queueKey(code, verb == "press");
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MOUNTPOINT\n", argv[0]);
        return 2;
    }
    fuse_lowlevel_ops operations = OneFileFuse::operations(deviceName);
    operations.open = openDevice;
    operations.read = readEvents;
    operations.ioctl = answerIoctl;
    operations.poll = pollEvents;
    return OneFileFuse::serve("fuse_evdev_keyboard", argv[1], operations, readCommands);
}
