#include "corpus_bench.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "bench_api.h"

namespace corpus_bench {
namespace {

// The picture's texels, then its last column and row repeated out to whole blocks.
Picture padded_picture(const std::string& name, const uint8_t* rgba, int width, int height)
{
    Picture p;
    p.name = name;
    p.width = width;
    p.height = height;
    p.padded_width = (width + 3) / 4 * 4;
    p.padded_height = (height + 3) / 4 * 4;
    p.rgba.resize(static_cast<size_t>(p.padded_width) * p.padded_height * 4);
    for (int y = 0; y < p.padded_height; ++y) {
        const uint8_t* row = rgba + static_cast<size_t>(std::min(y, height - 1)) * width * 4;
        for (int x = 0; x < p.padded_width; ++x) {
            std::memcpy(&p.rgba[(static_cast<size_t>(y) * p.padded_width + x) * 4], row + std::min(x, width - 1) * 4,
                        4);
        }
    }
    return p;
}

// The file through the library's reader, as RGBA; the reason where it does not read.
std::string load_png(const std::string& path, Picture* picture)
{
    skarvel::Result<skarvel::Picture> read = skarvel::read_image(std::filesystem::path(path));
    if (!read) {
        return read.error().message;
    }
    const std::vector<uint8_t> rgba = bench_api::rgba_samples(*read);
    *picture = padded_picture(std::filesystem::path(path).filename().string(), rgba.data(),
                              static_cast<int>(read->width), static_cast<int>(read->height));
    return "";
}

std::string corpus_label(const std::filesystem::path& folder)
{
    std::filesystem::path clean = folder.lexically_normal();
    if (clean.filename().empty()) {
        clean = clean.parent_path();
    }
    const std::string parent = clean.parent_path().filename().string();
    return parent.empty() ? clean.filename().string() : parent + "/" + clean.filename().string();
}

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

void put_fourcc(std::vector<uint8_t>& out, const char* code)
{
    out.insert(out.end(), code, code + 4);
}

bool read_bytes(const std::string& path, std::vector<uint8_t>* bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

} // namespace

bool load_corpus(const std::string& folder, Corpus* corpus, std::string* reason)
{
    std::error_code error;
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file() && entry.path().extension() == ".png") {
            paths.push_back(entry.path().string());
        }
    }
    if (error) {
        *reason = folder + ": " + error.message();
        return false;
    }
    if (paths.empty()) {
        *reason = folder + ": no PNG files";
        return false;
    }
    std::sort(paths.begin(), paths.end());
    corpus->label = corpus_label(folder);
    corpus->pictures.clear();
    corpus->has_alpha = false;
    corpus->megapixels = 0;
    for (const std::string& path : paths) {
        Picture p;
        if (const std::string problem = load_png(path, &p); !problem.empty()) {
            *reason = path + ": " + problem;
            return false;
        }
        for (size_t i = 3; i < p.rgba.size() && !corpus->has_alpha; i += 4) {
            corpus->has_alpha = p.rgba[i] != 255;
        }
        corpus->megapixels += static_cast<double>(p.width) * p.height / 1e6;
        corpus->pictures.push_back(std::move(p));
    }
    return true;
}

Errors measure(const Picture& picture, const uint8_t* decoded_rgba)
{
    Errors e;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const size_t i = (static_cast<size_t>(y) * picture.padded_width + x) * 4;
            double colour = 0;
            for (int c = 0; c < 3; ++c) {
                const double d = double(decoded_rgba[i + c]) - double(picture.rgba[i + c]);
                colour += d * d;
            }
            const double da = double(decoded_rgba[i + 3]) - double(picture.rgba[i + 3]);
            const double weight = picture.rgba[i + 3] / 255.0;
            e.colour += colour;
            e.alpha += da * da;
            e.weighted_colour += weight * colour;
            e.weight += weight;
        }
    }
    e.texels = static_cast<double>(picture.width) * picture.height;
    return e;
}

double psnr(double squared_error, double samples)
{
    if (squared_error <= 0 || samples <= 0) {
        return 99.0;
    }
    return std::min(99.0, 10.0 * std::log10(255.0 * 255.0 * samples / squared_error));
}

void QualitySum::add(const Errors& e)
{
    sum.rgb += psnr(e.colour, 3 * e.texels);
    sum.rgba += psnr(e.colour + e.alpha, 4 * e.texels);
    sum.alpha += psnr(e.alpha, e.texels);
    ++pictures;
    if (e.weight > 0) {
        sum.weighted_colour += psnr(e.weighted_colour, 3 * e.weight);
        ++weighted_pictures;
    }
}

Quality QualitySum::mean() const
{
    Quality q;
    if (pictures > 0) {
        q.rgb = sum.rgb / pictures;
        q.rgba = sum.rgba / pictures;
        q.alpha = sum.alpha / pictures;
    }
    if (weighted_pictures > 0) {
        q.weighted_colour = sum.weighted_colour / weighted_pictures;
    }
    return q;
}

bool write_dds(const std::string& path, int width, int height, BlockFormat format, const std::vector<uint8_t>& blocks)
{
    std::vector<uint8_t> out;
    put_fourcc(out, "DDS ");
    put32(out, 124);
    put32(out, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000); // caps, height, width, pixel format, linear size
    put32(out, static_cast<uint32_t>(height));
    put32(out, static_cast<uint32_t>(width));
    put32(out, static_cast<uint32_t>(blocks.size()));
    put32(out, 0); // depth
    put32(out, 1); // levels
    for (int i = 0; i < 11; ++i) {
        put32(out, 0);
    }
    put32(out, 32);
    put32(out, 0x4); // the pixel format is a FourCC
    put_fourcc(out, format == BlockFormat::kBc1 ? "DXT1" : "DX10");
    for (int i = 0; i < 5; ++i) {
        put32(out, 0);
    }
    put32(out, 0x1000); // a texture
    for (int i = 0; i < 4; ++i) {
        put32(out, 0);
    }
    if (format == BlockFormat::kBc7) {
        put32(out, 98); // BC7_UNORM
        put32(out, 3);  // two-dimensional
        put32(out, 0);
        put32(out, 1); // array size
        put32(out, 0);
    }
    out.insert(out.end(), blocks.begin(), blocks.end());
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

std::string dds_path(const std::string& folder, const std::string& encoder, const std::string& picture)
{
    std::string tool = encoder;
    std::replace(tool.begin(), tool.end(), ' ', '_');
    return folder + "/" + tool + "/" + std::filesystem::path(picture).replace_extension(".dds").string();
}

int measure_list(const std::string& list_path)
{
    std::ifstream list(list_path);
    if (!list) {
        std::fprintf(stderr, "cannot read %s\n", list_path.c_str());
        return 2;
    }
    int failures = 0;
    std::string line;
    while (std::getline(list, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            continue;
        }
        const std::string png = line.substr(0, tab), dds = line.substr(tab + 1);
        Picture source;
        std::vector<uint8_t> bytes;
        skarvel::Result<skarvel::Picture> decoded = skarvel::Error{};
        std::string reason;
        if (!load_png(png, &source).empty()) {
            reason = "the source picture does not load";
        } else if (!read_bytes(dds, &bytes)) {
            reason = "the DDS file cannot be read";
        } else if (decoded = skarvel::read_image(std::span<const uint8_t>(bytes)); !decoded) {
            reason = decoded.error().message;
        } else if (decoded->width != static_cast<uint32_t>(source.width) ||
                   decoded->height != static_cast<uint32_t>(source.height)) {
            reason = "the DDS file's size is not the picture's";
        }
        if (!reason.empty()) {
            std::printf("error\t%s\t%s\n", dds.c_str(), reason.c_str());
            ++failures;
            continue;
        }
        // The reader's picture has the file's own size; measure() reads padded rows.
        const std::vector<uint8_t> rgba = bench_api::rgba_samples(*decoded);
        const Picture as_decoded = padded_picture(dds, rgba.data(), source.width, source.height);
        const Errors e = measure(source, as_decoded.rgba.data());
        std::printf("measure\t%s\t%.0f\t%.0f\t%.0f\t%.6f\t%.6f\n", dds.c_str(), e.texels, e.colour, e.alpha,
                    e.weighted_colour, e.weight);
    }
    return failures == 0 ? 0 : 1;
}

} // namespace corpus_bench
