/*
 * Records drawing for the scripted desktop instead of painting it. Device contexts and fonts are
 * records that are marked released or deleted rather than freed, so a stale handle is refused by
 * the look-ups and the live counts show what was never released. Each draw operation is stored
 * with its target window and a snapshot of the context's colours and font. picture_size reads
 * pixel dimensions from BMP or JPEG headers without decoding.
 */
#include "platform/scripted/recorded_dc.h"

#include <cstdlib>

namespace platform::scripted {

// Each call makes a new record, even for a window that already has an open context; from_paint is
// copied into every operation drawn through it.
DcRecord* DrawingRecorder::open_dc(WindowRecord* window, bool from_paint)
{
    auto dc = std::make_unique<DcRecord>();
    dc->window = window;
    dc->from_paint = from_paint;
    dcs_.push_back(std::move(dc));
    return dcs_.back().get();
}

bool DrawingRecorder::close_dc(DcRecord* dc)
{
    // Closing null or an already released context fails, so a double release shows up to the
    // caller.
    if (dc == nullptr || dc->released)
        return false;
    dc->released = true;
    return true;
}

// Linear search over every record ever opened; a released context yields null.
DcRecord* DrawingRecorder::find(const DeviceContext* handle) const
{
    for (const auto& dc : dcs_) {
        if (reinterpret_cast<const DeviceContext*>(dc.get()) == handle && !dc->released)
            return dc.get();
    }
    return nullptr;
}

FontRecord* DrawingRecorder::make_font(const std::string& face, int height)
{
    auto font = std::make_unique<FontRecord>();
    font->face = face;
    font->height = height;
    fonts_.push_back(std::move(font));
    return fonts_.back().get();
}

FontRecord* DrawingRecorder::find_font(const Font* handle) const
{
    for (const auto& f : fonts_) {
        if (reinterpret_cast<const Font*>(f.get()) == handle && !f->deleted)
            return f.get();
    }
    return nullptr;
}

void DrawingRecorder::record(DcRecord* dc, DrawOp op)
{
    // Copies colours and font now, so later changes on the context leave recorded operations as
    // they were; a deleted font leaves face and height at their defaults.
    op.from_paint = dc->from_paint;
    op.text_rgb = dc->text_rgb;
    op.background_rgb = dc->background_rgb;
    if (dc->font != nullptr && !dc->font->deleted) {
        op.font_face = dc->font->face;
        op.font_height = dc->font->height;
    }
    ops_.emplace_back(dc->window, std::move(op));
}

std::vector<DrawOp> DrawingRecorder::drawn(const WindowRecord* window) const
{
    std::vector<DrawOp> out;
    for (const auto& [w, op] : ops_) {
        if (w == window)
            out.push_back(op);
    }
    return out;
}

int DrawingRecorder::live_dc_count() const
{
    int n = 0;
    for (const auto& dc : dcs_)
        n += dc->released ? 0 : 1;
    return n;
}

int DrawingRecorder::live_font_count() const
{
    int n = 0;
    for (const auto& f : fonts_)
        n += f->deleted ? 0 : 1;
    return n;
}

// Rounds to nearest at 96 pixels and 2540 HIMETRIC per inch, widened to 64 bits against overflow:
// 100 px gives (254000 + 48) / 96 = 2646, where the exact value is 2645.83.
int32_t pixels_to_himetric(int pixels)
{
    return static_cast<int32_t>((static_cast<int64_t>(pixels) * 2540 + 48) / 96);
}

int32_t RecordedPicture::width_himetric() const
{
    return pixels_to_himetric(width_px_);
}

int32_t RecordedPicture::height_himetric() const
{
    return pixels_to_himetric(height_px_);
}

int32_t RecordedPicture::render(DeviceContext* dc, int x, int y, int cx, int cy, int32_t xSrc, int32_t ySrc,
                                int32_t cxSrc, int32_t cySrc)
{
    DcRecord* record = recorder_.find(dc);
    // An unknown or released context, or a scripted failure, returns E_FAIL without recording
    // anything.
    if (record == nullptr || fail_render_)
        return E_FAIL;
    DrawOp op;
    op.kind = DrawOp::Kind::Picture;
    // Stores the destination as edges; the HIMETRIC source is kept exactly as given, sign
    // included.
    op.rect = Rect{x, y, x + cx, y + cy};
    op.src_x = xSrc;
    op.src_y = ySrc;
    op.src_cx = cxSrc;
    op.src_cy = cySrc;
    op.picture_width = width_px_;
    op.picture_height = height_px_;
    recorder_.record(record, std::move(op));
    return S_OK;
}

namespace {

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint16_t be16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

bool bmp_size(const uint8_t* data, size_t size, int& width, int& height)
{
    // Needs the 14-byte file header plus at least a 12-byte core header.
    if (size < 14 + 12 || data[0] != 'B' || data[1] != 'M')
        return false;
    const uint32_t header_size = le32(data + 14);
    // A 12-byte core header holds unsigned 16-bit sizes; a header of 40 bytes or more holds signed
    // 32-bit ones.
    if (header_size == 12) {
        width = le16(data + 18);
        height = le16(data + 20);
    } else if (header_size >= 40 && size >= 14 + 40) {
        const auto w = static_cast<int32_t>(le32(data + 18));
        const auto h = static_cast<int32_t>(le32(data + 22));
        // A negative height marks a top-down bitmap, so its absolute value is used; INT32_MIN is
        // refused because std::abs of it overflows.
        if (w <= 0 || h == 0 || h == INT32_MIN)
            return false;
        width = w;
        height = std::abs(h);
    } else {
        return false;
    }
    return width > 0 && height > 0;
}

bool is_sof_marker(uint8_t marker)
{
    // Start-of-frame markers are C0 to CF except C4 (Huffman tables), C8 (reserved) and CC
    // (arithmetic conditioning).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool jpeg_size(const uint8_t* data, size_t size, int& width, int& height)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    size_t pos = 2;
    // Each segment is FF, a marker byte and a big-endian length that counts itself but not the
    // marker.
    while (pos + 4 <= size) {
        if (data[pos] != 0xFF)
            return false;
        const uint8_t marker = data[pos + 1];
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        const size_t length = be16(data + pos + 2);
        if (is_sof_marker(marker)) {
            // Height sits at pos + 5 and width at pos + 7, so nine bytes from pos must exist.
            if (pos + 9 > size || length < 7)
                return false;
            height = be16(data + pos + 5);
            width = be16(data + pos + 7);
            return width > 0 && height > 0;
        }
        // A length below 2 cannot cover its own length bytes.
        if (length < 2)
            return false;
        pos += 2 + length;
    }
    return false;
}

} // namespace

bool picture_size(const uint8_t* data, size_t size, int& width, int& height)
{
    if (data == nullptr)
        return false;
    // Each parser checks its own signature, so at most one of them can match.
    return bmp_size(data, size, width, height) || jpeg_size(data, size, width, height);
}

} // namespace platform::scripted
