#pragma once

#include <QRegularExpression>
#include <QStringList>

// What a build without a cloud service must never say: a cloud, the backend's vendor, its
// models or servers, the calls it would make, or the network it would use for signing in
// (and out) and for updates.
namespace CloudWords {

// The texts that name any of them.
inline QStringList namedIn(const QStringList& texts) {
    static const QRegularExpression words(
        QStringLiteral(
            R"(\bcloud\b|openai|gpt-|\bservers?\b|\bsign(s|ed|ing)?[- ]?(you[- ])?(in|out)\b|\bupdates?\b|\bup to date\b|\bnetwork calls?\b)"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList named;
    for (const QString& text : texts)
        if (words.match(text).hasMatch())
            named << text;
    return named;
}

}  // namespace CloudWords
