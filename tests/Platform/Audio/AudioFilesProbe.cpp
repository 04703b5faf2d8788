// Decodes a file through the system AudioFiles and prints how many samples it got, or why
// not. Run from a copy outside the build folder, it shows where the FFmpeg module is found.
// Usage: audio_files_probe AUDIO_FILE
#include <QString>
#include <cstdio>

#include "Platform/Audio/AudioFiles.h"

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const auto decoded = AudioFiles::system().monoSamples(QString::fromLocal8Bit(argv[1]), 16000);
    if (!decoded) {
        std::printf("error: %s\n", qPrintable(decoded.error()));
        return 1;
    }
    std::printf("samples: %zu\n", decoded.value().size());
    return 0;
}
