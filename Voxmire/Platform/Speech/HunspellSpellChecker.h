#pragma once

#include <QFuture>
#include <QString>
#include <memory>
#include <mutex>

#include "Platform/Speech/SpellChecker.h"

class Hunspell;

// The spell checker on hunspell. The dictionary (some 8 MB once parsed) is loaded on a worker
// thread by preload(), or on the first question when nothing preloaded it, and kept until
// released; a missing dictionary knows no word, so that every word counts as unknown.
class HunspellSpellChecker final : public SpellChecker {
public:
    HunspellSpellChecker(QString affixPath, QString dictionaryPath);
    // Waits for a load under way.
    ~HunspellSpellChecker() override;

    bool findsMisspelling(const QString& text) override;
    void preload() override;
    QCoro::Task<> whenLoaded() override;
    void release() override;

private:
    // With lock_ held.
    Hunspell* checker();

    QString affixPath_;
    QString dictionaryPath_;
    std::mutex lock_;
    std::unique_ptr<Hunspell> hunspell_;
    bool loaded_ = false;
    QFuture<void> preloading_;
};
