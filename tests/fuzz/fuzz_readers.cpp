// A self-contained mutation fuzzer for Picbase's picture reader, meant for
// the sanitizer tree: each reader named here reads its corpus and mutants
// through the path both entry points use (the header, the bytes the declared
// picture can need, then the decoder: Picbase's own, or OpenCV after the
// structure check of its format), from memory; TIFF files that OpenCV must
// read from a file get one that holds the same bytes.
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
// exactly its size, and so do the bytes the reader gathers from it, so the
// sanitizer sees any read past them. A sanitizer report saves the input to
// crash-<reader>-<mutant>.bin in the working folder first; so does any other
// finding, which fails the run: an exception other than cv::Exception (the
// only one a reader may throw), or an allocation above 64 MB.
//
// Allocations above 64 MB fail with std::bad_alloc, and are findings even
// where a library catches them. The readers are built here with pictures
// held below 1024 a side, so that the largest picture they may make (1023 x
// 1023, four channels of 8 bytes) and the buffers it takes fit below the
// bound: a larger allocation is one made before, or without, a check.

#include "CxCodecs.h"
#include "CxImage.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <iostream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxAllocation = std::size_t{64} << 20;
static_assert(picbase::kMaxReadSide <= 1024, "the fuzzer's readers hold pictures below 1024 a side");

// The largest allocation refused since the last input began; 0 for none.
std::size_t g_refused = 0;

}  // namespace

// ---- bounded allocation
// The replacements pair operator new with malloc and delete with free; GCC
// takes a free inside operator delete for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    if (size > kMaxAllocation) {
        g_refused = std::max(g_refused, size);
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (size > kMaxAllocation) {
        g_refused = std::max(g_refused, size);
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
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
            if (sizes[i] < 0 || (sizes[i] != 0 && total > kMaxAllocation / static_cast<std::size_t>(sizes[i]))) {
                g_refused = SIZE_MAX;
                throw std::bad_alloc();
            }
            total *= static_cast<std::size_t>(sizes[i]);
        }
        if (total > kMaxAllocation) {
            g_refused = std::max(g_refused, total);
            throw std::bad_alloc();
        }
        return cv::Mat::getStdAllocator()->allocate(dims, sizes, type, data, step, flags, usage);
    }
    bool allocate(cv::UMatData* data, cv::AccessFlag access, cv::UMatUsageFlags usage) const override
    {
        return cv::Mat::getStdAllocator()->allocate(data, access, usage);
    }
    void deallocate(cv::UMatData* data) const override { cv::Mat::getStdAllocator()->deallocate(data); }
};

// ---- the readers

// The input as the reader's source, in memory; as a file (an anonymous one,
// made when first asked for) for the decoders that read only from a file.
class InputSource : public picbase::codec::MemorySource {
public:
    InputSource(const unsigned char* data, std::size_t size) : MemorySource(data, size), data_(data), bytes_(size) {}
    ~InputSource() override
    {
        if (fd_ >= 0)
            close(fd_);
    }
    InputSource(const InputSource&) = delete;
    InputSource& operator=(const InputSource&) = delete;

    const char* Path() override
    {
        if (fd_ < 0) {
            fd_ = memfd_create("fuzz-input", MFD_CLOEXEC);
            if (fd_ < 0 || write(fd_, data_, bytes_) != static_cast<ssize_t>(bytes_))
                return nullptr;
            path_ = "/proc/self/fd/" + std::to_string(fd_);
        }
        return path_.c_str();
    }

private:
    const unsigned char* data_;
    std::size_t bytes_;
    int fd_ = -1;
    std::string path_;
};

// Each reader's format number, which names the files without a signature.
const std::map<std::string, unsigned>& Readers()
{
    static const std::map<std::string, unsigned> readers = {
        {"tga", CxFormat::Tga},      {"pcx", CxFormat::Pcx},     {"wbmp", CxFormat::Wbmp},
        {"ico", CxFormat::Ico},      {"pgx", CxFormat::Pgx},     {"gif", CxFormat::Gif},
        {"bmp", CxFormat::Bmp},      {"ras", CxFormat::Ras},     {"pam", CxFormat::Pnm},
        {"tiff", CxFormat::Tif},     {"checks", CxFormat::Unknown},  // the formats OpenCV decodes, by signature
    };
    return readers;
}

// Findings and the run's summary of errors go here, to the process's
// standard error; the C stream `stderr` is pointed at /dev/null, so that the
// messages the decoders' libraries print for every refused mutant do not
// drown them (the sanitizers write to the descriptor itself).
std::FILE* g_report = stderr;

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
        std::fprintf(g_report, "input saved as %s (mutant %llu)\n", name.c_str(),
                     static_cast<unsigned long long>(g_mutant));
    }
}

std::uint64_t g_findings = 0;

// Decodes the bytes from a buffer of exactly their size; true when decoded.
// An exception the readers may not throw, or an allocation above the bound,
// is a finding: reported, with its input saved.
bool Decode(unsigned format, const Bytes& bytes)
{
    const std::size_t size = bytes.size();
    std::unique_ptr<unsigned char[]> exact(new unsigned char[size == 0 ? 1 : size]);
    if (size != 0)
        std::memcpy(exact.get(), bytes.data(), size);
    g_input = exact.get();
    g_inputSize = size;
    g_refused = 0;
    bool decoded = false;
    const char* finding = nullptr;
    std::string what;
    try {
        InputSource source(exact.get(), size);
        cv::Mat picture;
        decoded = picbase::codec::ReadPicture(source, format, picture) == picbase::OwnRead::Decoded && !picture.empty();
    } catch (const cv::Exception&) {
        decoded = false;  // OpenCV refusing a picture
    } catch (const std::exception& e) {
        finding = "exception";
        what = e.what();
    } catch (...) {
        finding = "unknown exception";
    }
    if (g_refused != 0) {  // whoever caught the std::bad_alloc
        finding = "allocation above the bound:";
        what = std::to_string(g_refused) + " bytes";
    }
    if (finding != nullptr) {
        ++g_findings;
        std::fprintf(g_report, "%s: %s %s\n", g_reader.c_str(), finding, what.c_str());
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
    std::fprintf(g_report, "usage: fuzz_readers <reader> <corpus folder> <mutants>\n"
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
    const unsigned format = found->second;
    if (__sanitizer_set_death_callback != nullptr)
        __sanitizer_set_death_callback(SaveInput);
    static BoundedAllocator allocator;
    cv::Mat::setDefaultAllocator(&allocator);
    // No messages from the libraries on the refused mutants.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    std::cerr.rdbuf(nullptr);
    const int report = dup(2);
    if (std::FILE* out = report < 0 ? nullptr : fdopen(report, "w")) {
        std::setvbuf(out, nullptr, _IONBF, 0);
        if (std::FILE* null = std::fopen("/dev/null", "w")) {
            g_report = out;
            stderr = null;
        }
    }

    if (std::string(argv[2]) == "--replay") {
        for (int i = 3; i < argc; ++i)
            std::printf("%s: %s\n", argv[i], Decode(format, ReadFile(argv[i])) ? "decoded" : "no picture");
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
        if (Decode(format, corpus.back()) == refused) {
            std::fprintf(g_report, "%s: %s\n", file.c_str(), refused ? "decoded, but is kept as refused" : "not decoded");
            ++wrong;
        }
    }
    if (corpus.empty()) {
        std::fprintf(g_report, "no corpus in %s\n", argv[2]);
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
        decoded += Decode(format, bytes);
    }
    std::printf("%s: %zu corpus files, %llu mutants, %llu decoded, %llu findings\n", g_reader.c_str(),
                corpus.size(), static_cast<unsigned long long>(g_mutant), static_cast<unsigned long long>(decoded),
                static_cast<unsigned long long>(g_findings));
    return wrong == 0 && g_findings == 0 ? 0 : 1;
}
