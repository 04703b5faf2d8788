#pragma once

#include <QVariant>

// What the status menu's items ask of the shell. Items that name a stored entry or a mode
// pass their represented object as it stands; the receiver checks it.
class StatusMenuActions {
public:
    virtual ~StatusMenuActions() = default;

    virtual void restartForUpdate() = 0;
    virtual void promptMic() = 0;
    virtual void openAxSettings() = 0;
    virtual void recheckPerms() = 0;
    virtual void showSignIn() = 0;
    virtual void setCleanupMode(const QVariant& represented) = 0;
    virtual void setTranscriptionMode(const QVariant& represented) = 0;
    virtual void toggleVocabularyBiasing() = 0;
    virtual void toggleContextBiasing() = 0;
    virtual void toggleDiffModal() = 0;
    virtual void toggleLivePreview() = 0;
    virtual void pasteLastTranscript() = 0;
    virtual void recoverInsert(const QVariant& represented) = 0;
    virtual void recoverCopy(const QVariant& represented) = 0;
    virtual void recoverDiscard(const QVariant& represented) = 0;
    virtual void recoverClearAll() = 0;
    virtual void audioRecoverRetry(const QVariant& represented) = 0;
    virtual void audioRecoverDiscard(const QVariant& represented) = 0;
    virtual void audioRecoverClearAll() = 0;
    virtual void showAuditLog() = 0;
    virtual void openVocabulary() = 0;
    virtual void openSnippets() = 0;
    virtual void showSettings() = 0;
    virtual void showModelDownload() = 0;
    virtual void openSupportEmail() = 0;
    virtual void quit() = 0;
};
