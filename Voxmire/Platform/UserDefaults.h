#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>

class CoalescingFileWriter;

// The typed store of user defaults: booleans, integers, doubles, strings, arrays,
// dictionaries, data and dates keep their types across restarts. Kept in
// $XDG_CONFIG_HOME/<folder>/defaults.json and written atomically after each change, in the
// background (some keys change on every take): a change is on disk within the writer's
// coalescing window (see CoalescingFileWriter). Values are QVariant holding bool, qint64,
// double, QString, QByteArray, QDateTime, QVariantList or QVariantMap. Confined to the main
// thread.
class UserDefaults {
public:
    // The store of this application (its file beside the other configuration).
    static UserDefaults& standard();

    // A store kept in the given file; an unreadable file is moved aside, never overwritten.
    explicit UserDefaults(QString filePath);
    // Writes what waits.
    ~UserDefaults();

    QVariant object(const QString& key) const;
    bool contains(const QString& key) const { return values_.contains(key); }
    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // The platform's Boolean reading of a key: a Boolean as is, a number when it is not
    // zero, a string reading "true"/"yes"/a non-zero number; anything else (or nothing) is false.
    bool boolValue(const QString& key) const;
    // A stored Boolean only (also the numbers 0 and 1); anything else gives none.
    std::optional<bool> storedBool(const QString& key) const;
    std::optional<QString> storedString(const QString& key) const;
    std::optional<double> storedNumber(const QString& key) const;
    // A stored integer only (not a double, not a string); anything else gives none.
    std::optional<qint64> storedInteger(const QString& key) const;
    std::optional<QStringList> storedStringArray(const QString& key) const;

    QString filePath() const { return filePath_; }

private:
    void load();
    void save() const;

    QString filePath_;
    QVariantMap values_;
    bool fileUnread_ = false;
    std::unique_ptr<CoalescingFileWriter> writer_;
};
