#include "Storage/AuditLog.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QThread>
#include <array>

#include "Platform/UserDefaults.h"
#include "Storage/PendingErasure.h"
#include "Storage/RetainedEntries.h"
#include "Storage/StoreJson.h"
#include "Storage/Uuid.h"
#include "Support/Async.h"
#include "Support/Clock.h"
#include "Support/PrivateFiles.h"

namespace {

const QString kLegacyKey = QStringLiteral("voxmire.auditLog.entries");

struct CallTypeInfo {
    AuditLog::CallType type;
    const char* rawValue;
    const char* displayName;
};

constexpr std::array<CallTypeInfo, 10> kCallTypes = {{
    {AuditLog::CallType::transcribe, "transcribe", "Transcription"},
    {AuditLog::CallType::auth, "auth", "Auth"},
    {AuditLog::CallType::update, "update", "Update check"},
    {AuditLog::CallType::cleanup, "cleanup", "Cleanup (Polish/Editorial)"},
    {AuditLog::CallType::paragraphs, "paragraphs", "Paragraphs"},
    {AuditLog::CallType::seams, "seams", "Pause check"},
    {AuditLog::CallType::dictation, "dictation", "Dictation (end-to-end)"},
    {AuditLog::CallType::streamToken, "streamToken", "Streaming token"},
    {AuditLog::CallType::streamSocket, "streamSocket", "Streaming session"},
    {AuditLog::CallType::telemetry, "telemetry", "Diagnostics"},
}};

const CallTypeInfo& infoOf(AuditLog::CallType type) {
    return kCallTypes[static_cast<std::size_t>(type)];
}

std::optional<qint64> windowSeconds(AuditLog::Retention retention) {
    switch (retention) {
        case AuditLog::Retention::days7:
            return 604800;
        case AuditLog::Retention::days30:
            return 2592000;
        case AuditLog::Retention::days90:
            return 7776000;
        case AuditLog::Retention::forever:
        case AuditLog::Retention::off:
            break;
    }
    return std::nullopt;
}

RetainedEntries rule(AuditLog::Retention retention, int limit) {
    return {windowSeconds(retention), limit};
}

// While the log is off it keeps nothing, by no rule.
std::optional<RetainedEntries> ruleWhileOn(AuditLog::Retention retention) {
    if (retention == AuditLog::Retention::off)
        return std::nullopt;
    return rule(retention, AuditLog::kLimit);
}

}  // namespace

void AuditLog::Entry::setEndpoint(const QUrl& url) {
    endpointHost = url.host().isEmpty() ? QStringLiteral("?") : url.host();
    endpointPath = url.path();
}

QJsonObject AuditLog::Entry::toJson() const {
    QJsonObject object{
        {QStringLiteral("id"), StorageUuid::canonical(id)},
        {QStringLiteral("timestamp"), StoreJson::isoDate(timestamp)},
        {QStringLiteral("type"), rawValue(type)},
        {QStringLiteral("endpointHost"), endpointHost},
        {QStringLiteral("endpointPath"), endpointPath},
        {QStringLiteral("statusCode"), statusCode},
        {QStringLiteral("durationMs"), durationMs},
        {QStringLiteral("outcome"), outcome},
    };
    StoreJson::insertOptional(object, QStringLiteral("audioSeconds"), audioSeconds);
    StoreJson::insertOptional(object, QStringLiteral("transcriptText"), transcriptText);
    StoreJson::insertOptional(object, QStringLiteral("cleanedText"), cleanedText);
    StoreJson::insertOptional(object, QStringLiteral("sliceDetail"), sliceDetail);
    return object;
}

std::optional<AuditLog::Entry> AuditLog::Entry::fromJson(const QJsonObject& object) {
    const auto field = [&](const char* key) { return object.value(QLatin1String(key)); };
    const auto id = StoreJson::uuid(field("id"));
    const auto timestamp = StoreJson::date(field("timestamp"));
    const auto typeText = StoreJson::string(field("type"));
    const auto type = typeText ? callType(*typeText) : std::nullopt;
    const auto host = StoreJson::string(field("endpointHost"));
    const auto path = StoreJson::string(field("endpointPath"));
    const auto status = StoreJson::integer(field("statusCode"));
    const auto duration = StoreJson::integer(field("durationMs"));
    const auto outcome = StoreJson::string(field("outcome"));
    const auto audio = StoreJson::optionalInteger(object, "audioSeconds");
    const auto transcript = StoreJson::optionalString(object, "transcriptText");
    const auto cleaned = StoreJson::optionalString(object, "cleanedText");
    const auto slices = StoreJson::optionalString(object, "sliceDetail");
    if (!id || !timestamp || !type || !host || !path || !status || !duration || !outcome ||
        !audio || !transcript || !cleaned || !slices)
        return std::nullopt;
    return Entry{*id,       *timestamp, *type,    *host,       *path,    *status,
                 *duration, *audio,     *outcome, *transcript, *cleaned, *slices};
}

AuditLog& AuditLog::shared() {
    static AuditLog* log =
        new AuditLog(appDataDirectory(), UserDefaults::standard(), Clock::system(),
                     [] { return SettingsStore::shared().auditLogRetention(); });
    return *log;
}

AuditLog::AuditLog(QString folder, UserDefaults& defaults, Clock& clock,
                   std::function<Retention()> retention)
    : retention_(std::move(retention)),
      store_({std::move(folder), QStringLiteral("audit-log.json"),
              QStringLiteral("auditLog.pendingErasure"), StoreFile::Writes::background},
             {defaults, clock, [this] { return ruleWhileOn(retention_()); },
              [this](const QList<Entry>&) { emit entriesChanged(); }}) {
    migrateLegacyEntries();
    store_.load();
    if (retention_() != Retention::off)
        prune(clock.now());
    else if (!entries().isEmpty() || fileUnread())
        clearAll();
}

bool AuditLog::isRecording() const {
    return retention_() != Retention::off;
}

void AuditLog::record(Entry entry) {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        Async::post([log = QPointer<AuditLog>(this), entry = std::move(entry)] {
            if (log)
                log->record(entry);
        });
        return;
    }
    const Retention retention = retention_();
    if (retention == Retention::off)
        return;
    entry.id = QUuid::createUuid();
    entry.timestamp = store_.clock().now();
    QList<Entry> entries = store_.entries();
    entries.prepend(std::move(entry));
    store_.setEntries(std::move(entries));
    prune(retention);
    save();
}

bool AuditLog::save() {
    return store_.save();
}

void AuditLog::prune(Retention retention) {
    store_.retain(rule(retention, kLimit));
}

void AuditLog::prune(const QDateTime& now) {
    store_.sweep(now);
}

void AuditLog::applyRetention(Retention retention) {
    if (retention == Retention::off)
        clearAll();
    else if (store_.retain(rule(retention, kLimit)) > 0)
        save();
}

void AuditLog::clearAll() {
    store_.clearAll();
}

QString AuditLog::rawValue(CallType type) {
    return QString::fromLatin1(infoOf(type).rawValue);
}

std::optional<AuditLog::CallType> AuditLog::callType(const QString& rawValue) {
    for (const CallTypeInfo& info : kCallTypes) {
        if (rawValue == QLatin1String(info.rawValue))
            return info.type;
    }
    return std::nullopt;
}

QString AuditLog::displayName(CallType type) {
    return QString::fromUtf8(infoOf(type).displayName);
}

const QList<AuditLog::CallType>& AuditLog::allCallTypes() {
    static const QList<CallType> types = [] {
        QList<CallType> all;
        for (const CallTypeInfo& info : kCallTypes)
            all.append(info.type);
        return all;
    }();
    return types;
}

QList<AuditLog::Entry> AuditLog::pruned(QList<Entry> entries, Retention retention,
                                        const QDateTime& now, int limit) {
    return rule(retention, limit).of(std::move(entries), now);
}

void AuditLog::migrateLegacyEntries() {
    if (!store_.file().hasFolder() || !PrivateFiles::fileIsMissing(store_.file().path()))
        return;
    const QVariant legacy = store_.defaults().object(kLegacyKey);
    if (legacy.metaType().id() != QMetaType::QByteArray)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(legacy.toByteArray());
    auto entries =
        document.isArray() ? StoreFile::decodeEntries<Entry>(document.array()) : std::nullopt;
    if (!entries)
        return;
    store_.setEntries(std::move(*entries));
    save();
    store_.defaults().remove(kLegacyKey);
}
