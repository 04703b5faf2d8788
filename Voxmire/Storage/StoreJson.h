#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>
#include <optional>

// Reading and writing the fields of the stores' JSON entries. Dates are ISO-8601 in UTC to
// the whole second ("2024-05-01T09:30:15Z"); UUIDs are canonical upper-case strings. A
// reader gives none for a value of the wrong kind, so one bad field makes its entry (and
// with it the whole file) undecodable.
namespace StoreJson {

QString isoDate(const QDateTime& date);
std::optional<QDateTime> date(const QJsonValue& value);
std::optional<QUuid> uuid(const QJsonValue& value);
std::optional<QString> string(const QJsonValue& value);
std::optional<qint64> integer(const QJsonValue& value);

// An optional field: absent or null gives an engaged empty outer optional; a value of the
// wrong kind gives none.
template <typename T, typename Read>
std::optional<std::optional<T>> optionalField(const QJsonObject& object, const QString& key,
                                              Read read) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::optional<T>();
    const std::optional<T> read_ = read(value);
    if (!read_)
        return std::nullopt;
    return std::optional<T>(*read_);
}

inline std::optional<std::optional<QString>> optionalString(const QJsonObject& object,
                                                            const char* key) {
    return optionalField<QString>(object, QLatin1String(key), string);
}

inline std::optional<std::optional<qint64>> optionalInteger(const QJsonObject& object,
                                                            const char* key) {
    return optionalField<qint64>(object, QLatin1String(key), integer);
}

// Writes an optional field only when it has a value.
template <typename T>
void insertOptional(QJsonObject& object, const QString& key, const std::optional<T>& value) {
    if (value)
        object.insert(key, *value);
}

}  // namespace StoreJson
