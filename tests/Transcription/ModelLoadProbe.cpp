// Marks FOLDER/model.bin as a load of it does, reports "marked", and holds the mark until a
// line arrives on its input, or until it is killed, as a load that ends the process would be.
// Usage: model_load_probe FOLDER DEFAULTS_FILE
// It answers the trial load's command line as the application does.
#include <QDir>
#include <cstdio>

#include "Platform/Speech/ModelLoadMark.h"
#include "Platform/Speech/WhisperRecognizer.h"
#include "harness/CrashProbe.h"

int main(int argc, char** argv) {
    if (const auto trial = WhisperRecognizer::trialLoadIfAsked(argc, argv))
        return *trial;
    return CrashProbe::run(argc, argv, [](const QString& folder, UserDefaults&) {
        const auto mark = ModelLoadMark::place(QDir(folder).filePath(QStringLiteral("model.bin")));
        if (!mark)
            return 1;
        CrashProbe::report(QStringLiteral("marked"));
        char line[16];
        return std::fgets(line, sizeof line, stdin) ? 0 : 1;
    });
}
