#pragma once

#include <QList>
#include <QUuid>
#include <QVariant>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class AudioRecoveryStore;
class Pasteboard;
class RecoveryStore;

// The status menu's actions on what failed takes left behind that need no take of their
// own: copy a recovered dictation, discard one entry, clear a whole store. An item names its
// entry by the entry's UUID as text; anything else in its represented object does nothing.
class RecoveryMenuActions {
public:
    struct Dependencies {
        RecoveryStore& recovered;
        AudioRecoveryStore& savedAudio;
        Pasteboard& pasteboard;
        std::function<void()> refreshStatusMenu;
    };

    explicit RecoveryMenuActions(Dependencies dependencies);

    // The UUID an item's represented object names: text that parses as one, else none.
    static std::optional<QUuid> representedId(const QVariant& represented);
    // The entry an item's represented object names; none when it names none of `entries`.
    template <typename Entry>
    static std::optional<Entry> findEntry(const QList<Entry>& entries,
                                          const QVariant& represented) {
        const std::optional<QUuid> id = representedId(represented);
        if (!id)
            return std::nullopt;
        for (const Entry& entry : entries)
            if (entry.id == *id)
                return entry;
        return std::nullopt;
    }

    // Puts the entry's text on the clipboard without its control characters; the entry stays
    // as recorded.
    QCoro::Task<> recoverCopy(QVariant represented);
    void recoverDiscard(const QVariant& represented);
    void recoverClearAll();
    void audioRecoverDiscard(const QVariant& represented);
    void audioRecoverClearAll();

private:
    Dependencies d_;
};
