#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

#include "Storage/LocalDataInventory.h"
#include "Windows/Settings/ModeCards.h"

// What the Privacy section shows: the mode cards and their notice, whether the context check
// box applies, the explanations of both retentions and the rows of what is stored on this
// computer.
struct PrivacyPresenter {
    using TranscriptionMode = SettingsTypes::TranscriptionMode;
    using AuditLogRetention = SettingsTypes::AuditLogRetention;
    using RecoveryRetention = SettingsTypes::RecoveryRetention;
    using Kind = LocalDataInventory::Kind;

    struct Inputs {
        TranscriptionMode mode = TranscriptionMode::cloud;
        bool canRunOnDevice = true;
        QString cpuBrand;
        bool modelInstalled = false;
        bool cloudService = true;
        bool vocabularyBiasing = true;
        AuditLogRetention auditLogRetention = AuditLogRetention::forever;
        RecoveryRetention recoveryRetention = RecoveryRetention::oneHour;
        // Items of each kind, and the bytes measured at the last refresh (none: 0).
        QHash<Kind, qint64> counts;
        QHash<Kind, qint64> sizes;
        bool analyticsOptedOut = false;
        // The build names a crash-report or analytics service.
        bool telemetryConfigured = true;
    };

    // The texts that describe where audio goes, which differ in a build without a cloud
    // service: it has no servers, no cloud calls and nothing that travels with the audio.
    QString subtitle;
    QString modeExplanation;
    QString auditLogExplanation;
    std::array<ModeCards::State, 2> modeCards;
    QString modeNotice;  // empty: none
    bool modeNoticeIsWarning = false;
    bool contextVisible = true;
    bool contextEnabled = true;
    bool contextFollowsDictionaryNote = false;
    QString auditLogRetentionExplanation;
    QString recoveryRetentionExplanation;
    std::vector<LocalDataInventoryRow> rows;
    bool diagnosticsVisible = true;
    bool diagnosticsOn = true;

    static PrivacyPresenter present(const Inputs& inputs);

    // The menu titles, in the enumerations' order.
    static QStringList auditLogRetentionTitles();
    static QStringList recoveryRetentionTitles();
    // The informative text of the question asked before the log is turned off.
    static QString auditLogOffWarning(bool cloudService);
    // The line under "Erase all Voxmire data…", and the informative text of its question:
    // what erasing removes and what it keeps (a build without a cloud service has no
    // sign-in to keep).
    static QString eraseAllNote(bool cloudService);
    static QString eraseAllWarning(bool cloudService);
    // Turning the log off clears it, so it asks first; every other choice applies at once.
    static bool retentionChoiceNeedsConfirmation(AuditLogRetention current,
                                                 AuditLogRetention chosen);
};
