#include <gtest/gtest.h>
#include <QUrlQuery>

#include "App/Tray/SupportRequest.h"

namespace {

using SupportRequest::Diagnostics;

Diagnostics sample() {
    return {QStringLiteral("1.4.0"),
            QStringLiteral("57"),
            QStringLiteral("Debian 12 (6.1.0)"),
            QStringLiteral("ThinkPad X1"),
            QStringLiteral("Cloud"),
            std::nullopt,
            0};
}

TEST(SupportRequestTest, DiagnosticsWithNothingPendingHaveFiveLines) {
    Diagnostics d = sample();
    d.lastErrorReason = QString();
    EXPECT_EQ(SupportRequest::diagnosticsText(d),
              QStringLiteral("Voxmire 1.4.0 (57)\n"
                             "Linux Debian 12 (6.1.0) · ThinkPad X1\n"
                             "Transcription: Cloud\n"
                             "\n"
                             "(No transcript text, audio, or file names are included.)"));
}

TEST(SupportRequestTest, DiagnosticsNameTheLastErrorAndWaitingTakes) {
    Diagnostics d = sample();
    d.lastErrorReason = QStringLiteral("network_offline");
    d.pendingRecoveries = 3;
    const QStringList lines = SupportRequest::diagnosticsText(d).split(u'\n');
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[3], QStringLiteral("Last error: network_offline"));
    EXPECT_EQ(lines[4], QStringLiteral("Unrecovered takes waiting: 3"));
}

TEST(SupportRequestTest, MailUrlEscapesSubjectAndBodyAndKeepsLettersOfAnyScript) {
    Diagnostics d = sample();
    d.hardwareModel = QStringLiteral("Ноутбук 名前");
    const auto url = SupportRequest::supportMailURL(d);
    ASSERT_TRUE(url.has_value());
    const QString text = url->toString();
    const QString raw = QString::fromUtf8(url->toEncoded());
    EXPECT_TRUE(
        raw.startsWith(QStringLiteral("mailto:") + SupportRequest::supportAddress() +
                       QStringLiteral("?subject=Voxmire%20support%20%E2%80%94%201.4.0"
                                      "%20%2857%29&body=%0A%0AWhat%20happened%3A%0A%0A%0A---%0A")))
        << raw.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Ноутбук 名前"))) << text.toStdString();
    const QUrlQuery query(*url);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("Voxmire support — 1.4.0 (57)"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              QStringLiteral("\n\nWhat happened:\n\n\n---\n") + SupportRequest::diagnosticsText(d));
}

}  // namespace
