#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "Support/Clock.h"

class UserDefaults;

// Local monthly dictation numbers: seconds dictated and takes in the current calendar month,
// kept in the user defaults under one pair of keys per month. Nothing is sent anywhere and
// nothing limits dictation by them. Main thread only.
class UsageTracker : public QObject {
    Q_OBJECT
public:
    // The longest take one record counts, in seconds.
    static constexpr double maximumTakeSeconds = 3600;

    UsageTracker(UserDefaults& defaults, Clock& clock);

    static UsageTracker& shared();

    // The month of a date in local time as "yyyy_MM".
    static QString monthKey(const QDateTime& date);

    double secondsThisMonth() const { return secondsThisMonth_; }
    qint64 transcriptionCount() const { return transcriptionCount_; }
    std::optional<QString> loadedMonthKey() const { return loadedMonthKey_; }

    // Adds one take of the given length (clamped to 0…3600 s); the month rolls over here, at
    // the first record of a new month.
    void record(double seconds);

signals:
    void changed();

private:
    void loadMonth(const QString& key);
    void saveMonth(const QString& key);

    UserDefaults& defaults_;
    Clock& clock_;
    double secondsThisMonth_ = 0;
    qint64 transcriptionCount_ = 0;
    std::optional<QString> loadedMonthKey_;
};
