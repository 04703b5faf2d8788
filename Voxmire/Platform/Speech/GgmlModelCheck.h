#pragma once

#include <QByteArray>
#include <QString>

#include "Support/Result.h"

class QIODevice;

// Our own reading of a ggml Whisper model file before whisper.cpp sees it. The library's
// loader takes the file's headers as they stand: a tensor's dimension count fills a fixed
// array on its stack, the mel filter and vocabulary sizes become allocations, an unknown
// weight type stops the process. So every header is read here first, in the loader's order:
// the magic, the hyper-parameters, the mel filters, the vocabulary, then each tensor's header
// up to the end of the file, each field within the bounds of a real Whisper model and every
// length within the file. The loader also allocates every weight the hyper-parameters imply
// before it reads one, and stops the process when it can't: the file must hold them all.
// Nothing but the bytes decides the outcome.
class GgmlModelCheck {
public:
    // Succeeds when the headers are sound; else the first fault, as a short phrase. Reads
    // from the device's current position to its end, skipping the weights themselves.
    static Result<void, QString> check(QIODevice& model);
    static Result<void, QString> check(const QByteArray& model);
};
