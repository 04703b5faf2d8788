#pragma once

// Fakes of the text-at-the-cursor platform layers: the frontmost application, the
// accessibility bus, synthetic keys, the clipboard and the secure-input probe.

#include <QList>
#include <functional>

#include "Platform/Accessibility.h"
#include "Platform/KeySynth.h"
#include "Platform/Pasteboard.h"
#include "Platform/SecureInput.h"
#include "Platform/Workspace.h"

class FakeWorkspace : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() override { return frontmost; }
    // Makes the application frontmost and announces it.
    void activate(const RunningApplication& application) {
        frontmost = application;
        Q_EMIT applicationActivated(application);
    }

    std::optional<RunningApplication> frontmost;
};

class FakeAccessibility : public Accessibility {
public:
    QCoro::Task<std::optional<FocusedElement>> focusedElement(qint64 processId) override {
        queriedProcessIds.append(processId);
        co_return std::optional<FocusedElement>(focused);  // a copy: g++ 12 moves a member
    }
    QCoro::Task<WriteResult> replaceSelection(qint64 processId, QString text) override {
        queriedProcessIds.append(processId);
        if (writeResult.outcome == WriteOutcome::written)
            written.append(text);
        co_return WriteResult(writeResult);
    }

    std::optional<FocusedElement> focused;
    WriteResult writeResult{WriteOutcome::written, {}};
    QList<QString> written;
    QList<qint64> queriedProcessIds;
};

class FakeKeySynth : public KeySynth {
public:
    bool isAvailable() override { return available; }
    bool post(Chord chord) override {
        posted.append(chord);
        if (onPost)
            onPost(chord);
        return available;
    }

    bool available = true;
    QList<Chord> posted;
    std::function<void(Chord)> onPost;
};

class FakePasteboard : public Pasteboard {
public:
    static PasteboardSnapshot textContents(const QString& text) {
        return {{{{QStringLiteral("text/plain"), text.toUtf8()}}}};
    }

    QCoro::Task<> prepareToWrite() override {
        ++preparations;
        co_return;
    }
    qint64 changeCount() const override { return count; }
    PasteboardSnapshot snapshot() const override { return contents; }
    void setText(const QString& text) override { write(textContents(text)); }
    void restore(const PasteboardSnapshot& snapshot) override { write(snapshot); }
    // Another program (or the user) writes to the clipboard.
    void write(const PasteboardSnapshot& snapshot) {
        contents = snapshot;
        ++count;
    }
    QString text() const {
        return contents.items.isEmpty() || contents.items.first().isEmpty()
                   ? QString()
                   : QString::fromUtf8(contents.items.first().first().data);
    }

    PasteboardSnapshot contents;
    qint64 count = 0;
    int preparations = 0;
};

class FakeSecureInput : public SecureInput {
public:
    QCoro::Task<bool> isActive() override { co_return active; }

    bool active = false;
};
