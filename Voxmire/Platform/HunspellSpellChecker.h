#pragma once

#include <QString>
#include <memory>
#include <mutex>

#include "Platform/SpellChecker.h"

class Hunspell;

// The spell checker on hunspell. The dictionary is loaded on the first question; a
// missing dictionary knows no word, so that every word counts as unknown.
class HunspellSpellChecker final : public SpellChecker {
public:
    HunspellSpellChecker(QString affixPath, QString dictionaryPath);
    ~HunspellSpellChecker() override;

    bool findsMisspelling(const QString& text) override;

private:
    Hunspell* checker();

    QString affixPath_;
    QString dictionaryPath_;
    std::mutex lock_;
    std::unique_ptr<Hunspell> hunspell_;
    bool loaded_ = false;
};
