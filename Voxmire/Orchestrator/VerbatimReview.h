#pragma once

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Settings/OutputMode.h"

// The review window of a cleaned take: the raw and the cleaned text side by side, with the
// reason when the service judged that the cleanup changed the meaning. It answers when the
// user does or its countdown runs out. Main thread.
class VerbatimReview {
public:
    struct Choice {
        enum class Kind { accept, edit, reject };
        Kind kind = Kind::reject;
        QString editedText;  // edit
    };

    virtual ~VerbatimReview() = default;
    virtual QCoro::Task<Choice> present(QString raw, QString cleaned, OutputMode mode,
                                        std::optional<QString> catastrophicReason) = 0;
};
