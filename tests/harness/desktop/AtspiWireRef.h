#pragma once

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QList>
#include <QMetaType>
#include <QString>
#include <initializer_list>

// What the stand-ins of the tests that answer on the accessibility bus send: an element as
// the bus names it (its connection and object path), and a state set.
struct AtspiWireRef {
    QString service;
    QDBusObjectPath path;
};

inline QDBusArgument& operator<<(QDBusArgument& argument, const AtspiWireRef& ref) {
    argument.beginStructure();
    argument << ref.service << ref.path;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, AtspiWireRef& ref) {
    argument.beginStructure();
    argument >> ref.service >> ref.path;
    argument.endStructure();
    return argument;
}

Q_DECLARE_METATYPE(AtspiWireRef)

// The state set of these bits, as two words.
inline QList<uint> atspiStateSet(std::initializer_list<int> bits) {
    quint64 set = 0;
    for (int bit : bits)
        set |= quint64(1) << bit;
    return {uint(set & 0xffffffffu), uint(set >> 32)};
}
