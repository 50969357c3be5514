// The TAR family's self-extracting file: the stub found as "kmtarsef.exe" beside the programs,
// followed by a tar archive (the driver only concatenates them), extracting itself safely.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TarTestKit.h"

using namespace tartest;

TEST(TarSfx, StubAndTarGzConcatenatedExtractThemselvesBelowTheCurrentFolder) {
    const std::string stub = std::string(ARCKIT_BIN_DIR) + "/kmtarsef.exe";
    struct stat st {};
    ASSERT_EQ(stat(stub.c_str(), &st), 0) << "no kmtarsef.exe beside the programs";
    for (bool gzip : {false, true}) {
        SCOPED_TRACE(gzip ? "tar.gz" : "tar");
        TTempDir dir;
        const std::string sfx = dir / "pack.EXE";
        WriteFile(sfx,
                  ReadFile(stub) + TarBytes({File("readme.txt", "hello"), File("docs/日本語.txt", "nihongo"),
                                             File("../escape.txt", "never")},
                                            gzip));
        ASSERT_EQ(chmod(sfx.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
        const auto run = RunTool("cd " + Quote(dir / "out") + " && " + Quote(sfx) + " 2>&1");
        EXPECT_EQ(run.exitCode, 1) << run.out;  // the escaping member failed
        EXPECT_EQ(ReadFile(dir / "out/readme.txt"), "hello");
        EXPECT_EQ(ReadFile(dir / "out/docs/日本語.txt"), "nihongo");
        EXPECT_NE(stat((dir / "escape.txt").c_str(), &st), 0);
    }
}

// A payload under a compression libarchive decodes only by running an outside program (lzop, lrzip,
// grzip) must not make the stub start that program: the payload's first bytes would choose it.
TEST(TarSfx, APayloadNeverStartsAnOutsideDecompressor) {
    const std::string stub = std::string(ARCKIT_BIN_DIR) + "/kmtarsef.exe";
    TTempDir dir;
    ASSERT_EQ(mkdir((dir / "bin").c_str(), 0755), 0);
    const std::string marker = dir / "ran";
    for (const char* program : {"lzop", "lrzip", "grzip"}) {
        WriteFile((dir / "bin") + "/" + program, "#!/bin/sh\ntouch " + Quote(marker) + "\ncat >/dev/null\n");
        ASSERT_EQ(chmod(((dir / "bin") + "/" + program).c_str(), 0755), 0);
    }
    const std::string payloads[] = {std::string("\x89LZO\0\r\n\x1a\n", 9) + std::string(64, 'x'),
                                    std::string("LRZI\0\x06", 6) + std::string(64, '\0'),
                                    "GRZipII\0\x02\x04:)" + std::string(64, 'x')};
    for (const std::string& payload : payloads) {
        const std::string sfx = dir / "pack.EXE";
        WriteFile(sfx, ReadFile(stub) + payload);
        ASSERT_EQ(chmod(sfx.c_str(), 0755), 0);
        RunTool("cd " + Quote(dir.Path()) + " && PATH=" + Quote(dir / "bin") + ":$PATH " + Quote(sfx) +
                " -l 2>&1");
        struct stat st {};
        EXPECT_NE(stat(marker.c_str(), &st), 0) << "an outside decompressor ran for " << payload.substr(0, 4);
    }
}
