#include "DesktopShortcutKeySource.h"

#include <QDBusError>
#include <QTimer>

#include "Log.h"

DesktopShortcutKeySource::DesktopShortcutKeySource(QDBusConnection bus,
                                                   std::chrono::milliseconds holdLimit,
                                                   QObject* parent)
    : KeySource(parent), bus_(std::move(bus)), holdLimit_(new QTimer(this)) {
    holdLimit_->setSingleShot(true);
    holdLimit_->setInterval(holdLimit);
    connect(holdLimit_, &QTimer::timeout, this, [this] { setLatched(false); });
}

DesktopShortcutKeySource::~DesktopShortcutKeySource() {
    uninstall();
}

bool DesktopShortcutKeySource::canSee(Key key) const {
    return key != Key::fn && key != Key::other;
}

bool DesktopShortcutKeySource::install() {
    uninstall();
    registered_ = bus_.registerObject(QString::fromLatin1(objectPath), this,
                                      QDBusConnection::ExportScriptableSlots);
    if (!registered_) {
        setFailureReason(QStringLiteral("cannot offer %1 on the session bus: %2")
                             .arg(QString::fromLatin1(objectPath), bus_.lastError().message()));
    }
    return registered_;
}

void DesktopShortcutKeySource::uninstall() {
    holdLimit_->stop();
    held_ = {};
    if (registered_)
        bus_.unregisterObject(QString::fromLatin1(objectPath));
    registered_ = false;
}

void DesktopShortcutKeySource::Toggle() {
    setLatched(!held_.contains(shortcutKeys[0]));
}

void DesktopShortcutKeySource::setLatched(bool latched) {
    if (held_.contains(shortcutKeys[0]) == latched)
        return;
    qCInfo(lcHotkey).noquote() << (latched ? "desktop shortcut: dictation key latched"
                                           : "desktop shortcut: dictation key let go");
    if (latched)
        holdLimit_->start();
    else
        holdLimit_->stop();
    for (Key key : shortcutKeys) {
        held_.set(key, latched);
        emit keyChanged(key, latched);
    }
}
