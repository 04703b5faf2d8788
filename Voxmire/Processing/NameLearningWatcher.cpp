#include "Processing/NameLearningWatcher.h"

#include <QPointer>
#include <algorithm>

#include "Platform/Log.h"
#include "Platform/Speech/SpellChecker.h"
#include "Platform/TextInput/SecureInput.h"
#include "Platform/TextInput/Workspace.h"
#include "Processing/NameLearner.h"
#include "Processing/VocabularyCorrector.h"
#include "Processing/VocabularyService.h"
#include "Settings/SettingsStore.h"
#include "Support/Async.h"
#include "Support/Clock.h"
#include "Support/Text.h"
#include "Transcription/DictationContext.h"

namespace {

using PasswordCheck = FocusLookup::PasswordCheck;
using TextRange = Accessibility::TextRange;

void notWatching(const char* reason) {
    qCInfo(lcApp).noquote()
        << QStringLiteral("[learn] not watching — %1").arg(QString::fromUtf8(reason));
}

}  // namespace

NameLearningWatcher::NameLearningWatcher(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)) {}

void NameLearningWatcher::start(const QString& pasted) {
    if (!d_.settings.learnNamesFromCorrections())
        return;
    if (Text::graphemeCount(pasted) > longestText) {
        notWatching("the take is long");
        return;
    }
    if (VocabularyCorrector::wordRanges(pasted).size() < size_t(fewestWords)) {
        notWatching("the take is one word");
        return;
    }
    const std::optional<RunningApplication> frontmost = d_.workspace.frontmostApplication();
    if (!frontmost) {
        notWatching("no frontmost app");
        return;
    }
    anchor_.reset();
    const quint64 watch = watch_ = ++watchesStarted_;
    QPointer<NameLearningWatcher> self(this);
    startTask([self, watch, pasted, processID = frontmost->processIdentifier]() -> QCoro::Task<> {
        if (self)
            co_await self->watch(watch, pasted, processID);
    });
}

void NameLearningWatcher::cancel() {
    if (!anchor_)
        return;
    watch_ = 0;
    QPointer<NameLearningWatcher> self(this);
    startTask([self]() -> QCoro::Task<> {
        if (self)
            co_await self->readBack();
    });
}

QCoro::Task<> NameLearningWatcher::watch(quint64 watch, QString pasted, qint64 processID) {
    QPointer<NameLearningWatcher> self(this);
    co_await d_.clock.sleep(settleTime);
    if (!self || watch_ != watch)
        co_return;
    const bool anchored = co_await captureAnchor(pasted, processID);
    if (!self || !anchored || watch_ != watch)
        co_return;
    qCInfo(lcApp).noquote() << QStringLiteral("[learn] watching %1s of this field")
                                   .arg(double(watchTime.count()), 0, 'f', 6);
    co_await d_.clock.sleep(watchTime);
    if (!self || watch_ != watch)
        co_return;
    watch_ = 0;
    co_await readBack();
}

bool NameLearningWatcher::frontmostIs(qint64 processID) {
    const std::optional<RunningApplication> frontmost = d_.workspace.frontmostApplication();
    return frontmost && frontmost->processIdentifier == processID;
}

QCoro::Task<bool> NameLearningWatcher::captureAnchor(QString pasted, qint64 processID) {
    if (!d_.accessibilityTrusted()) {
        notWatching("no Accessibility permission");
        co_return false;
    }
    if (co_await d_.secureInput.isActive()) {
        notWatching("Secure Input is on");
        co_return false;
    }
    if (!frontmostIs(processID)) {
        notWatching("the user moved to another app");
        co_return false;
    }
    const FocusLookup focus = co_await d_.accessibility.focusedElement();
    if (focus.outcome != FocusLookup::Outcome::found) {
        notWatching("no focused element");
        co_return false;
    }
    // The role test is the only word on whether a field is secret: it is never skipped.
    if (focus.element.isPassword) {
        notWatching("a secure field");
        co_return false;
    }
    const AccessibleRef element = focus.element.ref;
    const std::optional<TextRange> cursor = co_await d_.accessibility.selectedTextRange(element);
    if (!cursor) {
        notWatching("the field does not report a cursor");
        co_return false;
    }
    if (cursor->length != 0) {
        notWatching("the cursor is a selection");
        co_return false;
    }
    const int length = int(pasted.size());
    const int start = cursor->location - length;
    if (start < 0) {
        notWatching("the cursor sits before the end of our text");
        co_return false;
    }
    const std::optional<QString> landed =
        co_await d_.accessibility.stringForRange(element, TextRange{start, length});
    if (!landed) {
        notWatching("the field will not serve a range");
        co_return false;
    }
    if (*landed != pasted) {
        notWatching("the range does not hold what we wrote");
        co_return false;
    }
    anchor_ = Anchor{pasted, element, processID, start, length};
    co_return true;
}

QCoro::Task<> NameLearningWatcher::readBack() {
    if (!anchor_)
        co_return;
    const Anchor anchor = *anchor_;
    anchor_.reset();
    QPointer<NameLearningWatcher> self(this);
    const std::optional<QString> edited = co_await readWindow(anchor);
    if (!self)
        co_return;
    if (edited && *edited != anchor.pasted) {
        // The spell checker may have let its dictionary go since the take: it loads off the
        // main thread, and only for an edit that may teach a term.
        co_await d_.spellChecker.whenLoaded();
        if (!self)
            co_return;
    }
    if (edited)
        learn(anchor.pasted, *edited);
    Q_EMIT readBackFinished();
}

QCoro::Task<std::optional<QString>> NameLearningWatcher::readWindow(Anchor anchor) {
    if (!d_.settings.learnNamesFromCorrections() || !d_.accessibilityTrusted())
        co_return std::nullopt;
    if (co_await d_.secureInput.isActive())
        co_return std::nullopt;
    if (!frontmostIs(anchor.processID))
        co_return std::nullopt;
    if (co_await d_.accessibility.passwordCheck(anchor.element) != PasswordCheck::notPassword)
        co_return std::nullopt;
    const int from = std::max(0, anchor.start - contextUnits);
    int size = (anchor.start - from) + anchor.length + contextUnits;
    if (const std::optional<int> count = co_await d_.accessibility.characterCount(anchor.element))
        size = std::min(size, std::max(0, *count - from));
    if (size < 1) {
        notWatching("there is nothing left to read");
        co_return std::nullopt;
    }
    std::optional<QString> text =
        co_await d_.accessibility.stringForRange(anchor.element, TextRange{from, size});
    if (!text && size != anchor.length)
        text = co_await d_.accessibility.stringForRange(anchor.element,
                                                        TextRange{anchor.start, anchor.length});
    if (!text) {
        notWatching("the field would not serve the window back");
        co_return std::nullopt;
    }
    text->remove(QChar(0xFFFC));
    if (text->isEmpty())
        co_return std::nullopt;
    co_return text;
}

void NameLearningWatcher::learn(const QString& pasted, const QString& edited) {
    if (edited == pasted) {
        notWatching("nothing was edited");
        return;
    }
    if (DictationContext::looksLikeSecret(edited)) {
        notWatching("the stretch looks like a credential");
        return;
    }
    QStringList excluded(d_.vocabulary.declined().cbegin(), d_.vocabulary.declined().cend());
    excluded += d_.vocabulary.terms();
    const QList<NameLearner::Candidate> candidates =
        NameLearner::candidates(pasted, edited, excluded, d_.spellChecker);
    if (candidates.isEmpty()) {
        notWatching("nothing in the edit to learn");
        return;
    }
    const QString term = candidates.first().term;
    if (!d_.vocabulary.learnTerm(term))
        return;
    qCInfo(lcApp).noquote() << QStringLiteral("[learn] learned a term from a correction (%1 chars)")
                                   .arg(Text::graphemeCount(term));
    if (d_.settings.showPill() && d_.showLearnedTerm) {
        QPointer<VocabularyService> vocabulary(&d_.vocabulary);
        d_.showLearnedTerm(term, [vocabulary, term] {
            if (vocabulary)
                vocabulary->removeTerm(term);
        });
    }
}
