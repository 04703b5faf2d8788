/*
 * Answers whether a text holds a word the dictionary doesn't know, with one Hunspell object built
 * at first need. Building and asking both happen under lock_, so a question asked while a preload
 * builds it waits and then uses the result. After a release, the next question or preload builds
 * it again.
 */
#include "Platform/Speech/HunspellSpellChecker.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QtConcurrent/QtConcurrentRun>
#include <hunspell/hunspell.hxx>

#include <qcoro/qcorofuture.h>

#include "Platform/Log.h"

namespace {
const QString defaultFolder = QStringLiteral("/usr/share/hunspell/");
}

SpellChecker& SpellChecker::shared() {
    static HunspellSpellChecker checker(defaultFolder + QStringLiteral("en_US.aff"),
                                        defaultFolder + QStringLiteral("en_US.dic"));
    return checker;
}

HunspellSpellChecker::HunspellSpellChecker(QString affixPath, QString dictionaryPath)
    : affixPath_(std::move(affixPath)), dictionaryPath_(std::move(dictionaryPath)) {}

HunspellSpellChecker::~HunspellSpellChecker() {
    preloading_.waitForFinished();
}

void HunspellSpellChecker::preload() {
    // A valid future stands for a load already started or finished; release() resets it so that a
    // later call loads again.
    if (preloading_.isValid())
        return;
    preloading_ = QtConcurrent::run([this] {
        std::lock_guard guard(lock_);
        checker();
    });
}

QCoro::Task<> HunspellSpellChecker::whenLoaded() {
    preload();
    co_await preloading_;
}

void HunspellSpellChecker::release() {
    // A load under way is left to finish, and its dictionary stays.
    if (preloading_.isRunning())
        return;
    std::lock_guard guard(lock_);
    hunspell_.reset();
    loaded_ = false;
    preloading_ = {};
}

Hunspell* HunspellSpellChecker::checker() {
    if (!loaded_) {
        // Set before the attempt, so missing files are looked up and logged once, not at every
        // question, until release() clears it.
        loaded_ = true;
        if (QFile::exists(affixPath_) && QFile::exists(dictionaryPath_)) {
            hunspell_ = std::make_unique<Hunspell>(QFile::encodeName(affixPath_).constData(),
                                                   QFile::encodeName(dictionaryPath_).constData());
        } else {
            qCWarning(lcApp).noquote() << "[spell] hunspell dictionary missing:" << dictionaryPath_;
        }
    }
    return hunspell_.get();
}

bool HunspellSpellChecker::findsMisspelling(const QString& text) {
    std::lock_guard guard(lock_);
    Hunspell* hunspell = checker();
    if (!hunspell)
        return true;
    // Hunspell compares bytes in the dictionary's own encoding, so each word is converted to it
    // first.
    QStringEncoder encode(hunspell->get_dict_encoding().c_str());
    if (!encode.isValid())
        encode = QStringEncoder(QStringEncoder::Utf8);
    // Apostrophes stay inside words: "Don't stop, now" is asked as Don't, stop and now.
    static const QRegularExpression separators(QStringLiteral("[^\\w'’]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    for (const QString& word : text.split(separators, Qt::SkipEmptyParts)) {
        const QByteArray encoded = encode(word);
        if (!hunspell->spell(std::string(encoded.constData(), size_t(encoded.size()))))
            return true;
    }
    return false;
}
