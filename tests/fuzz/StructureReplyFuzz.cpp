// An answer of the structure function, as the paragraph planner reads it for a transcript
// of six sentences, and the text a plan it accepts renders.
#include "Processing/TranscriptStructure.h"
#include "fuzz/ReplyFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QString text = QStringLiteral(
        "First we met. Then it rained: Heavy. Bring these: Apples. 3 pears! Done? Yes.");
    static const QStringList sentences = TranscriptStructure::splitSentences(text);
    const auto classified = TranscriptStructure::classifyPlan(Fuzz::reply(data, size), sentences);
    if (classified.result) {
        const auto rendered = TranscriptStructure::renderVerified(*classified.result, text);
        Fuzz::require(!rendered || TranscriptStructure::sameWords(text, *rendered),
                      "an accepted plan changed the words");
    }
    return 0;
}
