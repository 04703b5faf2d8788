#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// The system's English spell checker, asked whether it knows a word.
class SpellChecker {
public:
    virtual ~SpellChecker() = default;

    // True when the checker finds a misspelling in the text (an unknown word). A checker
    // whose dictionary is not loaded yet loads it first (or waits for the load under way).
    virtual bool findsMisspelling(const QString& text) = 0;

    // Starts loading the dictionary off the calling thread and returns at once.
    virtual void preload() {}
    // Resumes once the checker answers without loading anything, so that a caller on the
    // main thread never waits inside findsMisspelling.
    virtual QCoro::Task<> whenLoaded() { co_return; }
    // Drops the loaded dictionary, unless a load is under way; the next question or preload
    // loads it again.
    virtual void release() {}

    // The process-wide checker (hunspell with the en_US dictionary).
    static SpellChecker& shared();
};
