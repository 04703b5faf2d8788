/*
 * Keeps settings in memory as a map of typed values and mirrors them to one JSON file. The
 * constructor loads the file through decode, and reads are then answered from values_. Each set,
 * and each remove that finds its key, passes the whole map through encode and writes it out. The
 * stored... readers check the type of a value and give none on a mismatch, while boolValue
 * converts. If a damaged file could be neither read nor moved away, fileUnread_ turns saving off
 * and changes last only as long as the object.
 */
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include "Platform/Log.h"
#include "Support/AppIdentity.h"
#include "Support/PrivateFiles.h"

// Each value is stored as {"t": type, "v": value} so that JSON's own types (one number
// kind, no data, no dates) lose nothing.
namespace {

QJsonValue encode(const QVariant& value);

QJsonObject tagged(const char* type, const QJsonValue& value) {
    return QJsonObject{{QStringLiteral("t"), QLatin1String(type)}, {QStringLiteral("v"), value}};
}

// Lists and maps recurse, so every nested value carries its own tag. Types without a case of their
// own are stored as their string form.
QJsonValue encode(const QVariant& value) {
    switch (value.metaType().id()) {
        case QMetaType::Bool:
            return tagged("bool", value.toBool());
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            // Written as decimal text because a JSON number is commonly read as a double, which is
            // exact only up to 2^53: 9007199254740993 would come back as 9007199254740992. All
            // integer types share this tag and are read back as qint64.
            return tagged("int", QString::number(value.toLongLong()));
        case QMetaType::Double:
        case QMetaType::Float:
            return tagged("double", value.toDouble());
        case QMetaType::QByteArray:
            return tagged("data", QString::fromLatin1(value.toByteArray().toBase64()));
        case QMetaType::QDateTime:
            // Stored in UTC with milliseconds: the instant survives, the original time zone does
            // not.
            return tagged("date", value.toDateTime().toUTC().toString(Qt::ISODateWithMs));
        case QMetaType::QStringList:
        case QMetaType::QVariantList: {
            QJsonArray items;
            for (const QVariant& item : value.toList())
                items.append(encode(item));
            return tagged("array", items);
        }
        case QMetaType::QVariantMap: {
            QJsonObject members;
            const QVariantMap map = value.toMap();
            for (auto it = map.begin(); it != map.end(); ++it)
                members.insert(it.key(), encode(it.value()));
            return tagged("dict", members);
        }
        default:
            return tagged("string", value.toString());
    }
}

// The reverse of encode; the tags here must match the ones written there. An unknown tag, or JSON
// that is not a tagged object, gives an invalid QVariant, which load() skips at the top level.
QVariant decode(const QJsonValue& json) {
    const QJsonObject object = json.toObject();
    const QString type = object.value(QStringLiteral("t")).toString();
    const QJsonValue v = object.value(QStringLiteral("v"));
    if (type == QLatin1String("bool"))
        return v.toBool();
    if (type == QLatin1String("int"))
        return v.toString().toLongLong();
    if (type == QLatin1String("double"))
        return v.toDouble();
    if (type == QLatin1String("string"))
        return v.toString();
    if (type == QLatin1String("data"))
        return QByteArray::fromBase64(v.toString().toLatin1());
    if (type == QLatin1String("date"))
        return QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    if (type == QLatin1String("array")) {
        QVariantList items;
        for (const QJsonValue& item : v.toArray())
            items.append(decode(item));
        return items;
    }
    if (type == QLatin1String("dict")) {
        QVariantMap map;
        const QJsonObject members = v.toObject();
        for (auto it = members.begin(); it != members.end(); ++it)
            map.insert(it.key(), decode(it.value()));
        return map;
    }
    return {};
}

bool isNumber(const QVariant& value) {
    const int id = value.metaType().id();
    return id == QMetaType::LongLong || id == QMetaType::Int || id == QMetaType::Double;
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    // Built on the first call, which is also when the file is read.
    static UserDefaults defaults(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
        appFolderName() + QStringLiteral("/defaults.json"));
    return defaults;
}

UserDefaults::UserDefaults(QString filePath) : filePath_(std::move(filePath)) {
    load();
}

void UserDefaults::load() {
    // A missing file just means an empty store. It has to be ruled out first, because below a file
    // that cannot be opened is treated as damaged.
    if (PrivateFiles::fileIsMissing(filePath_))
        return;
    QFile file(filePath_);
    QJsonParseError error{};
    const QJsonDocument document = file.open(QIODevice::ReadOnly)
                                       ? QJsonDocument::fromJson(file.readAll(), &error)
                                       : QJsonDocument();
    // A failed open, a parse error and a valid document that is not an object all end here. So
    // "{}" loads as an empty store, while a file of zero bytes or "[]" is moved aside.
    if (!document.isObject()) {
        const QString aside = PrivateFiles::moveAside(filePath_, QDateTime::currentDateTimeUtc());
        qCWarning(lcApp).noquote() << "[defaults] unreadable settings file moved to" << aside;
        // An empty name means the move failed and the old file is still in place, so save() must
        // leave it alone.
        fileUnread_ = aside.isEmpty();
        return;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QVariant value = decode(it.value());
        if (value.isValid())
            values_.insert(it.key(), value);
    }
}

void UserDefaults::save() const {
    if (fileUnread_)
        return;  // never overwrite a file we could neither read nor move aside
    QJsonObject object;
    for (auto it = values_.begin(); it != values_.end(); ++it)
        object.insert(it.key(), encode(it.value()));
    if (!PrivateFiles::writeAtomically(filePath_,
                                       QJsonDocument(object).toJson(QJsonDocument::Compact)))
        qCWarning(lcApp).noquote() << "[defaults] could not write" << filePath_;
}

QVariant UserDefaults::object(const QString& key) const {
    return values_.value(key);
}

void UserDefaults::set(const QString& key, const QVariant& value) {
    // Storing an invalid value means removing the key, so values_ holds no invalid entries.
    if (!value.isValid())
        return remove(key);
    // A QStringList is turned into a QVariantList, the type decode gives for arrays. Without this
    // storedStringArray would refuse the value until the next restart.
    values_.insert(
        key, value.metaType().id() == QMetaType::QStringList ? QVariant(value.toList()) : value);
    save();
}

void UserDefaults::remove(const QString& key) {
    // Removing an absent key causes no write.
    if (values_.remove(key) > 0)
        save();
}

bool UserDefaults::boolValue(const QString& key) const {
    const QVariant value = object(key);
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool();
    if (isNumber(value))
        return value.toDouble() != 0;
    if (value.metaType().id() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        return text == QLatin1String("true") || text == QLatin1String("yes") ||
               text.toDouble() != 0;
    }
    return false;
}

std::optional<bool> UserDefaults::storedBool(const QString& key) const {
    const QVariant value = object(key);
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool();
    // Numbers other than 0 and 1 are refused, unlike in boolValue: a stored 2 gives none here but
    // true there.
    if (isNumber(value) && (value.toDouble() == 0 || value.toDouble() == 1))
        return value.toDouble() == 1;
    return std::nullopt;
}

std::optional<QString> UserDefaults::storedString(const QString& key) const {
    const QVariant value = object(key);
    if (value.metaType().id() == QMetaType::QString)
        return value.toString();
    return std::nullopt;
}

// Integers are accepted and widened to double; a Boolean or a numeric string gives none.
std::optional<double> UserDefaults::storedNumber(const QString& key) const {
    const QVariant value = object(key);
    if (isNumber(value))
        return value.toDouble();
    return std::nullopt;
}

std::optional<qint64> UserDefaults::storedInteger(const QString& key) const {
    const QVariant value = object(key);
    switch (value.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            // The type decides, not the value: a double 3.0 gives none although it is whole.
            return value.toLongLong();
        default:
            return std::nullopt;
    }
}

std::optional<QStringList> UserDefaults::storedStringArray(const QString& key) const {
    const QVariant value = object(key);
    if (value.metaType().id() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList strings;
    for (const QVariant& item : value.toList()) {
        // One element that is not a string rejects the whole array, so callers do not get a
        // shortened list. An empty array gives an empty list, not none.
        if (item.metaType().id() != QMetaType::QString)
            return std::nullopt;
        strings.append(item.toString());
    }
    return strings;
}
