#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QTimer>
#include <chrono>

#include "Platform/Keys/KeySource.h"

class QLocalSocket;
class ShortcutHolds;
class SwayBindingWatchdog;
class SwayUserBindings;

// The dictation key through sway's IPC socket: bindings of our own for the chosen key alone
// (a press binding without repeat and a release binding each), installed at start and
// removed at the end, whose runs arrive as binding events. Right Alt alone is bound as
// `Alt_R`, Ctrl+Alt as the chord, so that lone Ctrl and Alt presses still reach the
// applications. A key the user's configuration binds is left to the user, and so is Right
// Alt where the keyboard layout makes it AltGr (the level-3 shift). A watchdog takes the
// bindings away should this process end without doing so; where it was killed too, the
// next start removes what a record of them names. The compositor drops the
// release when another key was pressed during the hold, so a second press of a held key
// ends the hold, and so does the hold limit. Sway's input events tell of a keymap or
// layout change. The bindings are planned on a worker (the user's configuration may
// include many files): `install` answers at once, and a plan that refuses the key, or is not
// made within its limit, ends the install with `installFailed`.
class SwayKeySource final : public KeySource {
    Q_OBJECT
public:
    // Sway answers at once, and the largest configuration we read is read well within it.
    static constexpr std::chrono::seconds defaultPlanLimit{5};

    // What follows `unbindingProgram` when the watchdog runs it: sway's socket, the marker of
    // the bindings' record, and their combinations.
    static constexpr const char* removalArgument = "--remove-sway-bindings";

    // `unbindingProgram`: the program the watchdog runs to remove the bindings once this
    // process is gone (this application's own); none, they stay for the next start.
    SwayKeySource(QString socketPath, Chord chord, std::chrono::milliseconds holdLimit,
                  QObject* parent = nullptr, std::chrono::milliseconds planLimit = defaultPlanLimit,
                  QString unbindingProgram = {});
    ~SwayKeySource() override;

    QString name() const override { return QStringLiteral("sway IPC"); }
    bool canSee(Key key) const override;
    bool install() override;
    void uninstall() override;
    bool isEnabled() const override;
    bool reenable() override;
    std::optional<KeySet> liveKeys() override;
    bool releaseCanBeLost() const override { return true; }
    bool claimsChosenKeyOnly() const override { return true; }
    // The bindings are still being planned.
    bool isPlanning() const { return planning_ != nullptr; }

    // One binding of ours: the key combination as sway spells it and the keys it stands for.
    struct Binding {
        QString combination;
        KeySet keys;
    };
    // What the chosen key is bound as; none for Right Alt where it is the level-3 shift.
    static QList<Binding> bindingsFor(Chord chord, bool rightAltShiftsLevelThree);

    // One framed IPC message.
    static QByteArray message(quint32 type, const QByteArray& payload);
    enum class Read { incomplete, message, malformed };
    // Takes the first whole message off the front of `buffer`.
    static Read takeMessage(QByteArray& buffer, quint32& type, QByteArray& payload);
    // Every combination this source may bind: nothing else is ever unbound.
    static QStringList ourCombinations();
    // The commands that remove our bindings of `combinations`.
    static QStringList removalOf(const QStringList& combinations);
    // Events carry the high bit; every other message answers a request, in order.
    static bool isEvent(quint32 type) { return type & 0x80000000u; }

private:
    // What a worker found out for the install: the bindings to make (none when the key is
    // refused, with the reason; kept, but not made, where sway's configuration is unknown and
    // the install is tried again) and what killed instances left bound.
    struct Plan {
        QList<Binding> bindings;
        QStringList leftBehind;
        QString failure;
    };
    // Blocking: asks sway and reads the configuration's files.
    static Plan plan(const QString& socketPath, Chord chord, QDeadlineTimer deadline);
    // Why the user's own bindings keep `bindings` from being made; empty when none does.
    static QString usersBinding(Chord chord, const QList<Binding>& bindings,
                                const SwayUserBindings& user);
    // What instances that were killed left bound, less the user's own bindings.
    static QStringList leftBehind(const QString& socketPath, const SwayUserBindings& user);
    void startPlan();
    void applyPlan(const Plan& plan);
    void refuse(const QString& reason);
    void send(quint32 type, const QByteArray& payload);
    void runCommands(const QStringList& commands);
    QStringList combinations() const;
    void bind();
    // Keeps the record and starts the watchdog of what is, or is about to be, bound under our
    // marker.
    void watch();
    void readMessages();
    void handleMessage(quint32 type, const QByteArray& payload);
    void handleBinding(const QString& command);
    QString marker() const;

    QString socketPath_;
    Chord chord_;
    QList<Binding> bindings_;
    // Every combination bound under our marker: these bindings, and any an earlier removal
    // left in place.
    QStringList inPlace_;
    QLocalSocket* socket_ = nullptr;
    std::chrono::milliseconds planLimit_;
    QString unbindingProgram_;
    // The plan under way; its answer is dropped once this changed.
    QObject* planning_ = nullptr;
    QTimer planTimer_;
    ShortcutHolds* holds_ = nullptr;
    SwayBindingWatchdog* watchdog_ = nullptr;
    QByteArray buffer_;
    // Requests sent and not yet answered.
    int unanswered_ = 0;
    bool bound_ = false;
};
