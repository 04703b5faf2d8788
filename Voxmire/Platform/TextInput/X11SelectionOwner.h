#pragma once

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "Platform/Connections/XcbConnection.h"
#include "Platform/TextInput/PasteboardSnapshot.h"

// Owns X11 selections with contents of our own and hands them out exactly as given: the
// listed targets in their order, each with its bytes, large ones in parts (INCR). A thread
// of its own answers the requests, so a reader on any of our threads is served too. It
// also watches the selections for owners other than itself (XFixes).
class X11SelectionOwner {
public:
    struct Observer {
        // Another program took `selection` over (or its owner went away).
        std::function<void(const QByteArray& selection)> ownedElsewhere;
        // A program reads `target` of what we offer on `selection` (called on our thread just
        // before it gets the data).
        std::function<void(const QByteArray& selection, const QByteArray& target)> served;
    };

    // The most targets one MULTIPLE request may ask for.
    static constexpr qsizetype largestMultiple = 1024;

    // `selections` are the selections watched and offered ("CLIPBOARD", "PRIMARY").
    X11SelectionOwner(const QList<QByteArray>& selections, Observer observer);
    ~X11SelectionOwner();

    bool isOpen() const { return x_.isOpen(); }

    // Offers `item` on `selection` from now on; an empty item leaves the selection empty.
    void offer(const QByteArray& selection, const PasteboardSnapshot::Item& item);
    // Whether we own `selection` now.
    bool owns(const QByteArray& selection);
    // Asks the desktop's clipboard manager to take over what we offer on the clipboard,
    // waiting for its answer at most `limit`. False where none runs or it did not take it.
    // Our thread goes on answering the manager's reads meanwhile.
    bool handOverToManager(std::chrono::milliseconds limit);

private:
    struct Target {
        xcb_atom_t target = XCB_NONE;
        QByteArray name;
        xcb_atom_t encoding = XCB_NONE;
        int unitBits = 8;
        QByteArray data;
    };
    struct Offer {
        xcb_timestamp_t since = XCB_CURRENT_TIME;
        std::vector<Target> targets;
    };
    struct Transfer {
        Target value;
        qsizetype sent = 0;
    };

    xcb_timestamp_t serverTime();
    void wake();
    void run();
    void handle(const xcb_generic_event_t& event);
    void answer(const xcb_selection_request_event_t& request);
    bool write(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t target, const Offer& offer);
    bool writeMultiple(xcb_window_t requestor, xcb_atom_t property, const Offer& offer);
    void writeValue(xcb_window_t requestor, xcb_atom_t property, const Target& value);
    void sendNextPart(xcb_window_t requestor, xcb_atom_t property);
    void noticeOwner(const xcb_generic_event_t& event);

    XcbConnection x_;
    QList<QByteArray> selections_;
    Observer observer_;
    uint8_t fixesEvent_ = 0;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_ = false;

    std::mutex lock_;
    std::condition_variable answered_;
    std::map<xcb_atom_t, Offer> offers_;
    std::map<xcb_atom_t, xcb_timestamp_t> offeredAt_;
    quint64 timeEvents_ = 0;
    xcb_timestamp_t lastTime_ = XCB_CURRENT_TIME;
    std::optional<bool> managerAnswer_;

    // Only the thread touches these.
    std::map<std::pair<xcb_window_t, xcb_atom_t>, Transfer> transfers_;
    std::thread thread_;
};
