#pragma once

#include <QString>

// The system's English spell checker, asked whether it knows a word.
class SpellChecker {
public:
    virtual ~SpellChecker() = default;

    // True when the checker finds a misspelling in the text (an unknown word).
    virtual bool findsMisspelling(const QString& text) = 0;

    // The process-wide checker (hunspell with the en_US dictionary).
    static SpellChecker& shared();
};
