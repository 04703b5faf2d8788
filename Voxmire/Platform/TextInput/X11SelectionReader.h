#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "Platform/Connections/XcbConnection.h"
#include "Platform/TextInput/PasteboardSnapshot.h"

// Reads what an X11 selection's owner offers, target by target and byte for byte, over a
// connection of its own: blocking, so that it serves one thread (a worker, or a short read
// on the main thread). A read is bounded in time and in size, whatever the owner does.
class X11SelectionReader {
public:
    // How the targets are asked for: one request each, or all in one MULTIPLE request (as
    // clipboard managers ask).
    enum class Asking { eachTarget, allAtOnce };

    // A read gives up at once, incomplete, when `abandonFd` becomes readable.
    explicit X11SelectionReader(int abandonFd = -1) { x_.interruptWaitsOn(abandonFd); }

    // The targets that answer about the selection itself rather than carry its contents.
    static bool isMetaTarget(const QByteArray& target);

    // Every target of `selection` ("CLIPBOARD", "PRIMARY") with its data, in the owner's
    // order; an empty snapshot when nobody owns it. The whole read ends within `limit`. A
    // target that does not arrive in time or grows beyond the snapshot's bounds ends it
    // early: the rest is not asked, and the snapshot is incomplete.
    PasteboardSnapshot read(const QByteArray& selection, std::chrono::milliseconds limit,
                            Asking asking = Asking::eachTarget);

private:
    using Property = XcbConnection::Property;

    std::vector<std::optional<Property>> convertEach(const std::vector<xcb_atom_t>& targets);
    std::vector<std::optional<Property>> convertAtOnce(const std::vector<xcb_atom_t>& targets);
    // Asks the owner to put `target` into `property`; whether it did.
    bool requested(xcb_atom_t target, xcb_atom_t property);
    // The value the owner put into `property`, in parts where it sends it so.
    std::optional<Property> take(xcb_atom_t property);
    std::optional<Property> takeIncrementally(xcb_atom_t property);
    void stop(const char* why);

    XcbConnection x_;
    xcb_atom_t selection_ = XCB_NONE;
    xcb_atom_t property_ = XCB_NONE;
    XcbConnection::Deadline deadline_;
    // What the snapshot may still take in.
    qsizetype room_ = 0;
    bool stopped_ = false;
};
