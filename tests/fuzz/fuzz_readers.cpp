// A self-contained mutation fuzzer for Picbase's own picture readers and the
// structure checks run before OpenCV decodes a file, meant for the sanitizer
// tree.
//
//   fuzz_readers <reader> <corpus folder> <mutants>   decode that many mutants of the corpus
//   fuzz_readers <reader> --replay <file>...          decode the files once
//
// Every corpus file is decoded first: it must decode, unless its name starts
// with "refused-" (a malformed file kept as a fixture), which must not. Then
// mutant i (0, 1, 2, ... up to the count given) is made from generator state
// i alone: a corpus file truncated, bit-flipped, byte-set, header-corrupted,
// cut up or spliced with another, so every run on every machine walks the
// same mutants and a finding can be replayed. Each input lies in a buffer of
// exactly its size, so the sanitizer sees any read past it. A sanitizer
// report saves the input to crash-<reader>-<mutant>.bin in the working
// folder first; so does an exception other than std::bad_alloc and
// cv::Exception (the only ones a reader may throw), which fails the run.
//
// Allocations above 64 MB fail with std::bad_alloc (a decoder may throw it):
// mutated headers ask for large pictures, and several fuzzers run at once.

#include "CxCodecs.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <iterator>
#include <map>
#include <stdexcept>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxAllocation = std::size_t{64} << 20;

}  // namespace

// ---- bounded allocation
// The replacements pair operator new with malloc and delete with free; GCC
// takes a free inside operator delete for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    if (size > kMaxAllocation)
        throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return size > kMaxAllocation ? nullptr : std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#pragma GCC diagnostic pop

namespace {

using picbase::codec::Bytes;

// OpenCV's pictures come from its own allocator; this one refuses big ones.
class BoundedAllocator : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usage) const override
    {
        std::size_t total = CV_ELEM_SIZE(type);
        for (int i = 0; i < dims; ++i) {
            if (sizes[i] < 0 || (sizes[i] != 0 && total > kMaxAllocation / static_cast<std::size_t>(sizes[i])))
                throw std::bad_alloc();
            total *= static_cast<std::size_t>(sizes[i]);
        }
        if (total > kMaxAllocation)
            throw std::bad_alloc();
        return cv::Mat::getStdAllocator()->allocate(dims, sizes, type, data, step, flags, usage);
    }
    bool allocate(cv::UMatData* data, cv::AccessFlag access, cv::UMatUsageFlags usage) const override
    {
        return cv::Mat::getStdAllocator()->allocate(data, access, usage);
    }
    void deallocate(cv::UMatData* data) const override { cv::Mat::getStdAllocator()->deallocate(data); }
};

// ---- the readers

using Reader = std::function<bool(const unsigned char*, std::size_t, cv::Mat&)>;

bool Decoded(picbase::OwnRead read) { return read == picbase::OwnRead::Decoded; }

// A structure check passed stands for a picture.
bool Passed(bool passed, cv::Mat& out)
{
    if (passed)
        out = cv::Mat(1, 1, CV_8UC1);
    return passed;
}

const std::map<std::string, Reader>& Readers()
{
    namespace codec = picbase::codec;
    using picbase::codec::Verdict;
    static const std::map<std::string, Reader> readers = {
        {"tga", [](const unsigned char* d, std::size_t n, cv::Mat& out) { return Decoded(codec::ReadTga(d, n, out)); }},
        {"pcx", [](const unsigned char* d, std::size_t n, cv::Mat& out) { return Decoded(codec::ReadPcx(d, n, out)); }},
        {"wbmp", [](const unsigned char* d, std::size_t n, cv::Mat& out) { return Decoded(codec::ReadWbmp(d, n, out)); }},
        {"ico", [](const unsigned char* d, std::size_t n, cv::Mat& out) { return Decoded(codec::ReadIco(d, n, out)); }},
        {"pgx", [](const unsigned char* d, std::size_t n, cv::Mat& out) { return Decoded(codec::ReadPgx(d, n, out)); }},
        {"gif", [](const unsigned char* d, std::size_t n, cv::Mat& out) { return Decoded(codec::ReadGif(d, n, out)); }},
        {"ras", [](const unsigned char* d, std::size_t n, cv::Mat& out) { return Decoded(codec::ReadRas(d, n, out)); }},
        {"pam", [](const unsigned char* d, std::size_t n, cv::Mat& out) { return Decoded(codec::ReadPam(d, n, out)); }},
        {"bmp", [](const unsigned char* d, std::size_t n, cv::Mat& out) { return Decoded(codec::ReadBmpVariant(d, n, out)); }},
        // The TIFF checks decode nothing: an alpha file that is refused,
        // with sides the size check passes, stands for a picture.
        {"tiff", [](const unsigned char* d, std::size_t n, cv::Mat& out) {
             const bool sized = codec::CheckTiff(d, n) == Verdict::Sound;
             return Passed(codec::CheckTiffAlpha(d, n) == picbase::OwnRead::Refused && sized, out);
         }},
        // The structure checks of the formats OpenCV decodes, by signature.
        {"checks", [](const unsigned char* d, std::size_t n, cv::Mat& out) {
             Verdict verdict = Verdict::Malformed;
             return Passed(codec::CheckOpenCvFormat(d, n, verdict) && verdict == Verdict::Sound, out);
         }},
    };
    return readers;
}

// ---- the input under test, saved when a sanitizer reports

std::string g_reader;
std::uint64_t g_mutant = 0;
const unsigned char* g_input = nullptr;
std::size_t g_inputSize = 0;

extern "C" void SaveInput()
{
    if (g_input == nullptr)
        return;
    const std::string name = "crash-" + g_reader + "-" + std::to_string(g_mutant) + ".bin";
    if (std::FILE* f = std::fopen(name.c_str(), "wb")) {
        std::fwrite(g_input, 1, g_inputSize, f);
        std::fclose(f);
        std::fprintf(stderr, "input saved as %s (mutant %llu)\n", name.c_str(),
                     static_cast<unsigned long long>(g_mutant));
    }
}

std::uint64_t g_findings = 0;

// Decodes the bytes from a buffer of exactly their size; true when decoded.
// An exception the readers may not throw is a finding: reported, with its
// input saved.
bool Decode(const Reader& reader, const Bytes& bytes)
{
    const std::size_t size = bytes.size();
    std::unique_ptr<unsigned char[]> exact(new unsigned char[size == 0 ? 1 : size]);
    if (size != 0)
        std::memcpy(exact.get(), bytes.data(), size);
    g_input = exact.get();
    g_inputSize = size;
    bool decoded = false;
    const char* finding = nullptr;
    std::string what;
    try {
        cv::Mat picture;
        decoded = reader(exact.get(), size, picture) && !picture.empty();
    } catch (const std::bad_alloc&) {
        decoded = false;  // a picture beyond the allocation bound
    } catch (const cv::Exception&) {
        decoded = false;  // OpenCV refusing a picture
    } catch (const std::exception& e) {
        finding = "exception";
        what = e.what();
    } catch (...) {
        finding = "unknown exception";
    }
    if (finding != nullptr) {
        ++g_findings;
        std::fprintf(stderr, "%s: %s %s\n", g_reader.c_str(), finding, what.c_str());
        SaveInput();
    }
    g_input = nullptr;
    return decoded;
}

// ---- mutations

// SplitMix64: the whole state of mutant i is the number i.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(Next() % n); }

private:
    std::uint64_t state_;
};

const std::uint32_t kInteresting[] = {0, 1, 2, 3, 4, 7, 8, 12, 15, 16, 31, 32, 40, 64, 127, 128, 255, 256,
                                      0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};

void Mutate(Random& random, const std::vector<Bytes>& corpus, Bytes& bytes)
{
    const int steps = 1 + static_cast<int>(random.Below(4));
    for (int step = 0; step < steps; ++step) {
        switch (random.Below(7)) {
        case 0:  // truncate
            bytes.resize(random.Below(bytes.size() + 1));
            break;
        case 1:  // flip bits
            for (int k = 1 + static_cast<int>(random.Below(4)); k > 0 && !bytes.empty(); --k)
                bytes[random.Below(bytes.size())] ^= static_cast<unsigned char>(1u << random.Below(8));
            break;
        case 2:  // set a byte
            if (!bytes.empty())
                bytes[random.Below(bytes.size())] = static_cast<unsigned char>(
                    random.Below(2) == 0 ? random.Next() : kInteresting[random.Below(std::size(kInteresting))]);
            break;
        case 3: {  // write a 16- or 32-bit value, either byte order, into the first 64 bytes
            if (bytes.empty())
                break;
            const std::size_t width = random.Below(2) == 0 ? 2 : 4;
            const std::size_t at = random.Below(std::min<std::size_t>(bytes.size(), 64));
            const std::uint32_t value = kInteresting[random.Below(std::size(kInteresting))];
            const bool big = random.Below(2) == 0;
            for (std::size_t k = 0; k < width && at + k < bytes.size(); ++k) {
                const std::size_t shift = 8 * (big ? width - 1 - k : k);
                bytes[at + k] = static_cast<unsigned char>((value >> shift) & 0xFF);
            }
            break;
        }
        case 4: {  // remove a piece
            if (bytes.empty())
                break;
            const std::size_t at = random.Below(bytes.size());
            const std::size_t length = 1 + random.Below(std::min<std::size_t>(bytes.size() - at, 64));
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
            break;
        }
        case 5: {  // repeat a piece
            if (bytes.empty() || bytes.size() > (1u << 20))
                break;
            const std::size_t at = random.Below(bytes.size());
            const std::size_t length = 1 + random.Below(std::min<std::size_t>(bytes.size() - at, 64));
            const Bytes piece(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(random.Below(bytes.size() + 1)), piece.begin(),
                         piece.end());
            break;
        }
        default: {  // splice: this file's start, another's end
            const Bytes& other = corpus[random.Below(corpus.size())];
            const std::size_t keep = random.Below(bytes.size() + 1);
            const std::size_t from = random.Below(other.size() + 1);
            bytes.resize(keep);
            bytes.insert(bytes.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
            break;
        }
        }
    }
}

std::uint64_t Fnv1a(const std::string& text)
{
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const char c : text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    return hash;
}

Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Usage()
{
    std::fprintf(stderr, "usage: fuzz_readers <reader> <corpus folder> <mutants>\n"
                         "       fuzz_readers <reader> --replay <file>...\n");
    return 2;
}

}  // namespace

// Present when the program is built with a sanitizer.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

int main(int argc, char** argv)
{
    if (argc < 4)
        return Usage();
    g_reader = argv[1];
    const auto found = Readers().find(g_reader);
    if (found == Readers().end())
        return Usage();
    const Reader& reader = found->second;
    if (__sanitizer_set_death_callback != nullptr)
        __sanitizer_set_death_callback(SaveInput);
    static BoundedAllocator allocator;
    cv::Mat::setDefaultAllocator(&allocator);

    if (std::string(argv[2]) == "--replay") {
        for (int i = 3; i < argc; ++i)
            std::printf("%s: %s\n", argv[i], Decode(reader, ReadFile(argv[i])) ? "decoded" : "no picture");
        return g_findings == 0 ? 0 : 1;
    }

    // The corpus: every file must give what its name promises.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[2]))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<Bytes> corpus;
    int wrong = 0;
    for (const auto& file : files) {
        corpus.push_back(ReadFile(file));
        const bool refused = file.filename().string().rfind("refused-", 0) == 0;
        if (Decode(reader, corpus.back()) == refused) {
            std::fprintf(stderr, "%s: %s\n", file.c_str(), refused ? "decoded, but is kept as refused" : "not decoded");
            ++wrong;
        }
    }
    if (corpus.empty()) {
        std::fprintf(stderr, "no corpus in %s\n", argv[2]);
        return 1;
    }

    char* end = nullptr;
    const unsigned long long mutants = std::strtoull(argv[3], &end, 10);
    if (end == argv[3] || *end != '\0')
        return Usage();
    std::uint64_t decoded = 0;
    for (g_mutant = 0; g_mutant < mutants; ++g_mutant) {
        Random random(g_mutant ^ (Fnv1a(g_reader) << 32));
        Bytes bytes = corpus[random.Below(corpus.size())];
        Mutate(random, corpus, bytes);
        decoded += Decode(reader, bytes);
    }
    std::printf("%s: %zu corpus files, %llu mutants, %llu decoded, %llu findings\n", g_reader.c_str(),
                corpus.size(), static_cast<unsigned long long>(g_mutant), static_cast<unsigned long long>(decoded),
                static_cast<unsigned long long>(g_findings));
    return wrong == 0 && g_findings == 0 ? 0 : 1;
}
