#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>

// A trigger word or phrase the user dictates and the text that replaces it.
struct Snippet {
    QUuid id;
    QString trigger;    // stored trimmed; 1 to 64 characters
    QString expansion;  // stored exactly as entered; 1 to 2000 characters
    bool enabled = true;
    std::optional<QDateTime> lastUsedAt;

    bool operator==(const Snippet&) const = default;
};
