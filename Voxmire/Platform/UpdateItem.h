#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// One release offered by the update feed: an RSS item carrying
//   <version>build</version> <displayVersion>1.2.0</displayVersion>
//   <enclosure url="…" length="…" signature="base64 Ed25519 signature of the file"/>
// (element and attribute names are matched without their namespace prefix).
struct UpdateItem {
    QString version;         // the build, compared with this build's
    QString displayVersion;  // for people
    QUrl downloadUrl;
    QByteArray signature;  // base64 text as the feed gives it; empty when missing
    qint64 length = -1;

    // The items of a feed, in feed order; none when the text is not an RSS feed.
    static std::optional<QList<UpdateItem>> parseFeed(const QByteArray& feed);
    // The item with the highest version above `currentVersion`, if any.
    static std::optional<UpdateItem> newest(const QList<UpdateItem>& items,
                                            const QString& currentVersion);
};
