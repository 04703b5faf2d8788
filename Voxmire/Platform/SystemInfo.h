#pragma once

#include <QString>

// Facts about this computer's processor.
namespace SystemInfo {

// The processor's model name from /proc/cpuinfo, or "Unknown CPU".
QString cpuBrandString();

// Whether on-device transcription can run here: x86-64 with AVX2 or 64-bit ARM, natively
// (a process whose processor differs from the one it was built for runs under emulation).
bool canRunOnDevice();

// The machine's model name (the DMI product name), or "unknown".
QString hardwareModel();

// The system for reports: distribution, its version and the kernel release, such as
// "debian 12, kernel 6.1.0-18-amd64".
QString osVersion();

// The pure reading of /proc/cpuinfo behind both, for a given build architecture
// ("x86_64" or "aarch64").
struct CpuInfo {
    QString brand;
    bool canRunOnDevice = false;
};
CpuInfo parseCpuInfo(const QString& cpuinfo, const QString& buildArchitecture);

}  // namespace SystemInfo
