#include "Platform/Keys/SwayKeySource.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QTimer>
#include <QtConcurrent>
#include <cstring>

#include "Platform/Keys/LevelThreeShift.h"
#include "Platform/Keys/ShortcutHolds.h"
#include "Platform/Keys/SwayBindingRecord.h"
#include "Platform/Keys/SwayBindingWatchdog.h"
#include "Platform/Keys/SwayQuery.h"
#include "Platform/Keys/SwayUnbinding.h"
#include "Platform/Keys/SwayUserBindings.h"
#include "Platform/Log.h"

namespace {

const QByteArray magic = QByteArrayLiteral("i3-ipc");
constexpr int headerSize = 14;
constexpr quint32 subscribe = 2;
constexpr quint32 bindingEvent = 0x80000005;
constexpr quint32 inputEvent = 0x80000015;

const KeySource::KeySet rightAltAlone{KeySource::Key::rightAlt};
// A chord reports its Ctrl and its Alt, whichever of each was held.
const KeySource::KeySet ctrlAndAlt{KeySource::Key::leftControl, KeySource::Key::leftAlt};

QString chordName(KeySource::Chord chord) {
    switch (chord) {
        case KeySource::Chord::fn:
            return QStringLiteral("Fn");
        case KeySource::Chord::rightAlt:
            return QStringLiteral("Right Alt");
        case KeySource::Chord::ctrlAlt:
            return QStringLiteral("Ctrl+Alt");
    }
    return {};
}

// The keys a user can choose instead of `chord`.
QString otherChoices(KeySource::Chord chord) {
    QStringList others;
    for (auto other :
         {KeySource::Chord::rightAlt, KeySource::Chord::ctrlAlt, KeySource::Chord::fn}) {
        if (other != chord)
            others << chordName(other);
    }
    return others.join(QStringLiteral(" or "));
}

const QString notReadInTime =
    QStringLiteral("Voxmire could not read your sway configuration in time; it tries again");

}  // namespace

SwayKeySource::SwayKeySource(QString socketPath, Chord chord, std::chrono::milliseconds holdLimit,
                             QObject* parent, std::chrono::milliseconds planLimit,
                             QString unbindingProgram)
    : KeySource(parent),
      socketPath_(std::move(socketPath)),
      chord_(chord),
      planLimit_(planLimit),
      unbindingProgram_(std::move(unbindingProgram)),
      holds_(new ShortcutHolds(holdLimit, this)) {
    connect(holds_, &ShortcutHolds::keyChanged, this, &KeySource::keyChanged);
    planTimer_.setSingleShot(true);
    connect(&planTimer_, &QTimer::timeout, this, [this] { refuse(notReadInTime); });
}

SwayKeySource::~SwayKeySource() {
    uninstall();
}

bool SwayKeySource::canSee(Key key) const {
    for (const Binding& binding : bindings_) {
        if (binding.keys.contains(key))
            return true;
    }
    return false;
}

QList<SwayKeySource::Binding> SwayKeySource::bindingsFor(Chord chord,
                                                         bool rightAltShiftsLevelThree) {
    switch (chord) {
        case Chord::fn:
            return {};
        case Chord::rightAlt:
            if (rightAltShiftsLevelThree)
                return {};
            return {{QStringLiteral("Alt_R"), rightAltAlone}};
        case Chord::ctrlAlt: {
            QList<Binding> chords = {{QStringLiteral("Ctrl+Alt_L"), ctrlAndAlt},
                                     {QStringLiteral("Mod1+Control_L"), ctrlAndAlt},
                                     {QStringLiteral("Mod1+Control_R"), ctrlAndAlt}};
            if (!rightAltShiftsLevelThree)
                chords.append({QStringLiteral("Ctrl+Alt_R"), ctrlAndAlt});
            return chords;
        }
    }
    return {};
}

QByteArray SwayKeySource::message(quint32 type, const QByteArray& payload) {
    QByteArray framed = magic;
    const quint32 header[2] = {quint32(payload.size()), type};
    framed.append(reinterpret_cast<const char*>(header), sizeof header);
    framed.append(payload);
    return framed;
}

SwayKeySource::Plan SwayKeySource::plan(const QString& socketPath, Chord chord,
                                        QDeadlineTimer deadline) {
    const auto config = SwayQuery::configText(socketPath, deadline);
    const bool levelThree =
        LevelThreeShift::inAnyLayoutNamed(SwayQuery::keyboardLayouts(socketPath));
    // What sway did not answer in time may be a binding of the user's: nothing is decided.
    if (deadline.hasExpired())
        return {bindingsFor(chord, false), {}, notReadInTime};
    const SwayUserBindings user(config ? config.value() : QString());
    Plan plan{
        bindingsFor(chord, levelThree), config ? leftBehind(socketPath, user) : QStringList(), {}};
    if (chord == Chord::rightAlt && levelThree) {
        plan.failure = QStringLiteral("Right Alt is AltGr in this keyboard layout: choose %1")
                           .arg(otherChoices(chord));
    } else if (!plan.bindings.isEmpty() && !config && !config.error().answered) {
        // Unknown rather than the user's: the bindings stay planned, so that the key counts as
        // seen and the install is tried again.
        plan.failure = QStringLiteral(
                           "%1 may be bound in your sway configuration, which Voxmire could not "
                           "read (%2), so it binds no key for now; it tries again")
                           .arg(chordName(chord), config.error().why);
        return plan;
    } else if (!plan.bindings.isEmpty() && !config) {
        // Any of the keys may be bound in the part that could not be read.
        plan.failure = QStringLiteral(
                           "%1 may be bound in your sway configuration, which Voxmire could not "
                           "read whole (%2), so it leaves the key to you: choose %3")
                           .arg(chordName(chord), config.error().why, otherChoices(chord));
    } else {
        plan.failure = usersBinding(chord, plan.bindings, user);
    }
    if (!plan.failure.isEmpty())
        plan.bindings.clear();
    return plan;
}

QString SwayKeySource::usersBinding(Chord chord, const QList<Binding>& bindings,
                                    const SwayUserBindings& user) {
    QStringList taken;
    for (const Binding& binding : bindings) {
        if (user.binds(binding.combination))
            taken << binding.combination;
    }
    if (taken.isEmpty())
        return {};
    // Never replace a binding of the user's: the key stays theirs.
    return QStringLiteral(
               "%1 is already bound in your sway configuration (%2), and "
               "Voxmire leaves it to you: choose %3, or remove that binding")
        .arg(chordName(chord), taken.join(QStringLiteral(", ")), otherChoices(chord));
}

QStringList SwayKeySource::ourCombinations() {
    QStringList ours;
    for (const Chord chord : {Chord::rightAlt, Chord::ctrlAlt}) {
        for (const Binding& binding : bindingsFor(chord, false))
            ours << binding.combination;
    }
    return ours;
}

QStringList SwayKeySource::leftBehind(const QString& socketPath, const SwayUserBindings& user) {
    // Only combinations we bind ourselves: a record is never a way to send sway a command.
    const QStringList ours = ourCombinations();
    QStringList combinations;
    for (const QString& combination : SwayBindingRecord::leftByDeadInstances(socketPath)) {
        if (ours.contains(combination) && !user.binds(combination))
            combinations << combination;
    }
    if (!combinations.isEmpty())
        qCInfo(lcHotkey).noquote() << "removing the sway key bindings a killed instance left:"
                                   << combinations.join(QStringLiteral(", "));
    return combinations;
}

QString SwayKeySource::marker() const {
    // Our own bindings, told apart from the user's and another instance's.
    return QStringLiteral("voxmire-key-%1").arg(QCoreApplication::applicationPid());
}

bool SwayKeySource::install() {
    uninstall();
    setFailureReason({});
    if (socketPath_.isEmpty()) {
        setFailureReason(QStringLiteral("SWAYSOCK is not set"));
        return false;
    }
    // What the key is seen through until the plan says otherwise.
    bindings_ = bindingsFor(chord_, false);
    socket_ = new QLocalSocket(this);
    connect(socket_, &QLocalSocket::readyRead, this, &SwayKeySource::readMessages);
    connect(socket_, &QLocalSocket::disconnected, this, [this] {
        if (!bound_)
            return;
        bound_ = false;
        holds_->releaseAll();
        qCWarning(lcHotkey).noquote() << "sway IPC connection lost";
        emit disabled();
    });
    socket_->connectToServer(socketPath_);
    if (socket_->state() == QLocalSocket::UnconnectedState) {
        setFailureReason(QStringLiteral("cannot connect to sway at %1: %2")
                             .arg(socketPath_, socket_->errorString()));
        delete socket_;
        socket_ = nullptr;
        return false;
    }
    send(subscribe, QByteArrayLiteral(R"(["binding","input"])"));
    bound_ = true;
    startPlan();
    return true;
}

void SwayKeySource::startPlan() {
    // Reading the user's configuration may follow many files: never on this thread.
    const QDeadlineTimer deadline(planLimit_);
    auto* watcher = new QFutureWatcher<Plan>(this);
    planning_ = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (planning_ == watcher)
            applyPlan(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run([socketPath = socketPath_, chord = chord_, deadline] {
        return plan(socketPath, chord, deadline);
    }));
    planTimer_.start(planLimit_);
}

void SwayKeySource::applyPlan(const Plan& plan) {
    planning_ = nullptr;
    planTimer_.stop();
    bindings_ = plan.bindings;
    // Their records are gone: removed now, whether or not the key is ours to take.
    if (!plan.leftBehind.isEmpty())
        runCommands(removalOf(plan.leftBehind));
    if (!plan.failure.isEmpty()) {
        refuse(plan.failure);
        return;
    }
    // An earlier source's unbinding still on its way would remove these bindings.
    SwayUnbinding::whenAllDone(this, [this, socket = socket_] {
        if (socket_ == socket)
            bind();
    });
}

void SwayKeySource::refuse(const QString& reason) {
    uninstall();
    setFailureReason(reason);
    emit installFailed();
}

void SwayKeySource::bind() {
    if (bindings_.isEmpty())
        return;
    // Watched before they are made: killed at any moment after this, the process leaves its
    // record and the watchdog behind. Removing a binding not made yet does no harm.
    watch();
    QStringList commands;
    for (const Binding& binding : std::as_const(bindings_)) {
        const QString& keys = binding.combination;
        commands << QStringLiteral("bindsym --no-repeat %1 nop %2 press %1").arg(keys, marker())
                 << QStringLiteral("bindsym --release %1 nop %2 release %1").arg(keys, marker());
    }
    runCommands(commands);
    // Sent now, so that the bindings are in place before any key that follows.
    socket_->flush();
    qCInfo(lcHotkey).noquote() << "sway key bindings in place:"
                               << combinations().join(QStringLiteral(", "));
}

void SwayKeySource::watch() {
    inPlace_ = combinations();
    // What an earlier removal of ours left in place goes with these.
    for (const QString& left : SwayBindingRecord::combinationsOf(marker(), socketPath_)) {
        if (ourCombinations().contains(left) && !inPlace_.contains(left))
            inPlace_ << left;
    }
    if (!SwayBindingRecord::write(marker(), socketPath_, inPlace_))
        qCWarning(lcHotkey).noquote()
            << "cannot keep a record of our sway key bindings; the watchdog alone removes them "
               "should this process be killed";
    QStringList removal;
    if (!unbindingProgram_.isEmpty())
        removal << unbindingProgram_ << QString::fromLatin1(removalArgument) << socketPath_
                << marker() << inPlace_;
    watchdog_ = new SwayBindingWatchdog(removal, this);
}

QStringList SwayKeySource::combinations() const {
    QStringList combinations;
    for (const Binding& binding : bindings_)
        combinations << binding.combination;
    return combinations;
}

QStringList SwayKeySource::removalOf(const QStringList& combinations) {
    QStringList commands;
    for (const QString& combination : combinations) {
        commands << QStringLiteral("unbindsym --no-repeat %1").arg(combination)
                 << QStringLiteral("unbindsym --release %1").arg(combination);
    }
    return commands;
}

void SwayKeySource::uninstall() {
    holds_->clear();
    // A plan still being made is dropped with its answer.
    planning_ = nullptr;
    planTimer_.stop();
    if (!socket_)
        return;
    // Bindings left behind (ours, or a killed instance's whose removal was sent) would keep
    // the keys from other programs: the connection stays open until sway has answered.
    if (bound_ && (watchdog_ || unanswered_ > 0) &&
        socket_->state() == QLocalSocket::ConnectedState) {
        socket_->disconnect(this);
        SwayUnbinding::start(socket_, std::exchange(buffer_, {}), unanswered_,
                             {socketPath_, watchdog_ ? inPlace_ : QStringList(), marker()});
    } else {
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
        buffer_.clear();
    }
    // Told now, it ends without running its own removal; should this process be killed
    // before sway answered, the record is still there for the next start.
    delete std::exchange(watchdog_, nullptr);
    bound_ = false;
    socket_ = nullptr;
    unanswered_ = 0;
}

bool SwayKeySource::isEnabled() const {
    return bound_ && socket_ && socket_->state() == QLocalSocket::ConnectedState;
}

bool SwayKeySource::reenable() {
    return install();
}

std::optional<KeySource::KeySet> SwayKeySource::liveKeys() {
    return holds_->keys();
}

void SwayKeySource::send(quint32 type, const QByteArray& payload) {
    socket_->write(message(type, payload));
    ++unanswered_;
}

SwayKeySource::Read SwayKeySource::takeMessage(QByteArray& buffer, quint32& type,
                                               QByteArray& payload) {
    if (buffer.size() < headerSize)
        return Read::incomplete;
    if (!buffer.startsWith(magic))
        return Read::malformed;
    quint32 header[2];
    std::memcpy(header, buffer.constData() + magic.size(), sizeof header);
    const qsizetype total = headerSize + qsizetype(header[0]);
    if (buffer.size() < total)
        return Read::incomplete;
    type = header[1];
    payload = buffer.mid(headerSize, header[0]);
    buffer.remove(0, total);
    return Read::message;
}

void SwayKeySource::runCommands(const QStringList& commands) {
    send(SwayQuery::runCommand, commands.join(QLatin1Char(';')).toUtf8());
}

void SwayKeySource::readMessages() {
    buffer_.append(socket_->readAll());
    quint32 type = 0;
    QByteArray payload;
    for (;;) {
        switch (takeMessage(buffer_, type, payload)) {
            case Read::incomplete:
                return;
            case Read::malformed:
                qCWarning(lcHotkey).noquote() << "sway IPC sent a malformed message; reconnecting";
                buffer_.clear();
                QTimer::singleShot(0, this, [this] { install(); });
                return;
            case Read::message:
                if (!isEvent(type))
                    --unanswered_;
                handleMessage(type, payload);
                break;
        }
    }
}

void SwayKeySource::handleMessage(quint32 type, const QByteArray& payload) {
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    if (type == bindingEvent) {
        handleBinding(document.object()
                          .value(QLatin1String("binding"))
                          .toObject()
                          .value(QLatin1String("command"))
                          .toString());
        return;
    }
    if (type == inputEvent) {
        const QString change = document.object().value(QLatin1String("change")).toString();
        if (change == QLatin1String("xkb_keymap") || change == QLatin1String("xkb_layout"))
            emit keyboardLayoutChanged();
        return;
    }
    if (type != SwayQuery::runCommand)
        return;
    for (const QJsonValue& result : document.array()) {
        const QJsonObject outcome = result.toObject();
        if (!outcome.value(QLatin1String("success")).toBool(true)) {
            qCWarning(lcHotkey).noquote() << "sway refused a key binding:"
                                          << outcome.value(QLatin1String("error")).toString();
        }
    }
}

void SwayKeySource::handleBinding(const QString& command) {
    // "nop <marker> press|release <combination>"
    const QStringList words = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() != 4 || words[0] != QLatin1String("nop") || words[1] != marker())
        return;
    for (const Binding& binding : std::as_const(bindings_)) {
        if (binding.combination != words[3])
            continue;
        if (words[2] == QLatin1String("press"))
            holds_->press(binding.keys);
        else if (words[2] == QLatin1String("release"))
            holds_->release(binding.keys);
    }
}
