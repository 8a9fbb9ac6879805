// The picture decoder that stands in for the platform's: BMP and JPEG bytes
// only, sized in HIMETRIC at 96 pixels per inch, drawn scaled with good
// filtering.

#include <gdk/gdk.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdlib>

#include "platform/gtk/dialog_logic.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/gtk_state.h"

namespace gtk_backend {

namespace {

class PixbufPicture final : public platform::Picture {
public:
    explicit PixbufPicture(GdkPixbuf* pixbuf) : pixbuf_(pixbuf) {}
    ~PixbufPicture() override { g_object_unref(pixbuf_); }

    PixbufPicture(const PixbufPicture&) = delete;
    PixbufPicture& operator=(const PixbufPicture&) = delete;

    int32_t width_himetric() const override { return pixels_to_himetric(gdk_pixbuf_get_width(pixbuf_)); }
    int32_t height_himetric() const override { return pixels_to_himetric(gdk_pixbuf_get_height(pixbuf_)); }

    int32_t render(platform::DeviceContext* dc, int x, int y, int cx, int cy, int32_t xSrc, int32_t ySrc, int32_t cxSrc,
                   int32_t cySrc) override
    {
        cairo_surface_t* surface = GtkPlatform::dc_surface(dc);
        if (surface == nullptr || cx == 0 || cy == 0 || cxSrc == 0 || cySrc == 0) {
            return platform::E_FAIL;
        }
        // The source is in HIMETRIC with its origin at the bottom-left; a
        // negative height runs downwards and draws the picture upright.
        const int picture_height = gdk_pixbuf_get_height(pixbuf_);
        const double left = himetric_to_pixels(std::min(xSrc, xSrc + cxSrc));
        const double top = picture_height - himetric_to_pixels(std::max(ySrc, ySrc + cySrc));
        const double source_width = himetric_to_pixels(std::abs(cxSrc));
        const double source_height = himetric_to_pixels(std::abs(cySrc));
        if (source_width <= 0 || source_height <= 0) {
            return platform::E_FAIL;
        }
        const bool mirror_x = (cxSrc < 0) != (cx < 0);
        const bool mirror_y = (cySrc > 0) != (cy < 0);
        const int width = std::abs(cx);
        const int height = std::abs(cy);
        const int dest_x = cx < 0 ? x + cx : x;
        const int dest_y = cy < 0 ? y + cy : y;

        cairo_t* cr = cairo_create(surface);
        cairo_rectangle(cr, dest_x, dest_y, width, height);
        cairo_clip(cr);
        cairo_translate(cr, mirror_x ? dest_x + width : dest_x, mirror_y ? dest_y + height : dest_y);
        cairo_scale(cr, (mirror_x ? -1.0 : 1.0) * width / source_width,
                    (mirror_y ? -1.0 : 1.0) * height / source_height);
        gdk_cairo_set_source_pixbuf(cr, pixbuf_, -left, -top);
        cairo_pattern_t* pattern = cairo_get_source(cr);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        return ok ? platform::S_OK : platform::E_FAIL;
    }

private:
    GdkPixbuf* pixbuf_;
};

const char* picture_kind(const uint8_t* data, size_t size)
{
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
        return "bmp";
    }
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        return "jpeg";
    }
    return nullptr;
}

// A header that claims more pixels than a preview could ever want is
// refused before the decoder allocates for it.
constexpr int64_t kMostPixels = int64_t{1} << 28;

void refuse_huge(GdkPixbufLoader* loader, gint width, gint height, gpointer userdata)
{
    if (static_cast<int64_t>(width) * height > kMostPixels) {
        *static_cast<bool*>(userdata) = true;
        // Decoders that scale while decoding then allocate little.
        gdk_pixbuf_loader_set_size(loader, 1, 1);
    }
}

int32_t little_endian32(const uint8_t* p)
{
    return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// The BMP decoder allocates the whole picture from the header's sides.
bool bmp_claims_too_much(const uint8_t* data, size_t size)
{
    if (size < 26 || little_endian32(data + 14) < 40) {
        return false; // an old or cut header: the decoder judges it
    }
    const int64_t width = std::abs(static_cast<int64_t>(little_endian32(data + 18)));
    const int64_t height = std::abs(static_cast<int64_t>(little_endian32(data + 22)));
    return width * height > kMostPixels;
}

} // namespace

int32_t GtkPlatform::load_picture(const uint8_t* data, size_t size, std::unique_ptr<platform::Picture>& out)
{
    out.reset();
    const char* kind = data != nullptr ? picture_kind(data, size) : nullptr;
    if (kind == nullptr) {
        return platform::E_NOINTERFACE;
    }
    if (kind[0] == 'b' && bmp_claims_too_much(data, size)) {
        return platform::E_FAIL;
    }
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(kind, nullptr);
    if (loader == nullptr) {
        return platform::E_FAIL;
    }
    bool huge = false;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(refuse_huge), &huge);
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, data, size, &error) == TRUE && !huge;
    g_clear_error(&error);
    ok = gdk_pixbuf_loader_close(loader, &error) == TRUE && ok && !huge;
    g_clear_error(&error);
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf != nullptr) {
        out = std::make_unique<PixbufPicture>(GDK_PIXBUF(g_object_ref(pixbuf)));
    }
    g_object_unref(loader);
    return out ? platform::S_OK : platform::E_FAIL;
}

} // namespace gtk_backend
