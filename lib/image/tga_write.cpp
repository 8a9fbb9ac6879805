#include "lib/image/tga.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace image::tga {
namespace {

constexpr size_t kMaxIdBytes = 255;
constexpr size_t kPcxIdLength = 10;
constexpr size_t kMaxRun = 128;
constexpr size_t kExtensionBytes = 495;
constexpr size_t kAuthorBytes = 40;        // plus its terminating zero
constexpr size_t kCommentLineBytes = 80;   // each of the four lines, plus its zero
constexpr uint16_t kSoftwareVersion = 120; // 1.20, in hundredths
constexpr std::string_view kSoftware = "Skarvel";
constexpr std::string_view kSignature{"TRUEVISION-XFILE.\0", 18};

class ByteWriter {
public:
    void u8(uint8_t value) { bytes_.push_back(value); }
    void u16(uint16_t value)
    {
        u8(static_cast<uint8_t>(value & 0xff));
        u8(static_cast<uint8_t>(value >> 8));
    }
    void u32(uint32_t value)
    {
        u16(static_cast<uint16_t>(value & 0xffff));
        u16(static_cast<uint16_t>(value >> 16));
    }
    void text(std::string_view value) { bytes_.insert(bytes_.end(), value.begin(), value.end()); }
    // `value` cut to `width` bytes, the rest of the field zero.
    void field(std::string_view value, size_t width)
    {
        const std::string_view kept = value.substr(0, std::min(value.size(), width));
        text(kept);
        zeros(width - kept.size());
    }
    void zeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }
    // The bytes so far, for pixel data written straight after them.
    std::vector<uint8_t>& bytes() { return bytes_; }
    size_t size() const { return bytes_.size(); }
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

// How the picture is laid out in the file: grey stays grey, grey+alpha goes
// out as RGBA because ImageMagick misreads 16-bit grey+alpha TGAs.
struct Layout {
    uint32_t file_bytes = 0; // per pixel
    bool grey = false;
    bool alpha = false;
};

Layout layout_for(const Picture& picture)
{
    switch (picture.channels) {
    case 1: return {1, true, false};
    case 3: return {3, false, false};
    default: return {4, false, true};
    }
}

// One scan line in file order: BGR(A) or grey.
void pack_row(const Picture& picture, const Layout& layout, uint32_t y, std::vector<uint8_t>& out)
{
    const uint8_t* row = picture.samples.data() + size_t{y} * picture.row_bytes();
    out.resize(size_t{picture.width} * layout.file_bytes);
    uint8_t* to = out.data();
    for (uint32_t x = 0; x < picture.width; ++x, to += layout.file_bytes) {
        const uint8_t* from = row + size_t{x} * picture.channels;
        // Grey+alpha goes out as its grey in all three colours.
        const bool grey = picture.channels < 3;
        if (layout.grey) {
            to[0] = from[0];
            continue;
        }
        to[0] = from[grey ? 0 : 2];
        to[1] = from[grey ? 0 : 1];
        to[2] = from[0];
        if (layout.alpha)
            to[3] = from[picture.channels - 1];
    }
}

// Packets stay within their scan line, as Pillow writes them: readers that
// decode line by line then never see a packet span two lines.
void encode_row(const std::vector<uint8_t>& row, size_t pixel_bytes, std::vector<uint8_t>& out)
{
    const size_t pixels = row.size() / pixel_bytes;
    const auto same = [&](size_t a, size_t b) {
        return std::equal(row.begin() + static_cast<ptrdiff_t>(a * pixel_bytes),
                          row.begin() + static_cast<ptrdiff_t>((a + 1) * pixel_bytes),
                          row.begin() + static_cast<ptrdiff_t>(b * pixel_bytes));
    };
    const auto starts_run = [&](size_t i) { return i + 1 < pixels && same(i, i + 1); };
    const auto append_pixels = [&](size_t first, size_t count) {
        out.insert(out.end(), row.begin() + static_cast<ptrdiff_t>(first * pixel_bytes),
                   row.begin() + static_cast<ptrdiff_t>((first + count) * pixel_bytes));
    };
    size_t i = 0;
    while (i < pixels) {
        size_t count = 1;
        if (starts_run(i)) {
            while (i + count < pixels && count < kMaxRun && same(i, i + count))
                ++count;
            out.push_back(static_cast<uint8_t>(0x80u | (count - 1)));
            append_pixels(i, 1);
        } else {
            while (i + count < pixels && count < kMaxRun && !starts_run(i + count))
                ++count;
            out.push_back(static_cast<uint8_t>(count - 1));
            append_pixels(i, count);
        }
        i += count;
    }
}

// The pixels go straight after the bytes before them, in room reserved for
// them uncompressed with a packet header for every 128 pixels of a row (only
// a grey picture of runs of two can need more), so that the file is not
// copied as it grows; pages never written cost no memory.
void write_pixel_data(const Picture& picture, const Layout& layout, bool rle, std::vector<uint8_t>& data)
{
    const size_t row_bytes = size_t{picture.width} * layout.file_bytes;
    const size_t headers = rle ? (picture.width + kMaxRun - 1) / kMaxRun : 0;
    data.reserve(data.size() + (row_bytes + headers) * picture.height + kExtensionBytes + 64);
    std::vector<uint8_t> row;
    for (uint32_t y = 0; y < picture.height; ++y) {
        pack_row(picture, layout, y, row);
        if (rle)
            encode_row(row, layout.file_bytes, data);
        else
            data.insert(data.end(), row.begin(), row.end());
    }
}

struct DateTime {
    uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Days since 1970-01-01 to a proleptic Gregorian date, counted in 400-year
// eras so that no time library or time zone is involved.
DateTime utc_date_time(int64_t stamp)
{
    if (stamp == 0)
        return {};
    constexpr int64_t kDay = 86400;
    int64_t days = stamp / kDay;
    int64_t seconds = stamp % kDay;
    if (seconds < 0) {
        seconds += kDay;
        --days;
    }
    days += 719468; // from 1970-01-01 to 0000-03-01
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t day_of_era = days - era * 146097;
    const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t month_from_march = (5 * day_of_year + 2) / 153;
    const int64_t day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
    const int64_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
    const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 0 || year > 65535)
        return {};
    return {static_cast<uint16_t>(year),
            static_cast<uint16_t>(month),
            static_cast<uint16_t>(day),
            static_cast<uint16_t>(seconds / 3600),
            static_cast<uint16_t>(seconds / 60 % 60),
            static_cast<uint16_t>(seconds % 60)};
}

void write_header(ByteWriter& out, const Picture& picture, const Layout& layout, const WriteOptions& options,
                  size_t id_bytes)
{
    const uint8_t type = layout.grey ? 3 : 2;
    out.u8(static_cast<uint8_t>(id_bytes));
    out.u8(0); // no colour map
    out.u8(static_cast<uint8_t>(options.rle ? type + 8 : type));
    out.zeros(5); // no colour map: first entry, length, entry size
    out.u16(0);   // x origin
    out.u16(0);   // y origin
    out.u16(static_cast<uint16_t>(picture.width));
    out.u16(static_cast<uint16_t>(picture.height));
    out.u8(static_cast<uint8_t>(layout.file_bytes * 8));
    out.u8(static_cast<uint8_t>(0x20u | (layout.alpha ? 8u : 0u))); // top-left origin
}

void write_extension(ByteWriter& out, const Layout& layout, const WriteOptions& options)
{
    out.u16(static_cast<uint16_t>(kExtensionBytes));
    out.field(options.author, kAuthorBytes);
    out.u8(0);
    const std::string_view comment = options.comment;
    out.field(comment.substr(0, comment.find('\n')), kCommentLineBytes);
    out.zeros(1 + 3 * (kCommentLineBytes + 1));
    const DateTime date = utc_date_time(options.stamp);
    for (const uint16_t part : {date.month, date.day, date.year, date.hour, date.minute, date.second})
        out.u16(part);
    out.zeros(41);    // job name
    out.zeros(3 * 2); // job time
    out.field(kSoftware, 40);
    out.u8(0);
    out.u16(kSoftwareVersion);
    out.u8(' ');              // no version letter
    out.u32(0);               // key colour
    out.zeros(2 * 2 + 2 * 2); // pixel aspect ratio and gamma: not given
    out.u32(0);               // colour correction table
    out.u32(0);               // postage stamp
    out.u32(0);               // scan line table
    out.u8(layout.alpha ? 3 : 0);
}

} // namespace

WriteResult write(const Picture& input, const WriteOptions& options)
{
    if (input.empty())
        return write_failure("the picture has no pixels");
    if (input.width > 0xffff || input.height > 0xffff)
        return write_failure("the picture is too large for TGA");
    if (!samples_match_size(input))
        return write_failure("the picture's samples do not match its size");
    // An 8-bit picture is written where it lies, not copied first.
    const bool eight_bit = input.type == SampleType::U8;
    const Picture converted = eight_bit ? Picture{} : to_8bit(input);
    const Picture& picture = eight_bit ? input : converted;
    const Layout layout = layout_for(picture);
    const std::string_view id = std::string_view(options.id).substr(0, kMaxIdBytes);
    // A file opening with the bytes 10, 0 is taken for PCX by Pillow, which
    // then gives up on it; a zero after a 10-byte ID keeps it a TGA.
    const size_t id_bytes = id.size() == kPcxIdLength ? id.size() + 1 : id.size();

    ByteWriter out;
    write_header(out, picture, layout, options, id_bytes);
    out.text(id);
    out.zeros(id_bytes - id.size());
    write_pixel_data(picture, layout, options.rle, out.bytes());
    const size_t extension = out.size();
    write_extension(out, layout, options);
    out.u32(static_cast<uint32_t>(extension));
    out.u32(0); // no developer directory
    out.text(kSignature);

    WriteResult result;
    result.bytes = out.take();
    return result;
}

} // namespace image::tga
