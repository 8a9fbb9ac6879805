#pragma once
// Device contexts, fonts and pictures of the scripted desktop. Every drawing
// call is kept as an operation on the window it was drawn into, so a test
// reads back what a real screen would have shown.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/scripted/window_tree.h"

namespace platform::scripted {

struct FontRecord {
    std::string face;
    int height = 0;
    bool deleted = false;
};

struct DrawOp {
    enum class Kind { FillBlack, Text, Picture };
    Kind kind = Kind::FillBlack;
    Rect rect; // fill or picture destination (x, y, x + cx, y + cy)
    int x = 0; // text position
    int y = 0;
    std::string text;
    uint32_t text_rgb = 0; // text colours in effect
    uint32_t background_rgb = 0xFFFFFF;
    std::string font_face; // font in effect ("" for the default font)
    int font_height = 0;
    int32_t src_x = 0; // picture source, HIMETRIC
    int32_t src_y = 0;
    int32_t src_cx = 0;
    int32_t src_cy = 0;
    int picture_width = 0; // the drawn picture's own size, pixels
    int picture_height = 0;
    bool from_paint = false; // drawn between begin_paint and end_paint
};

struct DcRecord {
    WindowRecord* window = nullptr;
    bool from_paint = false;
    bool released = false;
    FontRecord* font = nullptr;
    uint32_t text_rgb = 0;
    uint32_t background_rgb = 0xFFFFFF;
};

// What all contexts drew, per window, plus the bookkeeping of the pairs.
class DrawingRecorder {
public:
    DcRecord* open_dc(WindowRecord* window, bool from_paint);
    bool close_dc(DcRecord* dc);
    DcRecord* find(const DeviceContext* handle) const; // live contexts only
    FontRecord* make_font(const std::string& face, int height);
    FontRecord* find_font(const Font* handle) const; // fonts not yet deleted

    void record(DcRecord* dc, DrawOp op);
    std::vector<DrawOp> drawn(const WindowRecord* window) const;
    void clear() { ops_.clear(); }

    int live_dc_count() const;
    int live_font_count() const;

    static DeviceContext* handle(DcRecord* dc) { return reinterpret_cast<DeviceContext*>(dc); }
    static Font* handle(FontRecord* font) { return reinterpret_cast<Font*>(font); }

private:
    std::vector<std::unique_ptr<DcRecord>> dcs_;
    std::vector<std::unique_ptr<FontRecord>> fonts_;
    std::vector<std::pair<const WindowRecord*, DrawOp>> ops_;
};

// A picture decoded from BMP or JPEG bytes: only its size is known; drawing
// records the call.
class RecordedPicture : public Picture {
public:
    RecordedPicture(int width_px, int height_px, DrawingRecorder& recorder, const bool& fail_render)
        : width_px_(width_px), height_px_(height_px), recorder_(recorder), fail_render_(fail_render)
    {
    }
    int32_t width_himetric() const override;
    int32_t height_himetric() const override;
    int32_t render(DeviceContext* dc, int x, int y, int cx, int cy, int32_t xSrc, int32_t ySrc, int32_t cxSrc,
                   int32_t cySrc) override;

private:
    int width_px_;
    int height_px_;
    DrawingRecorder& recorder_;
    const bool& fail_render_;
};

// Pixel size to HIMETRIC at 96 pixels per inch, as the desktop reports it.
int32_t pixels_to_himetric(int pixels);

// Width and height of BMP (core or info header) or JPEG (first SOF marker)
// bytes; false for anything else or for cut headers.
bool picture_size(const uint8_t* data, size_t size, int& width, int& height);

} // namespace platform::scripted
