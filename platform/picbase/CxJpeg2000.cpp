// JPEG 2000 writer through OpenJPEG: lossless (reversible 5/3 wavelet, one
// quality layer), either in the JP2 container or as a bare code-stream. Grey
// pictures give one component; colour gives R, G, B with the reversible
// colour transform, and an alpha channel a fourth component.

#include "CxCodecs.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace picbase::codec {
namespace {

// The encoder writes forwards and, for the container, seeks back to fill in
// box lengths.
struct MemoryOutput {
    Bytes bytes;
    // Where the next write lands. A skip or seek may put it past the end of bytes; only a write
    // makes the buffer grow.
    std::size_t pos = 0;
};

// Overwrites what lies at pos and extends the buffer only when needed: with 100 bytes held, pos 8
// and count 4, bytes 8 to 11 are replaced, the size stays 100 and pos becomes 12.
OPJ_SIZE_T WriteBytes(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* out = static_cast<MemoryOutput*>(user);
    try {
        if (out->bytes.size() < out->pos + count)
            out->bytes.resize(out->pos + count);
    } catch (...) {
        // An exception must not pass through OpenJPEG's C code, so it becomes the value the
        // library takes as a failed write.
        return static_cast<OPJ_SIZE_T>(-1);
    }
    std::memcpy(out->bytes.data() + out->pos, buffer, count);
    out->pos += count;
    return count;
}

OPJ_OFF_T SkipBytes(OPJ_OFF_T count, void* user)
{
    auto* out = static_cast<MemoryOutput*>(user);
    // A backward move may reach the start of the buffer but not pass it, since pos is unsigned and
    // would wrap.
    if (count < 0 && static_cast<std::size_t>(-count) > out->pos)
        return -1;
    out->pos = static_cast<std::size_t>(static_cast<OPJ_OFF_T>(out->pos) + count);
    return count;
}

OPJ_BOOL SeekBytes(OPJ_OFF_T position, void* user)
{
    if (position < 0)
        return OPJ_FALSE;
    static_cast<MemoryOutput*>(user)->pos = static_cast<std::size_t>(position);
    return OPJ_TRUE;
}

// Drops the library's messages; WriteJpeg2000 learns of failure from the results of the calls
// instead.
void Quiet(const char*, void*) {}

// This deleter and the two below let each early return in WriteJpeg2000 release whatever OpenJPEG
// objects exist by then.
struct ImageFree {
    void operator()(opj_image_t* image) const noexcept { opj_image_destroy(image); }
};
struct CodecFree {
    void operator()(opj_codec_t* codec) const noexcept { opj_destroy_codec(codec); }
};
struct StreamFree {
    void operator()(opj_stream_t* stream) const noexcept { opj_stream_destroy(stream); }
};

}  // namespace

bool WriteJpeg2000(const cv::Mat& image, bool container, Bytes& out)
{
    const int channels = image.channels();
    if (image.depth() != CV_8U || (channels != 1 && channels != 3 && channels != 4))
        return false;
    const unsigned width = static_cast<unsigned>(image.cols);
    const unsigned height = static_cast<unsigned>(image.rows);
    if (width == 0 || height == 0)
        return false;

    const unsigned components = static_cast<unsigned>(channels);
    opj_image_cmptparm_t parts[4];
    std::memset(parts, 0, sizeof parts);
    for (unsigned c = 0; c < components; ++c) {
        // Steps of 1 mean that every component has a sample for each pixel, with no subsampling.
        parts[c].dx = 1;
        parts[c].dy = 1;
        parts[c].w = width;
        parts[c].h = height;
        parts[c].prec = 8;
        parts[c].sgnd = 0;
    }
    std::unique_ptr<opj_image_t, ImageFree> picture(
        opj_image_create(components, parts, components == 1 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
    if (!picture)
        return false;
    // The picture's area on the reference grid has to be set by hand; x1 and y1 lie one past the
    // last pixel.
    picture->x0 = 0;
    picture->y0 = 0;
    picture->x1 = width;
    picture->y1 = height;
    if (components == 4)
        picture->comps[3].alpha = 1;
    // Component c takes channel kChannel[c] of the B, G, R(, A) pixel.
    static const unsigned kGrey[1] = {0};
    // The Mat holds B, G, R, A, so component 0 (red) reads channel 2 and component 2 (blue) reads
    // channel 0.
    static const unsigned kColour[4] = {2, 1, 0, 3};
    const unsigned* channel = components == 1 ? kGrey : kColour;
    for (unsigned y = 0; y < height; ++y) {
        const unsigned char* p = image.ptr<unsigned char>(static_cast<int>(y));
        // Component data is packed without row padding, so its index is y * width + x, while
        // image.ptr follows the Mat's own step.
        const std::size_t row = static_cast<std::size_t>(y) * width;
        for (unsigned x = 0; x < width; ++x)
            for (unsigned c = 0; c < components; ++c)
                picture->comps[c].data[row + x] = p[components * x + channel[c]];
    }

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;  // one lossless layer
    // Rate 0 sets no size target, so nothing is cut from the layer. The wavelet stays reversible
    // because the default parameters leave irreversible at 0.
    parameters.tcp_rates[0] = 0;
    parameters.cp_disto_alloc = 1;
    // The transform mixes the first three components only; grey has nothing to mix and alpha is
    // left out of it.
    parameters.tcp_mct = components >= 3 ? 1 : 0;
    // Every resolution level needs at least one pixel on each side.
    int levels = 1;
    // With a shorter side of 5, the shifts give 2, 1, 0 and levels ends at 3; with a side of 1 it
    // stays 1. The library's default remains the upper bound.
    while (levels < parameters.numresolution && (std::min(width, height) >> levels) != 0)
        ++levels;
    parameters.numresolution = levels;

    std::unique_ptr<opj_codec_t, CodecFree> codec(opj_create_compress(container ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec)
        return false;
    opj_set_info_handler(codec.get(), Quiet, nullptr);
    opj_set_warning_handler(codec.get(), Quiet, nullptr);
    opj_set_error_handler(codec.get(), Quiet, nullptr);
    if (!opj_setup_encoder(codec.get(), &parameters, picture.get()))
        return false;

    // Declared before the stream, which keeps its address, so that it is destroyed after it. The
    // stream gets no free function because this is a local.
    MemoryOutput output;
    std::unique_ptr<opj_stream_t, StreamFree> stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
    if (!stream)
        return false;
    opj_stream_set_user_data(stream.get(), &output, nullptr);
    opj_stream_set_write_function(stream.get(), WriteBytes);
    opj_stream_set_skip_function(stream.get(), SkipBytes);
    opj_stream_set_seek_function(stream.get(), SeekBytes);

    if (!opj_start_compress(codec.get(), picture.get(), stream.get()))
        return false;
    if (!opj_encode(codec.get(), stream.get()))
        return false;
    // Must succeed before the buffer is used: it finishes the file and flushes what the stream
    // still holds.
    if (!opj_end_compress(codec.get(), stream.get()))
        return false;
    if (output.bytes.empty())
        return false;
    // The first change to out, so every failure above leaves the caller's bytes as they were.
    out.swap(output.bytes);
    return true;
}

}  // namespace picbase::codec
