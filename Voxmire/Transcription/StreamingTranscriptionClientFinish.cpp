// Finishing a streamed take: the final slice, the bounded waits, the choice between the
// stitched slices and the whole-take reading, the screening and the take's audit entry.
#include <cmath>

#include "Platform/Log.h"
#include "Storage/AuditLog.h"
#include "Support/Text.h"
#include "Support/WordAlignment.h"
#include "Support/Words.h"
#include "Transcription/RealtimeEvent.h"
#include "Transcription/SliceDecisions.h"
#include "Transcription/SliceStitching.h"
#include "Transcription/StreamingTranscriptionClient.h"

namespace {

constexpr Clock::Duration kPoll{25};
constexpr float kQuietLevel = 0.006f;

QString joinedPositions(const QList<int>& positions) {
    QStringList parts;
    for (int position : positions)
        parts.append(QString::number(position + 1));
    return parts.join(u',');
}

QString seconds(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

}  // namespace

QString StreamingTranscriptionClient::finalSliceSummary(bool standsOut) const {
    return QStringLiteral(
               "voice before release %1, speech %2, above room tone %3, loudest voice rms %4, "
               "remainder loudest rms %5, tail loudest rms %6, stands out %7, pauses held for "
               "no voice %8, slices committed %9, cut at the room's level %10")
        .arg(voiceBeforeReleaseSinceCommit_)
        .arg(speechBuffersSinceCommit_)
        .arg(aboveRoomToneSinceCommit_)
        .arg(seconds(loudestVoiceRms_, 3), seconds(remainderLoudestRms_, 4),
             seconds(tailLoudestRms_, 4),
             standsOut ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(pausesHeldForNoVoice_)
        .arg(commitsSent_)
        .arg(roomLevelCuts_);
}

QCoro::Task<StreamingTranscriptionClient::Outcome> StreamingTranscriptionClient::finishTake(
    std::optional<qint64> expectedFrames) {
    const Clock::TimePoint startedAt = d_.clock.monotonicNow();
    drainIngress();
    if (expectedFrames) {
        qint64 accepted = 0;
        {
            std::lock_guard guard(ingressLock_);
            accepted = acceptedFrames_;
        }
        if (accepted != *expectedFrames) {
            failStream(QStringLiteral("coverage %1/%2 frames").arg(accepted).arg(*expectedFrames));
            teardown();
            co_return Outcome::unavailable(*failed_);
        }
    }
    if (failed_) {
        teardown();
        co_return Outcome::unavailable(*failed_);
    }
    if (!task_) {
        teardown();
        co_return Outcome::unavailable(QStringLiteral("no session"));
    }
    if (pendingRoomLevelCut_)
        resolveRoomLevelCut(false);

    const std::vector<float> earlier(
        backgroundLevels_.begin(),
        backgroundLevels_.begin() + qsizetype(backgroundCountAtLastCommit_));
    const bool standsOut = SliceDecisions::standsOut(remainderLoudestRms_, earlier);
    const QString summary = finalSliceSummary(standsOut);
    const int c = commitsSent_;
    const int s = speechBeforeReleaseSinceCommit_;
    const bool voice = voiceBeforeReleaseSinceCommit_ >= 2 || (c == 0 && s >= 2) ||
                       (aboveRoomToneSinceCommit_ > 0 && s >= 2 && standsOut);
    const float loudestRest = std::max(remainderLoudestRms_, tailLoudestRms_);
    const bool roomTone =
        !voice && (aboveRoomToneSinceCommit_ == 0 ||
                   (loudestRest < kQuietLevel && loudestRest < 0.1f * loudestVoiceRms_));
    double base = -10;
    bool remainderUncertain = false;
    if (voice) {
        const double finalSeconds = ingestedSec_ - ingestedSecAtLastCommit_;
        qCInfo(lcTranscribe).noquote()
            << QStringLiteral("[stream] final slice holds voice — committed, %1 s (%2)")
                   .arg(seconds(finalSeconds, 1), summary);
        commitSlice(true);
        commitWholeTake();
        base = finalSeconds - 10;
    } else if (roomTone) {
        committedFinal_ = true;
        task_->send(RealtimeFrames::clear());
        qCInfo(lcTranscribe).noquote()
            << QStringLiteral("[stream] final slice held only room tone — not sent (%1)")
                   .arg(summary);
        if (c == 0) {
            teardown();
            co_return Outcome::unavailable(QStringLiteral("no speech"));
        }
        commitWholeTake();
    } else {
        qCInfo(lcTranscribe).noquote()
            << QStringLiteral(
                   "[stream] final slice is not clearly voice before release, nor pure room "
                   "tone — batch decides (%1)")
                   .arg(summary);
        if (c == 0) {
            teardown();
            co_return Outcome::unavailable(QStringLiteral("final slice uncertain"));
        }
        committedFinal_ = true;
        task_->send(RealtimeFrames::clear());
        remainderUncertain = true;
    }

    if (const auto stopped = co_await awaitSlices(base))
        co_return fallBack(*stopped);
    auto awaiting = awaitWholeTake();
    const auto whole = co_await std::move(awaiting);
    if (failed_)
        co_return fallBack(*failed_);

    const QStringList texts = [this] {
        QStringList list;
        for (const QString& id : sliceOrder_)
            if (transcripts_.contains(id))
                list.append(transcripts_.value(id));
        return list;
    }();
    const QString stitched = SliceStitching::stitchSlices(
        texts, SliceStitching::contentWords(sentPrompt_), continuingSeams(sliceOrder_.size()));
    Choice choice{stitched, std::nullopt};
    if (!whole) {
        if (wholeCommittedAt_)
            choice.note = QStringLiteral("whole not delivered (%1)")
                              .arg(wholeFailed_.value_or(QStringLiteral("late")));
    } else {
        auto choosing = chooseText(texts, stitched);
        const auto chosen = co_await std::move(choosing);
        if (!chosen || failed_)
            co_return fallBack(failed_.value_or(QStringLiteral("deadline")));
        choice = *chosen;
    }
    teardown();
    const Outcome outcome = SliceDecisions::isSlicePromptEcho(
        choice.text, sentPrompt_, remainderUncertain, d_.language(), texts);
    if (outcome.kind == Outcome::Kind::unavailable) {
        qCInfo(lcTranscribe).noquote()
            << QStringLiteral("[stream] falling back to batch (%1, %2 chars)")
                   .arg(outcome.text)
                   .arg(Text::graphemeCount(choice.text));
        co_return outcome;
    }
    recordTakeEntry(choice.text, choice.note, startedAt);
    if (outcome.kind == Outcome::Kind::transcript) {
        QStringList pauses;
        const QList<int> p = seamPauseMilliseconds(int(sliceOrder_.size()));
        for (qsizetype i = 1; i < p.size(); ++i)
            pauses.append(p[i] < 0 ? QStringLiteral("?") : QString::number(p[i] * 100));
        qCInfo(lcTranscribe).noquote()
            << QStringLiteral("[stream] complete, %1 chars across %2 slices, seam pauses [%3] ms")
                   .arg(Text::graphemeCount(choice.text))
                   .arg(sliceOrder_.size())
                   .arg(pauses.join(u','));
    } else {
        qCInfo(lcTranscribe).noquote()
            << QStringLiteral(
                   "[stream] %1 slices ready, remainder uncertain — batch reads the take, held "
                   "to %2 streamed chars")
                   .arg(sliceOrder_.size())
                   .arg(Text::graphemeCount(choice.text));
    }
    co_return outcome;
}

QCoro::Task<std::optional<QString>> StreamingTranscriptionClient::awaitSlices(double base) {
    const double limit = std::min(4.0, std::max(0.0, base) * 0.04 + 1.5);
    const auto deadline = d_.clock.monotonicNow() + std::chrono::duration_cast<Clock::Duration>(
                                                        std::chrono::duration<double>(limit));
    for (;;) {
        if (d_.clock.monotonicNow() >= deadline)
            co_return failed_.value_or(QStringLiteral("deadline"));
        if (failed_)
            co_return *failed_;
        const bool allTranscribed =
            !sliceOrder_.isEmpty() && sliceOrder_.size() == commitsSent_ &&
            std::all_of(sliceOrder_.begin(), sliceOrder_.end(),
                        [this](const QString& id) { return transcripts_.contains(id); });
        if (allTranscribed) {
            awaitsOnlyTheWholeTake_ = true;
            co_return std::nullopt;
        }
        co_await d_.clock.sleep(kPoll);
    }
}

QCoro::Task<std::optional<StreamingTranscriptionClient::Choice>>
StreamingTranscriptionClient::chooseText(const QStringList& texts, const QString& stitched) {
    const QString whole = *wholeText_;
    const QString lat =
        seconds(elapsedSeconds(*wholeCommittedAt_) - elapsedSeconds(*wholeArrivedAt_), 1);
    const auto useWhole = [&](const QString& note) {
        slicedTextBehindTheWholeTake_ = stitched;
        return Choice{restorePromptTerms(whole, texts, promptTermSet(sentPrompt_)), note};
    };
    const auto declined = [&](const QString& why) {
        return Choice{stitched,
                      QStringLiteral("whole %1s declined (%2) | %3").arg(lat, why, whole)};
    };
    const WholeTakeVerdict verdict = compareSlicesWithWhole(whole, texts);
    switch (verdict.kind) {
        case WholeTakeVerdict::Kind::declined:
            co_return declined(verdict.reason);
        case WholeTakeVerdict::Kind::use:
            co_return useWhole(QStringLiteral("whole %1s used").arg(lat));
        case WholeTakeVerdict::Kind::rereadSlices:
            break;
    }
    const QString list = joinedPositions(verdict.slices);
    auto reading = requestSecondReadings(verdict.slices);
    const auto readings = co_await std::move(reading);
    if (failed_)
        co_return std::nullopt;
    if (!readings)
        co_return declined(
            QStringLiteral("%1, no second reading of slice %2").arg(verdict.note, list));
    QList<int> agreeing;
    for (qsizetype i = 0; i < readings->size() && i < verdict.slices.size(); ++i) {
        const int position = verdict.slices[i];
        if (wordsAgree(texts.value(position), readings->at(i)))
            agreeing.append(position);
    }
    if (!agreeing.isEmpty())
        co_return declined(QStringLiteral("%1, slice %2 read the same twice")
                               .arg(verdict.note, joinedPositions(agreeing)));
    co_return useWhole(QStringLiteral("whole %1s used, slice %2 read differently twice: %3")
                           .arg(lat, list, readings->join(QStringLiteral(" / "))));
}

StreamingTranscriptionClient::Outcome StreamingTranscriptionClient::fallBack(
    const QString& reason) {
    teardown();
    qCInfo(lcTranscribe).noquote()
        << QStringLiteral("[stream] falling back to batch (%1, %2/%3 slices)")
               .arg(reason)
               .arg(transcripts_.size())
               .arg(commitsSent_);
    return Outcome::unavailable(reason);
}

void StreamingTranscriptionClient::recordTakeEntry(const QString& text,
                                                   const std::optional<QString>& note,
                                                   Clock::TimePoint startedAt) {
    if (!d_.auditLog.isRecording())
        return;
    AuditLog::Entry entry;
    entry.type = AuditLog::CallType::transcribe;
    entry.endpointHost = realtimeHost();
    entry.endpointPath = QStringLiteral("/v1/realtime");
    entry.statusCode = 200;
    entry.durationMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(d_.clock.monotonicNow() - startedAt)
            .count();
    entry.audioSeconds = qint64(std::round(ingestedSec_));
    entry.outcome =
        QStringLiteral("ok (%1 chars, %2 slices%3)")
            .arg(Text::graphemeCount(text))
            .arg(sliceOrder_.size())
            .arg(slicedTextBehindTheWholeTake_ ? QStringLiteral(", read whole") : QString());
    entry.transcriptText = text;
    entry.sliceDetail = sliceDetail(note);
    d_.auditLog.record(std::move(entry));
}

QString StreamingTranscriptionClient::sliceDetail(const std::optional<QString>& note) const {
    const QList<int> pauses = seamPauseMilliseconds(int(sliceOrder_.size()));
    QStringList lines;
    for (qsizetype i = 0; i < sliceOrder_.size(); ++i) {
        const QString& id = sliceOrder_[i];
        const QString transcript = transcripts_.value(id);
        if (std::size_t(i) >= sliceEvidence_.size()) {
            lines.append(QStringLiteral("? | ") + transcript);
            continue;
        }
        const SliceEvidence& evidence = sliceEvidence_[std::size_t(i)];
        QString line = seconds(evidence.seconds, 1) + QStringLiteral("s v") +
                       QString::number(evidence.voiceBuffers);
        if (i > 0 && i < pauses.size() && pauses[i] != -1)
            line += QStringLiteral(" p") + QString::number(pauses[i] * 100);
        if (const auto verdict = seamVerdicts_.constFind(id); verdict != seamVerdicts_.cend())
            line += *verdict ? QStringLiteral(" r+") : QStringLiteral(" r-");
        lines.append(line + QStringLiteral(" | ") + transcript);
    }
    if (note)
        lines.append(*note);
    return lines.join(u'\n');
}
