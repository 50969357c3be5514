#include "SevenZipWritePlan.h"

#include <lzma.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <tuple>

namespace arc::sevenzip {

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Extension(const std::string& name) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return Lower(name.substr(dot + 1));
}

// "<number>[b|k|m|g]" in bytes (7-Zip's default unit for -ms is bytes); 0 when it is none.
uint64_t SizeOf(const std::string& text) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return 0;
    size_t used = 0;
    const uint64_t n = std::stoull(text, &used);
    const std::string unit = Lower(text.substr(used));
    if (unit.empty() || unit == "b") return n;
    if (unit == "k") return n << 10;
    if (unit == "m") return n << 20;
    if (unit == "g") return n << 30;
    return 0;
}

bool On(const std::string& value) { return value.empty() || value == "on" || value == "+"; }

}  // namespace

TWriteOptions ReadWriteOptions(int level, const std::vector<std::string>& switches) {
    TWriteOptions options;
    options.level = level < 0 ? 5 : std::min(level, 9);
    for (const std::string& s : switches) {
        const size_t eq = s.find('=');
        const std::string name = Lower(s.substr(0, eq));
        const std::string value = eq == std::string::npos ? "" : Lower(s.substr(eq + 1));
        if (name == "ms") {
            options.solid = value != "off" && value != "-";
            if (const uint64_t bytes = SizeOf(value)) options.solidBytes = bytes;
        } else if (name == "mhc") {
            options.compressHeader = On(value);
        } else if (name == "mhe") {
            options.encryptHeader = On(value);
        } else if (name == "mtc") {
            options.creationTimes = On(value);
        } else if (name == "mta") {
            options.accessTimes = On(value);
        }
    }
    return options;
}

TLzmaSettings LzmaSettingsFor(int level, uint64_t dataSize) {
    // 7-Zip 26 as `7zz a -mx=N` reports its dictionary in `7zz l -slt` ("LZMA2:18" at 1 up to
    // "LZMA2:28" at 8 and 9): 1 << (2N+16) up to level 4, 1 << (N+20) from 5, 256 MiB at most;
    // fb 32 below level 7, 64 from it; HC4 (fast mode) below level 5, BT4 (normal) from it, as
    // 7-Zip's -m switch help gives them.
    TLzmaSettings s;
    const int n = std::clamp(level, 1, 9);
    s.dictionary = n <= 4 ? uint32_t(1) << (2 * n + 16) : uint32_t(1) << std::min(n + 20, 28);
    s.fastBytes = n < 7 ? 32 : 64;
    s.binaryTree = n >= 5;
    // As 7-Zip does, no larger dictionary than the data (a multiple of 4 KiB at least).
    const uint64_t needed = std::max<uint64_t>(dataSize, 4096);
    if (needed < s.dictionary) s.dictionary = uint32_t(needed);
    return s;
}

namespace {

// liblzma's own figure for a BT4 encoder (the larger match finder) at the dictionary.
uint64_t EncoderMemory(uint32_t dictionary) {
    lzma_options_lzma options{};
    if (lzma_lzma_preset(&options, 6)) return uint64_t(dictionary) * 12;
    options.dict_size = std::max<uint32_t>(dictionary, LZMA_DICT_SIZE_MIN);
    options.mf = LZMA_MF_BT4;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    const uint64_t bytes = lzma_raw_encoder_memusage(filters);
    return bytes == UINT64_MAX ? uint64_t(dictionary) * 12 : bytes;
}

}  // namespace

TLzma2Cut Lzma2CutFor(uint32_t dictionary, uint64_t dataSize, unsigned cores, uint64_t memoryBudget) {
    constexpr uint64_t kMiB = 1 << 20;
    cores = std::max(cores, 1u);
    uint64_t block =
        std::max<uint64_t>(std::clamp<uint64_t>(uint64_t(dictionary) * 4, kMiB, 256 * kMiB), dictionary);
    const auto dictionaryFor = [&](uint64_t size) { return uint32_t(std::min<uint64_t>(dictionary, size)); };
    // Each thread holds its block, the block coded, and its encoder.
    const auto threadsFor = [&](uint64_t size) {
        const uint64_t each = size * 2 + EncoderMemory(dictionaryFor(size));
        const uint64_t byMemory = std::clamp<uint64_t>(memoryBudget / each, 1, cores);
        return std::min<uint64_t>(byMemory, std::max<uint64_t>((dataSize + size - 1) / size, 1));
    };
    const uint64_t smallest =
        std::max<uint64_t>(std::min<uint64_t>(uint64_t(dictionary) * 2, 64 * kMiB), kMiB);
    // Each block starts with an empty dictionary: cutting finer than 7-Zip costs size (a third more
    // on 200 MiB of like text files cut in four instead of two), so only input of many of 7-Zip's
    // blocks, where one more cut costs next to nothing, is cut finer to keep the cores busy.
    const bool manyBlocks = dataSize >= 4 * block;
    while (manyBlocks && threadsFor(block) < cores && block / 2 >= smallest &&
           threadsFor(block / 2) > threadsFor(block))
        block /= 2;
    // Blocks are taken by the threads in turn: sixteen on fifteen threads leave the last one alone
    // for a whole block's time. Whole rounds of larger blocks end together.
    const uint64_t threads = threadsFor(block), blocks = (dataSize + block - 1) / block;
    if (threads > 1 && blocks % threads != 0 && blocks > threads) {
        const uint64_t rounds = blocks / threads;
        const uint64_t even =
            ((dataSize + rounds * threads - 1) / (rounds * threads) + kMiB - 1) / kMiB * kMiB;
        if (threadsFor(even) == threads) block = even;
    }
    TLzma2Cut cut;
    cut.threads = unsigned(threadsFor(block));
    cut.dictionary = cut.threads > 1 ? dictionaryFor(block) : dictionary;
    if (cut.threads > 1) cut.blockSize = block;
    return cut;
}

uint64_t WriteMemoryBudget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return uint64_t(2) << 30;
    return std::max<uint64_t>(uint64_t(pages) * uint64_t(pageSize) / 2, uint64_t(1) << 30);
}

uint64_t SolidBlockBytes(const TWriteOptions& options) {
    if (options.solidBytes) return options.solidBytes;
    // 7-Zip's rule: 64 LZMA2 blocks of 4 dictionaries (1 MiB to 256 MiB each), at most 4 GiB;
    // level 1 cuts 300 MiB of incompressible files into 5 blocks, as this does.
    const TLzmaSettings s = LzmaSettingsFor(options.level, UINT64_MAX);
    const uint64_t block = std::clamp<uint64_t>(uint64_t(s.dictionary) * 4, 1 << 20, 256 << 20);
    return std::min<uint64_t>(block * 64, uint64_t(4) << 30);
}

TBranchFilter FilterFor(const std::string& name, const std::string& head) {
    const auto u16 = [&](size_t at) {
        return at + 2 <= head.size() ? unsigned(static_cast<unsigned char>(head[at]) |
                                                static_cast<unsigned char>(head[at + 1]) << 8)
                                     : 0u;
    };
    if (head.size() >= 20 &&
        head.compare(0, 4,
                     "\x7F"
                     "ELF") == 0 &&
        head[5] == 1) {  // little-endian
        const unsigned machine = u16(18);
        if (machine == 3 || machine == 62) return TBranchFilter::X86;  // i386, x86-64
        if (machine == 183) return TBranchFilter::Arm64;
        return TBranchFilter::None;
    }
    if (head.size() >= 64 && head.compare(0, 2, "MZ") == 0) {
        const size_t pe = u16(60) | size_t(u16(62)) << 16;
        if (pe + 6 <= head.size() && head.compare(pe, 4, std::string("PE\0\0", 4)) == 0) {
            const unsigned machine = u16(pe + 4);
            if (machine == 0x14C || machine == 0x8664) return TBranchFilter::X86;
            if (machine == 0xAA64) return TBranchFilter::Arm64;
            return TBranchFilter::None;
        }
    }
    // 7-Zip's list of executable extensions, for files whose header says nothing.
    static const char* const kExecutables[] = {"exe", "dll", "ocx", "vbx", "sfx", "sys", "awx", "com", "out"};
    const std::string ext = Extension(name);
    for (const char* e : kExecutables)
        if (ext == e) return TBranchFilter::X86;
    return TBranchFilter::None;
}

std::vector<std::vector<TPlannedFile>> SolidBlocks(std::vector<TPlannedFile> files,
                                                   const TWriteOptions& options) {
    std::vector<std::vector<TPlannedFile>> blocks;
    if (!options.solid) {
        for (TPlannedFile& f : files) blocks.push_back({std::move(f)});
        return blocks;
    }
    std::stable_sort(files.begin(), files.end(), [](const TPlannedFile& a, const TPlannedFile& b) {
        return std::make_tuple(int(a.filter), Extension(a.name), a.name) <
               std::make_tuple(int(b.filter), Extension(b.name), b.name);
    });
    const uint64_t limit = SolidBlockBytes(options);
    uint64_t used = 0;
    for (TPlannedFile& f : files) {
        const bool fresh = blocks.empty() || blocks.back().front().filter != f.filter || used >= limit;
        if (fresh) {
            blocks.emplace_back();
            used = 0;
        }
        used += f.size;
        blocks.back().push_back(std::move(f));
    }
    return blocks;
}

}  // namespace arc::sevenzip
