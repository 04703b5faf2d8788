#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Support/Result.h"

// The desktop's store of secrets. An item belongs to a schema and is found by its
// attributes (all strings); items of one schema are never found through another.
// Every operation completes without blocking the caller.
class Keyring {
public:
    using Attributes = QMap<QString, QString>;

    // A failure of the keyring service: its error code and its own text.
    struct Error {
        int code = 0;
        QString message;
    };

    virtual ~Keyring() = default;

    // Stores the secret, replacing the item with the same schema and attributes.
    virtual QCoro::Task<Result<void, Error>> store(QString schema, Attributes attributes,
                                                   QString label, QByteArray secret) = 0;
    // The secret of the matching item; none when there is no such item.
    virtual QCoro::Task<Result<std::optional<QByteArray>, Error>> lookup(QString schema,
                                                                         Attributes attributes) = 0;
    // Removes every matching item; no matching item is no error.
    virtual QCoro::Task<Result<void, Error>> clear(QString schema, Attributes attributes) = 0;
};
