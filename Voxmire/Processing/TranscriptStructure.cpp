#include "Processing/TranscriptStructure.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <algorithm>
#include <cmath>
#include <limits>

#include "Backend/BackendRequest.h"
#include "Platform/Log.h"
#include "Support/AccessTokenProvider.h"
#include "Support/Text.h"
#include "Support/WordAlignment.h"
#include "Support/Words.h"

namespace TranscriptStructure {

namespace {

const QString sentenceMarks = QStringLiteral(".!?:");
const QString closingCharacters = QStringLiteral("\"'\u201D\u2019)]");
const QString openingCharacters = QStringLiteral("\"'\u201C\u2018([");

bool isOneOf(const QString& character, const QString& set) {
    return character.size() == 1 && set.contains(character);
}

bool isWhitespace(const QString& character) {
    return QChar::isSpace(Text::firstScalar(character));
}

bool startsSentence(const QString& character) {
    const char32_t c = Text::firstScalar(character);
    return QChar::isUpper(c) || QChar::isNumber(c);
}

QString joinedTrimmed(const QStringList& characters, qsizetype from, qsizetype to) {
    return characters.mid(from, to - from).join(QString()).trimmed();
}

QString withoutListMarker(const QString& line) {
    return line.startsWith(QLatin1String("- ")) ? line.mid(2) : line;
}

QString separatorBefore(Block::Kind kind) {
    return kind == Block::Kind::paragraph ? QStringLiteral("\n\n") : QStringLiteral("\n");
}

bool endsSentence(QString token) {
    while (!token.isEmpty() && closingCharacters.contains(token.back()))
        token.chop(1);
    return !token.isEmpty() && sentenceMarks.contains(token.back());
}

QString tokenKey(const QString& token) {
    return comparableWords(token).join(QString());
}

// The source's word keys and, by source word index, the line breaks (and list markers)
// that precede those words.
struct SourceLayout {
    QStringList keys;
    QMap<int, QString> separators;
};

SourceLayout layoutOf(const QString& structured) {
    SourceLayout layout;
    QString pending;
    for (const QString& line : structured.split(QLatin1Char('\n'))) {
        if (std::all_of(line.begin(), line.end(),
                        [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); })) {
            pending += QLatin1Char('\n');
            continue;
        }
        if (!layout.keys.isEmpty()) {
            layout.separators[int(layout.keys.size())] =
                pending + QLatin1Char('\n') +
                (line.startsWith(QLatin1String("- ")) ? QStringLiteral("- ") : QString());
        }
        pending.clear();
        for (const QString& token : whitespaceTokens(withoutListMarker(line)))
            layout.keys << tokenKey(token);
    }
    return layout;
}

std::optional<QList<Block>> decodeBlocks(const QByteArray& body) {
    const QJsonValue blocks =
        QJsonDocument::fromJson(body).object().value(QStringLiteral("blocks"));
    if (!blocks.isArray())
        return std::nullopt;
    QList<Block> decoded;
    for (const QJsonValue& value : blocks.toArray()) {
        const QJsonObject object = value.toObject();
        const QString kind = object.value(QStringLiteral("kind")).toString();
        const QJsonValue sentences = object.value(QStringLiteral("sentences"));
        if (!value.isObject() || !sentences.isArray())
            return std::nullopt;
        Block block;
        if (kind == QLatin1String("paragraph"))
            block.kind = Block::Kind::paragraph;
        else if (kind == QLatin1String("list"))
            block.kind = Block::Kind::list;
        else
            return std::nullopt;
        for (const QJsonValue& index : sentences.toArray()) {
            // A whole number within int's range (a cast of any other would be undefined).
            const double number = index.toDouble(-1.0);
            if (!index.isDouble() || !(std::abs(number) <= std::numeric_limits<int>::max()) ||
                number != std::trunc(number))
                return std::nullopt;
            block.sentences << int(number);
        }
        decoded << block;
    }
    return decoded;
}

}  // namespace

Classified<std::optional<Plan>> classifyPlan(const BackendReply& reply,
                                             const QStringList& sentences) {
    if (reply.kind != BackendReply::Kind::answered)
        return {std::nullopt, {QStringLiteral("network: ") + reply.errorText, {}, {}}};
    const auto blocks = reply.status == 200 ? decodeBlocks(reply.body) : std::nullopt;
    if (!blocks || !planCoversSentences(*blocks, int(sentences.size())))
        return {std::nullopt,
                {QStringLiteral("no structure (%1 sentences)").arg(sentences.size()), {}, {}}};
    Plan plan{*blocks, {}};
    for (const QString& sentence : sentences)
        plan.sentenceWordCounts << int(whitespaceTokens(sentence).size());
    return {plan,
            {QStringLiteral("%1 sentences → %2 blocks").arg(sentences.size()).arg(blocks->size()),
             {},
             {}}};
}

QStringList splitSentences(const QString& text) {
    const QStringList chars = Text::graphemes(text);
    const qsizetype n = chars.size();
    QStringList sentences;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < n) {
        if (!isOneOf(chars[i], sentenceMarks)) {
            ++i;
            continue;
        }
        const qsizetype g = i + 1 < n && isOneOf(chars[i + 1], closingCharacters) ? i + 2 : i + 1;
        qsizetype w = g;
        while (w < n && isWhitespace(chars[w]))
            ++w;
        if (g >= n || !isWhitespace(chars[g]) || w >= n) {
            ++i;
            continue;
        }
        const qsizetype tested = isOneOf(chars[w], openingCharacters) && w + 1 < n ? w + 1 : w;
        if (!startsSentence(chars[tested])) {
            ++i;
            continue;
        }
        if (const QString sentence = joinedTrimmed(chars, start, g); !sentence.isEmpty())
            sentences << sentence;
        start = i = w;
    }
    if (const QString last = joinedTrimmed(chars, start, n); !last.isEmpty())
        sentences << last;
    return sentences;
}

bool planCoversSentences(const QList<Block>& blocks, int count) {
    if (blocks.isEmpty())
        return false;
    int expected = 0;
    for (const Block& block : blocks) {
        if (block.sentences.isEmpty())
            return false;
        for (int index : block.sentences) {
            if (index != expected++)
                return false;
        }
    }
    return expected == count;
}

QString renderPlan(const QStringList& sentences, const QList<Block>& blocks) {
    QString rendered;
    for (qsizetype b = 0; b < blocks.size(); ++b) {
        const Block& block = blocks[b];
        if (b > 0)
            rendered += separatorBefore(block.kind);
        QStringList parts;
        for (int index : block.sentences) {
            parts << (block.kind == Block::Kind::list ? QStringLiteral("- ") : QString()) +
                         sentences.value(index);
        }
        rendered += parts.join(block.kind == Block::Kind::list ? QStringLiteral("\n")
                                                               : QStringLiteral(" "));
    }
    return rendered;
}

bool sameWords(const QString& text, const QString& rendered) {
    QStringList lines = rendered.split(QLatin1Char('\n'));
    std::transform(lines.begin(), lines.end(), lines.begin(), withoutListMarker);
    return whitespaceTokens(lines.join(QLatin1Char(' '))) == whitespaceTokens(text);
}

std::optional<QString> renderVerified(const Plan& plan, const QString& text) {
    if (text.contains(QLatin1Char('\n')) || text.startsWith(QLatin1Char('-')))
        return std::nullopt;
    const QStringList sentences = splitSentences(text);
    const int planned = int(plan.sentenceWordCounts.size());
    if (planned == 0 || sentences.size() < planned || !planCoversSentences(plan.blocks, planned))
        return std::nullopt;
    for (int k = 0; k < planned; ++k) {
        const int words = int(whitespaceTokens(sentences[k]).size());
        const int expected = plan.sentenceWordCounts[k];
        if (k < planned - 1 ? words != expected : words < expected)
            return std::nullopt;
    }
    QList<Block> blocks = plan.blocks;
    for (int k = planned; k < sentences.size(); ++k) {
        if (blocks.last().kind == Block::Kind::list)
            blocks.append(Block{Block::Kind::paragraph, {}});
        blocks.last().sentences.append(k);
    }
    if (blocks.size() < 2)
        return std::nullopt;
    const QString rendered = renderPlan(sentences, blocks);
    if (sameWords(text, rendered))
        return rendered;
    qCCritical(lcApp).noquote()
        << "[paragraphs] rendered text lost its word identity — pasting unstructured";
    return std::nullopt;
}

std::optional<QString> transferStructure(const QString& structured, const QString& target) {
    if (target.contains(QLatin1Char('\n')))
        return std::nullopt;
    const SourceLayout source = layoutOf(structured);
    const QStringList tokens = whitespaceTokens(target);
    QStringList targetKeys;
    std::transform(tokens.begin(), tokens.end(), std::back_inserter(targetKeys), tokenKey);
    const WordAlignment alignment = alignWords(source.keys, targetKeys);

    QMap<int, QString> placed;
    for (auto it = source.separators.begin(); it != source.separators.end(); ++it) {
        const auto j =
            it.key() < int(alignment.size()) ? alignment[size_t(it.key())] : std::nullopt;
        if (j && *j > 0 && endsSentence(tokens[*j - 1]))
            placed[*j] = it.value();
    }
    if (placed.isEmpty())
        return std::nullopt;
    QString result;
    for (int j = 0; j < tokens.size(); ++j) {
        if (j > 0)
            result += placed.value(j, QStringLiteral(" "));
        result += tokens[j];
    }
    if (sameWords(target, result))
        return result;
    return std::nullopt;
}

QCoro::Task<std::optional<Plan>> requestStructure(QString text, BackendRequest& backend,
                                                  const AccessTokenProvider& account,
                                                  std::optional<CancelToken> cancel) {
    using namespace std::chrono_literals;
    const QStringList sentences = splitSentences(text);
    const std::optional<QString> token = account.currentAccessToken();
    if (sentences.size() < 2 || !token)
        co_return std::nullopt;
    BackendCall call{
        QStringLiteral("structure-transcript"),
        QJsonObject{{QStringLiteral("sentences"), QJsonArray::fromStringList(sentences)}},
        *token,
        3s,
        AuditLog::CallType::paragraphs,
        std::move(cancel)};
    // The classifier and the request are named: a temporary in a co_await expression is
    // destroyed twice by GCC 12.
    const auto classifier = [sentences](const BackendReply& reply) {
        return classifyPlan(reply, sentences);
    };
    auto sent = backend.send<std::optional<Plan>>(std::move(call), classifier);
    co_return co_await std::move(sent);
}

}  // namespace TranscriptStructure
