#include <gtest/gtest.h>

#include "Platform/SystemInfo.h"

TEST(SystemInfo, ReadsTheProcessorFromCpuinfo) {
    struct Case {
        const char* cpuinfo;
        const char* arch;
        const char* brand;
        bool onDevice;
    };
    const Case cases[] = {
        {"processor\t: 0\nmodel name\t: AMD EPYC 7B13\nflags\t\t: fpu sse2 avx avx2 fma\n",
         "x86_64", "AMD EPYC 7B13", true},
        {"model name\t: Intel(R) Core(TM) i5-2500\nflags\t\t: fpu sse2 avx\n", "x86_64",
         "Intel(R) Core(TM) i5-2500", false},
        // An x86-64 build running on an ARM processor is emulated.
        {"processor\t: 0\nFeatures\t: fp asimd\nCPU architecture: 8\n", "x86_64", "Unknown CPU",
         false},
        {"processor\t: 0\nFeatures\t: fp asimd\nModel\t: Raspberry Pi 5\n", "arm64",
         "Raspberry Pi 5", true},
        {"", "x86_64", "Unknown CPU", false},
    };
    for (const Case& c : cases) {
        const auto info =
            SystemInfo::parseCpuInfo(QString::fromUtf8(c.cpuinfo), QString::fromLatin1(c.arch));
        EXPECT_EQ(info.brand, QString::fromUtf8(c.brand)) << c.cpuinfo;
        EXPECT_EQ(info.canRunOnDevice, c.onDevice) << c.cpuinfo;
    }
}
