#pragma once

#include <QString>
#include <optional>
#include <span>

// Text rules shared by the sign-in operations and the sign-in form.
namespace SignInText {

// Removes spaces and tabs (not line breaks) from both ends.
QString trimSpacesAndTabs(const QString& text);

struct KeywordRule {
    const char* key;
    const char* value;
};

// The value of the first rule whose key the lower-cased text contains; none otherwise.
std::optional<QString> firstMatch(const QString& text, std::span<const KeywordRule> rules);

}  // namespace SignInText
