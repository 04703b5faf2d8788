#pragma once

#include "Orchestrator/VerbatimReview.h"

// Stands in for the review window, which this build does not have: a cleanup the service
// judged to change the meaning keeps the dictated words, any other cleanup stands.
class UnseenReview final : public VerbatimReview {
public:
    QCoro::Task<Choice> present(QString, QString, OutputMode,
                                std::optional<QString> catastrophicReason) override {
        co_return Choice{catastrophicReason ? Choice::Kind::reject : Choice::Kind::accept, {}};
    }
};
