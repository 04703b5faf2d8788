// A WAVE file of a capture, as the audio recovery store repairs its header sizes before a
// retry. A file it cannot read is left exactly as it was; a repaired one only loses a
// trailing partial frame or what lay past the data's end.
#include "Storage/WavSizes.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray content = Fuzz::input(data, size);
    const QString name = QStringLiteral("capture.wav");
    const Fuzz::DataFolder folder(name, content);
    const bool repaired = repairWavSizes(folder.file(name));
    const QByteArray after = folder.read(name);
    if (!repaired)
        Fuzz::require(after == content, "a file that was not repaired was changed");
    else
        Fuzz::require(after.size() <= content.size() && after.left(4) == content.left(4) &&
                          after.mid(8, 4) == content.mid(8, 4),
                      "a repair grew the file or changed what it is");
    return 0;
}
