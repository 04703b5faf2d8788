#include "Storage/StoreFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include "Platform/Log.h"
#include "Support/Clock.h"
#include "Support/PrivateFiles.h"

StoreFile::StoreFile(QString folder, QString fileName, QString erasureKey, UserDefaults& defaults,
                     Clock& clock, Writes writes)
    : folder_(std::move(folder)),
      fileName_(std::move(fileName)),
      erasure_(std::move(erasureKey), defaults),
      clock_(clock) {
    if (writes == Writes::background && hasFolder())
        writer_ = std::make_unique<CoalescingFileWriter>(
            path(), [this](bool written) { settleWrite(written); });
}

QString StoreFile::path() const {
    return hasFolder() ? folder_ + QLatin1Char('/') + fileName_ : QString();
}

bool StoreFile::save(const QJsonArray& entries) {
    if (!acceptsWrite())
        return false;
    const bool written = PrivateFiles::writeAtomically(
        path(), QJsonDocument(entries).toJson(QJsonDocument::Compact));
    settleWrite(written);
    return written;
}

bool StoreFile::acceptsWrite() {
    if (!hasFolder())
        return false;
    if (fileUnread_) {
        diskOutOfDate_ = true;
        return false;
    }
    return true;
}

void StoreFile::settleWrite(bool written) {
    diskOutOfDate_ = !written;
    if (written)
        erasure_.clear();
}

void StoreFile::discardWrites() {
    if (writer_)
        writer_->discard();
}

void StoreFile::eraseFile() {
    if (!hasFolder())
        return;
    discardWrites();
    const bool removed = PrivateFiles::removeFileIfPresent(path());
    diskOutOfDate_ = !removed;
    if (removed)
        erasure_.clear();
    else
        erasure_.markWholeFile();
}

void StoreFile::eraseIds(const QList<QUuid>& ids) {
    eraseFile();
    if (diskOutOfDate_)
        erasure_.recordErasedIDs(ids);
}

void StoreFile::eraseOwedFile() {
    if (!diskOutOfDate_ && !fileUnread_)
        return;
    eraseFile();
    if (!diskOutOfDate_)
        fileUnread_ = false;
}

std::optional<QJsonArray> StoreFile::readArray(bool haveEntries) {
    if (hasFolder())
        CoalescingFileWriter::flush(path());
    if (!hasFolder() || PrivateFiles::fileIsMissing(path())) {
        fileUnread_ = false;
        return std::nullopt;
    }
    if (erasure_.wholeFile()) {
        fileUnread_ = false;
        eraseFile();
        return std::nullopt;
    }
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly)) {
        fileUnread_ = true;
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        fileUnread_ = true;
        return std::nullopt;
    }
    fileUnread_ = false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        setAside(haveEntries);
        return std::nullopt;
    }
    return document.array();
}

void StoreFile::setAside(bool haveEntries) {
    discardWrites();
    const QString aside = PrivateFiles::moveAside(path(), clock_.now());
    if (aside.isEmpty()) {
        // It cannot be moved: treat it as unreadable, so that it is never overwritten.
        fileUnread_ = true;
        qCWarning(lcApp).noquote() << "[storage]" << fileName_
                                   << "could not be decoded or moved aside; it is left untouched";
        return;
    }
    if (haveEntries)
        diskOutOfDate_ = true;
    qCWarning(lcApp).noquote() << "[storage]" << fileName_ << "could not be decoded; kept as"
                               << QFileInfo(aside).fileName();
}

void StoreFile::settleAfterMerge(bool dropped, bool haveEntries) {
    if (dropped || haveEntries)
        diskOutOfDate_ = true;
    else
        erasure_.clear();
}
