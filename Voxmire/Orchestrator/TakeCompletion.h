#pragma once

#include <qcoro/qcorotask.h>

struct TakeRecord;

// The stages of a handed-off take: text acquisition, the guard and transformation chain,
// cleanup or paragraphs, delivery in slot order, or the failure outcome. It never fails:
// every outcome ends in text at the cursor, a message or the recovery stores. It must not
// release the record's slot; the completion frame does that when it returns.
class TakeCompletion {
public:
    virtual ~TakeCompletion() = default;
    virtual QCoro::Task<> completeTake(TakeRecord& take) = 0;
};
