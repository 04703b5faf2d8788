#pragma once

#include <QDateTime>
#include <QString>

class UserDefaults;

namespace UnreadableDefaults {

// Keeps a stored value the store cannot read under "KEY.unreadable-<UTC stamp>" and
// removes it from KEY, so that the store's next save never overwrites the user's data.
// Returns the key it was kept under.
QString setAside(UserDefaults& defaults, const QString& key, const QDateTime& now);

}  // namespace UnreadableDefaults
