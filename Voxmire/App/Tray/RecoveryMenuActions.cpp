/*
 * Resolves a menu item's represented object to a stored entry, then copies it or removes it.
 * Removals end in refreshStatusMenu, so the menu drops the entry at once; copying changes no store
 * and needs no refresh.
 */
#include "App/Tray/RecoveryMenuActions.h"

#include "Platform/TextInput/Pasteboard.h"
#include "Storage/AudioRecoveryStore.h"
#include "Storage/RecoveryStore.h"
#include "Support/Text.h"

RecoveryMenuActions::RecoveryMenuActions(Dependencies dependencies) : d_(std::move(dependencies)) {}

std::optional<QUuid> RecoveryMenuActions::representedId(const QVariant& represented) {
    if (represented.typeId() != QMetaType::QString)
        return std::nullopt;
    const QUuid id = QUuid::fromString(represented.toString());
    // Text that does not parse gives a null UUID, so malformed text and a written-out null UUID
    // both count as naming nothing.
    if (id.isNull())
        return std::nullopt;
    return id;
}

QCoro::Task<> RecoveryMenuActions::recoverCopy(QVariant represented) {
    // findEntry returns a copy, so the text stays valid across the co_await even if the store
    // changes.
    const std::optional<RecoveryStore::Entry> entry =
        findEntry(d_.recovered.entries(), represented);
    if (entry)
        co_await d_.pasteboard.writeText(Text::withoutControlCharacters(entry->text));
}

void RecoveryMenuActions::recoverDiscard(const QVariant& represented) {
    const std::optional<QUuid> id = representedId(represented);
    if (!id)
        return;
    d_.recovered.remove(*id);
    d_.refreshStatusMenu();
}

void RecoveryMenuActions::recoverClearAll() {
    d_.recovered.clearAll();
    d_.refreshStatusMenu();
}

void RecoveryMenuActions::audioRecoverDiscard(const QVariant& represented) {
    const std::optional<QUuid> id = representedId(represented);
    if (!id)
        return;
    d_.savedAudio.remove(*id);
    d_.refreshStatusMenu();
}

void RecoveryMenuActions::audioRecoverClearAll() {
    d_.savedAudio.clearAll();
    d_.refreshStatusMenu();
}
