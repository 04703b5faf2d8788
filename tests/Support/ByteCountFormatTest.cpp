#include <gtest/gtest.h>
#include <QLocale>

#include "Support/ByteCountFormat.h"

TEST(ByteCountFormat, DecimalUnitsWithBytesBelowAKilobyte) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const std::vector<std::pair<qint64, QString>> cases = {
        {0, QStringLiteral("Zero KB")},         {-5, QStringLiteral("Zero KB")},
        {1, QStringLiteral("1 byte")},          {999, QStringLiteral("999 bytes")},
        {1000, QStringLiteral("1 KB")},         {12499, QStringLiteral("12 KB")},
        {999499, QStringLiteral("999 KB")},     {999500, QStringLiteral("1.0 MB")},
        {2100000, QStringLiteral("2.1 MB")},    {656408576, QStringLiteral("656.4 MB")},
        {5400000000, QStringLiteral("5.4 GB")}, {1234000000000, QStringLiteral("1,234.0 GB")},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(formatByteCount(bytes), text) << bytes;
}
