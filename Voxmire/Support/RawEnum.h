#pragma once

#include <QString>
#include <array>
#include <optional>
#include <utility>

// String-backed enumerations: each enumeration lists its cases in declaration order with
// their raw values by specialising RawEnumTokens, and gets rawValue/fromRawValue/allCases.
template <typename E>
struct RawEnumTokens;

template <typename E>
QString rawValue(E value) {
    for (const auto& [item, token] : RawEnumTokens<E>::tokens)
        if (item == value)
            return QString::fromLatin1(token);
    return {};
}

// Exact, case-sensitive match of a raw value; none for anything else.
template <typename E>
std::optional<E> fromRawValue(const QString& raw) {
    for (const auto& [item, token] : RawEnumTokens<E>::tokens)
        if (raw == QLatin1String(token))
            return item;
    return std::nullopt;
}

template <typename E>
auto allCases() {
    std::array<E, RawEnumTokens<E>::tokens.size()> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i] = RawEnumTokens<E>::tokens[i].first;
    return cases;
}
