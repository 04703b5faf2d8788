// The text steps a take runs through on the main thread, at their largest inputs: the
// corrector against a full dictionary, the expander against a full snippet list, and the
// alignment tables of a long take.
#include <benchmark/benchmark.h>
#include <QStringList>
#include <QUuid>

#include "Platform/Speech/SpellChecker.h"
#include "Processing/AnswerGuard.h"
#include "Processing/SnippetExpander.h"
#include "Processing/VocabularyCorrector.h"
#include "Support/WordAlignment.h"

namespace {

QString transcript(int words) {
    static const QStringList pool{"we",      "deploy", "the",   "service", "to",    "cooper",
                                  "netties", "today",  "call",  "john",    "smyth", "about",
                                  "it.",     "Then",   "check", "the",     "logs,", "please"};
    QStringList tokens;
    for (int i = 0; i < words; ++i)
        tokens << pool[i % pool.size()];
    return tokens.join(QLatin1Char(' '));
}

void correctorWithFullDictionary(benchmark::State& state) {
    QStringList terms{"John Smith", "Kubernetes", "Voxmire", "Blue Fin"};
    for (int i = terms.size(); i < 500; ++i)
        terms << QStringLiteral("Term%1 Name%1").arg(i);
    const QString text = transcript(int(state.range(0)));
    SpellChecker& checker = SpellChecker::shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            VocabularyCorrector::correctWithVocabulary(text, terms, true, checker));
}
BENCHMARK(correctorWithFullDictionary)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

void expanderWithFullSnippetList(benchmark::State& state) {
    QVector<Snippet> snippets;
    for (int i = 0; i < 200; ++i)
        snippets << Snippet{QUuid::createUuid(), QStringLiteral("trigger%1").arg(i),
                            QStringLiteral("expansion"), true, std::nullopt};
    const QString text = transcript(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(SnippetExpander::expandSnippets(text, snippets));
}
BENCHMARK(expanderWithFullSnippetList)->Arg(400)->Unit(benchmark::kMillisecond);

void alignmentOfALongTake(benchmark::State& state) {
    const QStringList words = transcript(int(state.range(0))).split(QLatin1Char(' '));
    QStringList other = words;
    other.removeAt(other.size() / 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(alignWords(words, other));
}
BENCHMARK(alignmentOfALongTake)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

void answerGuardOnALongText(benchmark::State& state) {
    const QString text = transcript(2000);
    for (auto _ : state)
        benchmark::DoNotOptimize(answerSignal(text));
}
BENCHMARK(answerGuardOnALongText)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
