#pragma once

#include <QString>
#include <mutex>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Support/Async.h"

// Hands the outcome of an m4a export to the one waiting caller exactly once: the export
// and its deadline race, the first to settle wins and every later settle is a no-op.
class ExportGate {
public:
    // True when this call delivered the value.
    bool settle(std::optional<QString> file);
    QCoro::Task<std::optional<QString>> wait();

private:
    std::mutex lock_;
    bool settled_ = false;
    ResumeOnce<QString> once_;
};
