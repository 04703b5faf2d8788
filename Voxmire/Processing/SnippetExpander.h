#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <QVector>

#include "Processing/Snippet.h"

// Replaces the triggers of the user's snippets in a transcript by their expansions. A
// trigger matches as a whole word (only ASCII letters, digits and the underscore count as
// word characters) in any letter case; where triggers overlap, the one that starts first
// wins, and at the same start the longer one.
namespace SnippetExpander {

// One occurrence of a trigger; the range counts UTF-16 code units.
struct Match {
    qsizetype start = 0;
    qsizetype length = 0;
    const Snippet* snippet = nullptr;
};

struct Expansion {
    QString text;
    int count = 0;         // replacements made
    QList<QUuid> usedIds;  // each once, in order of first replacement
};

Expansion expandSnippets(const QString& text, const QVector<Snippet>& snippets);

}  // namespace SnippetExpander
