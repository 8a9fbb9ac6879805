// The GTK backend on a real (private) X server: pictures, drawing, text,
// the queue, the file dialogs driven as a user would, the message box and
// the sounds.
#include "platform/gtk/gtk_platform.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "res/resources.h"

namespace {

using gtk_backend::GtkPlatform;

bool g_sound_works = false;

// ------------------------------------------------------------------ helpers

struct Rgb {
    int r, g, b;
};

Rgb pixel_at(cairo_surface_t* surface, int x, int y)
{
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    uint32_t value;
    std::memcpy(&value, data + static_cast<size_t>(y) * stride + x * 4, 4);
    return {static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
            static_cast<int>(value & 0xFF)};
}

bool near(Rgb a, Rgb b, int tolerance = 24)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

void paint_surface(cairo_surface_t* surface, double r, double g, double b)
{
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    cairo_destroy(cr);
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// A bottom-up 24-bit BMP from rows given top first.
std::vector<uint8_t> make_bmp(int width, int height, const std::vector<Rgb>& top_first)
{
    const int row = (width * 3 + 3) & ~3;
    std::vector<uint8_t> out(54 + static_cast<size_t>(row) * height, 0);
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, static_cast<uint32_t>(out.size()));
    put32(out, 10, 54);
    put32(out, 14, 40);
    put32(out, 18, static_cast<uint32_t>(width));
    put32(out, 22, static_cast<uint32_t>(height));
    out[26] = 1;
    out[28] = 24;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb p = top_first[static_cast<size_t>(y) * width + x];
            uint8_t* q = &out[54 + static_cast<size_t>(height - 1 - y) * row + x * 3];
            q[0] = static_cast<uint8_t>(p.b);
            q[1] = static_cast<uint8_t>(p.g);
            q[2] = static_cast<uint8_t>(p.r);
        }
    }
    return out;
}

std::vector<uint8_t> encode(int width, int height, Rgb colour, const char* type)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, (static_cast<guint32>(colour.r) << 24) | (colour.g << 16) | (colour.b << 8) | 0xFF);
    gchar* bytes = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &bytes, &size, type, nullptr, nullptr);
    std::vector<uint8_t> out(bytes, bytes + size);
    g_free(bytes);
    g_object_unref(pixbuf);
    return out;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/gtkbe.XXXXXX";
        path = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder()
    {
        const std::string command = "rm -rf '" + path + "'";
        if (std::system(command.c_str()) != 0) {
            std::perror("rm");
        }
    }
    std::string path;
};

// Steps a user takes in a modal dialog: each waits for its condition, then
// acts. A step that never becomes ready fails the test and closes every
// dialog so that the modal call returns.
class UserScript {
public:
    struct Step {
        std::string what;
        std::function<bool()> ready;
        std::function<void()> act;
    };

    void then(std::string what, std::function<bool()> ready, std::function<void()> act)
    {
        steps_.push_back(Step{std::move(what), std::move(ready), std::move(act)});
    }

    // Waits until the idle work queued so far (the backend's look at a
    // selection GTK made by itself among it) has run, so that a scripted
    // selection is not taken in together with GTK's own on a busy machine.
    void settle(const std::string& what)
    {
        auto done = std::make_shared<bool>(false);
        then(
            what + " (queued)", [] { return true; },
            [done] {
                g_idle_add_full(
                    G_PRIORITY_LOW,
                    [](gpointer flag) -> gboolean {
                        **static_cast<std::shared_ptr<bool>*>(flag) = true;
                        return G_SOURCE_REMOVE;
                    },
                    new std::shared_ptr<bool>(done),
                    [](gpointer flag) { delete static_cast<std::shared_ptr<bool>*>(flag); });
            });
        then(
            what + " settled", [done] { return *done; }, [] {});
    }

    void start() { g_timeout_add(40, &UserScript::tick, this); }
    bool finished() const { return next_ == steps_.size(); }

private:
    static gboolean tick(gpointer self)
    {
        auto* script = static_cast<UserScript*>(self);
        if (script->next_ >= script->steps_.size()) {
            return G_SOURCE_REMOVE;
        }
        Step& step = script->steps_[script->next_];
        if (step.ready()) {
            script->waited_ = 0;
            ++script->next_;
            step.act();
            return script->next_ < script->steps_.size() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        }
        // A safety net against a hang, not a speed requirement.
        if (++script->waited_ > 500) {
            ADD_FAILURE() << "never ready: " << step.what;
            script->next_ = script->steps_.size() + 1;
            close_all_dialogs();
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }

    static void close_all_dialogs()
    {
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item != nullptr; item = item->next) {
            if (GTK_IS_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
                gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_CANCEL);
            }
        }
        g_list_free(windows);
    }

    std::vector<Step> steps_;
    size_t next_ = 0;
    int waited_ = 0;
};

template <typename T>
T* find_toplevel()
{
    T* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        GtkWidget* widget = GTK_WIDGET(item->data);
        if (gtk_widget_get_mapped(widget) && G_TYPE_CHECK_INSTANCE_TYPE(widget, T::type())) {
            found = reinterpret_cast<T*>(widget);
        }
    }
    g_list_free(windows);
    return found;
}

struct ChooserDialog {
    static GType type() { return GTK_TYPE_FILE_CHOOSER_DIALOG; }
};
struct MessageDialog {
    static GType type() { return GTK_TYPE_MESSAGE_DIALOG; }
};

GtkWidget* find_button(GtkWidget* root, const char* label)
{
    if (GTK_IS_BUTTON(root) && gtk_button_get_label(GTK_BUTTON(root)) != nullptr &&
        std::strcmp(gtk_button_get_label(GTK_BUTTON(root)), label) == 0) {
        return root;
    }
    if (!GTK_IS_CONTAINER(root)) {
        return nullptr;
    }
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(root));
    for (GList* item = children; item != nullptr && found == nullptr; item = item->next) {
        found = find_button(GTK_WIDGET(item->data), label);
    }
    g_list_free(children);
    return found;
}

void find_drawing_areas(GtkWidget* root, std::vector<GtkWidget*>& out)
{
    if (GTK_IS_DRAWING_AREA(root)) {
        out.push_back(root);
    }
    if (GTK_IS_CONTAINER(root)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(root));
        for (GList* item = children; item != nullptr; item = item->next) {
            find_drawing_areas(GTK_WIDGET(item->data), out);
        }
        g_list_free(children);
    }
}

GtkTreeView* find_file_list(GtkWidget* root)
{
    if (GTK_IS_TREE_VIEW(root)) {
        return GTK_TREE_VIEW(root);
    }
    GtkTreeView* found = nullptr;
    if (GTK_IS_CONTAINER(root)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(root));
        for (GList* item = children; item != nullptr && found == nullptr; item = item->next) {
            found = find_file_list(GTK_WIDGET(item->data));
        }
        g_list_free(children);
    }
    return found;
}

// Adds rows of the file list to the selection, as a ctrl-click does.
int select_rows(GtkFileChooser* chooser, const std::set<std::string>& names)
{
    GtkTreeView* list = find_file_list(GTK_WIDGET(chooser));
    if (list == nullptr) {
        return 0;
    }
    GtkTreeModel* model = gtk_tree_view_get_model(list);
    GtkTreeSelection* selection = gtk_tree_view_get_selection(list);
    int selected = 0;
    int file_column = -1;
    for (int c = 0; model != nullptr && c < gtk_tree_model_get_n_columns(model); ++c) {
        if (file_column < 0 && gtk_tree_model_get_column_type(model, c) == G_TYPE_FILE) {
            file_column = c;
        }
    }
    GtkTreeIter iter;
    for (gboolean more = model != nullptr && gtk_tree_model_get_iter_first(model, &iter); more;
         more = gtk_tree_model_iter_next(model, &iter)) {
        if (file_column < 0) {
            break;
        }
        GFile* file = nullptr;
        gtk_tree_model_get(model, &iter, file_column, &file, -1);
        if (file != nullptr) {
            gchar* name = g_file_get_basename(file);
            if (names.count(name) > 0) {
                gtk_tree_selection_select_iter(selection, &iter);
                ++selected;
            }
            g_free(name);
            g_object_unref(file);
        }
    }
    return selected;
}

// -------------------------------------------------------- the test's hook

struct HookEvent {
    uint32_t message;
    int code = 0;
    uintptr_t wParam = 0;
    std::string path; // CDM_GETFILEPATH's answer at a selection change
};

struct HookWorld {
    GtkPlatform* backend = nullptr;
    std::vector<HookEvent> events;
    platform::Window* area = nullptr;
    platform::Window* dialog = nullptr;
    bool items_present = false;
    platform::Rect pane{};
    platform::Rect parent{};
    platform::Rect area_rect{};
    int expected_x = 0;
    int expected_y = 0;
};

HookWorld world;

intptr_t recording_hook(platform::Window* hDlg, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    HookEvent event{message, 0, wParam, {}};
    GtkPlatform& be = *world.backend;
    if (message == platform::WM_INITDIALOG) {
        world.area = hDlg;
        world.dialog = be.get_parent(hDlg);
        world.items_present = true;
        for (int id : {1002, 1003, 1004, 1008}) {
            world.items_present = world.items_present && be.get_dlg_item(hDlg, id) != nullptr;
        }
        platform::Window* pane = be.get_dlg_item(hDlg, 1002);
        if (pane != nullptr) {
            be.get_client_rect(pane, world.pane);
            // Draw the title picture into the pane: the screen must show it.
            std::vector<uint8_t> bytes;
            std::unique_ptr<platform::Picture> picture;
            platform::DeviceContext* dc = be.get_dc(pane);
            if (be.find_resource(112, "BMP", bytes) &&
                be.load_picture(bytes.data(), bytes.size(), picture) == platform::S_OK) {
                picture->render(dc, 0, 0, 256, 256, 0, picture->height_himetric(), picture->width_himetric(),
                                -picture->height_himetric());
            }
            be.release_dc(pane, dc);
        }
        be.get_client_rect(world.dialog, world.parent);
        be.get_client_rect(hDlg, world.area_rect);
        world.expected_x = (be.get_system_metrics(platform::SM_CXSCREEN) - world.parent.right) / 2;
        world.expected_y =
            (be.get_system_metrics(platform::SM_CYSCREEN) - (world.parent.bottom + world.area_rect.bottom)) / 2;
        be.move_window(world.dialog, world.expected_x, world.expected_y, world.parent.right, world.parent.bottom,
                       false);
        be.set_dlg_item_text(hDlg, 1004, "Enable &Preview");
    } else if (message == platform::WM_NOTIFY) {
        const auto* header = reinterpret_cast<const platform::NotifyHeader*>(lParam);
        event.code = header->code;
        if (header->code == platform::CDN_SELCHANGE) {
            char path[4096];
            const intptr_t answer = be.send_message(be.get_parent(hDlg), platform::CDM_GETFILEPATH, sizeof path,
                                                    reinterpret_cast<intptr_t>(path));
            event.path = answer < 0 ? "<none>" : path;
        }
    }
    world.events.push_back(event);
    return 0;
}

size_t count_code(int code)
{
    return static_cast<size_t>(std::count_if(world.events.begin(), world.events.end(), [code](const HookEvent& e) {
        return e.message == platform::WM_NOTIFY && e.code == code;
    }));
}

bool selection_reported(const std::string& path)
{
    return std::any_of(world.events.begin(), world.events.end(), [&](const HookEvent& e) {
        return e.message == platform::WM_NOTIFY && e.code == platform::CDN_SELCHANGE && e.path == path;
    });
}

const char kFilterList[] = "Windows or OS/2 Bitmap (*.bmp)\0*.bmp\0DirectDraw Surface (*.dds)\0*.dds\0"
                           "JPEG - JFIF Compliant (*.jpg;*.jif;*.jpeg)\0*.jpg;*.jif;*.jpeg\0"
                           "Portable Network Graphics (*.png)\0*.png\0Photoshop (*.psd)\0*.psd\0"
                           "Truevision Targa (*.tga)\0*.tga\0";

class Backend : public testing::Test {
protected:
    void SetUp() override
    {
        world = HookWorld{};
        world.backend = &backend;
        const res::Resource* picture = res::find_resource(110, "BMP");
        write_file(folder.path + "/a.bmp", std::vector<uint8_t>(picture->data, picture->data + picture->size));
        write_file(folder.path + "/Upper.BMP", make_bmp(4, 2, std::vector<Rgb>(8, Rgb{255, 0, 0})));
        write_file(folder.path + "/b.jpg", encode(40, 30, Rgb{0, 0, 255}, "jpeg"));
        write_file(folder.path + "/c.png", encode(8, 8, Rgb{0, 255, 0}, "png"));
        ::mkdir((folder.path + "/maps.old").c_str(), 0755);
        ::mkdir((folder.path + "/sub").c_str(), 0755);
        write_file(folder.path + "/sub/d.bmp", make_bmp(2, 2, std::vector<Rgb>(4, Rgb{9, 9, 9})));
    }

    platform::OpenFileName open_record(char* buffer, uint32_t capacity)
    {
        platform::OpenFileName record;
        record.lStructSize = 76;
        record.hInstance = &kFilterList;
        record.lpstrFilter = kFilterList;
        record.nFilterIndex = 1;
        record.lpstrFile = buffer;
        record.nMaxFile = capacity;
        record.lpstrFileTitle = title;
        record.nMaxFileTitle = sizeof title;
        record.lpstrInitialDir = folder.path.c_str();
        record.lpstrTitle = "[Skarvel 1.20] Select the file(s) you wish to convert";
        record.Flags = 0x12085A64;
        record.lpfnHook = recording_hook;
        record.lpTemplateName = 103;
        buffer[0] = '\0';
        return record;
    }

    // The Save As record as the program fills it, the buffer holding the
    // program's "UNUSED FIELD".
    platform::OpenFileName save_record(char* buffer, uint32_t capacity)
    {
        platform::OpenFileName record;
        record.lStructSize = 76;
        record.lpstrFilter = kFilterList;
        record.nFilterIndex = 4;
        record.lpstrFile = buffer;
        record.nMaxFile = capacity;
        record.lpstrInitialDir = folder.path.c_str();
        record.Flags = 0x12084A24;
        record.lpfnHook = recording_hook;
        return record;
    }

    ScratchFolder folder;
    GtkPlatform backend{{"/opt/skarvel/skarvel", "80"}, true};
    char title[512] = {};
};

// ----------------------------------------------------------------- pictures

TEST_F(Backend, DecodesBmpAndJpegSizedInHimetricAt96Dpi)
{
    const res::Resource* bmp = res::find_resource(112, "BMP");
    std::unique_ptr<platform::Picture> picture;
    ASSERT_EQ(backend.load_picture(bmp->data, bmp->size, picture), platform::S_OK);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width_himetric(), 6773); // 256 px * 2540 / 96
    EXPECT_EQ(picture->height_himetric(), 6773);

    const std::vector<uint8_t> jpeg = encode(100, 300, Rgb{10, 200, 30}, "jpeg");
    ASSERT_EQ(backend.load_picture(jpeg.data(), jpeg.size(), picture), platform::S_OK);
    EXPECT_EQ(picture->width_himetric(), 2646);  // 100 px
    EXPECT_EQ(picture->height_himetric(), 7938); // 300 px
}

TEST_F(Backend, AnythingButBmpAndJpegIsNoInterface)
{
    const std::vector<std::vector<uint8_t>> others = {
        encode(4, 4, Rgb{1, 2, 3}, "png"), {'G', 'I', 'F', '8', '9', 'a', 0, 0}, {'D', 'D', 'S', ' '}, {}, {'B'}};
    for (const auto& bytes : others) {
        std::unique_ptr<platform::Picture> picture;
        EXPECT_EQ(backend.load_picture(bytes.data(), bytes.size(), picture), platform::E_NOINTERFACE);
        EXPECT_FALSE(picture);
    }
}

TEST_F(Backend, BrokenBmpAndJpegFailWithoutAPicture)
{
    std::vector<uint8_t> huge = make_bmp(2, 2, std::vector<Rgb>(4, Rgb{1, 1, 1}));
    put32(huge, 18, 200000);
    put32(huge, 22, 200000);
    std::vector<uint8_t> cut_header = make_bmp(8, 8, std::vector<Rgb>(64, Rgb{1, 1, 1}));
    cut_header.resize(30);
    std::vector<uint8_t> jpeg_header_only = encode(32, 32, Rgb{5, 5, 5}, "jpeg");
    jpeg_header_only.resize(4);
    const std::vector<std::vector<uint8_t>> broken = {huge, cut_header, jpeg_header_only, {'B', 'M', 0, 0, 0}};
    for (size_t i = 0; i < broken.size(); ++i) {
        std::unique_ptr<platform::Picture> picture;
        const int32_t result = backend.load_picture(broken[i].data(), broken[i].size(), picture);
        EXPECT_LT(result, 0) << i;
        EXPECT_NE(result, platform::E_NOINTERFACE) << i;
        EXPECT_FALSE(picture) << i;
    }
}

TEST_F(Backend, PictureWithItsDataCutShortIsSafe)
{
    // What arrived is shown, or nothing; never more than the header's size.
    std::vector<uint8_t> bmp = make_bmp(64, 64, std::vector<Rgb>(64 * 64, Rgb{1, 1, 1}));
    bmp.resize(70);
    std::vector<uint8_t> jpeg = encode(32, 32, Rgb{5, 5, 5}, "jpeg");
    jpeg.resize(jpeg.size() / 3);
    for (const auto& bytes : {bmp, jpeg}) {
        std::unique_ptr<platform::Picture> picture;
        const int32_t result = backend.load_picture(bytes.data(), bytes.size(), picture);
        EXPECT_EQ(result == platform::S_OK, picture != nullptr);
        if (picture) {
            EXPECT_LE(picture->width_himetric(), 2 * 2540 / 3 + 1);
        }
    }
}

TEST_F(Backend, RendersScaledUprightIntoTheRectangleOnly)
{
    // Top row red, bottom row blue; left column brighter than the right.
    const std::vector<uint8_t> bytes = make_bmp(2, 2, {Rgb{255, 0, 0}, Rgb{128, 0, 0}, Rgb{0, 0, 255}, Rgb{0, 0, 128}});
    std::unique_ptr<platform::Picture> picture;
    ASSERT_EQ(backend.load_picture(bytes.data(), bytes.size(), picture), platform::S_OK);
    platform::DeviceContext* dc = backend.create_memory_dc(100, 100);
    cairo_surface_t* surface = GtkPlatform::dc_surface(dc);
    paint_surface(surface, 0, 1, 0);
    const int32_t w = picture->width_himetric();
    const int32_t h = picture->height_himetric();
    ASSERT_EQ(picture->render(dc, 10, 20, 64, 32, 0, h, w, -h), platform::S_OK);
    EXPECT_TRUE(near(pixel_at(surface, 12, 22), Rgb{255, 0, 0})) << "top-left is red";
    EXPECT_TRUE(near(pixel_at(surface, 71, 22), Rgb{128, 0, 0})) << "top-right is dark red";
    EXPECT_TRUE(near(pixel_at(surface, 12, 50), Rgb{0, 0, 255})) << "bottom-left is blue";
    EXPECT_TRUE(near(pixel_at(surface, 71, 50), Rgb{0, 0, 128}));
    // Outside the rectangle nothing changed.
    for (auto [x, y] : {std::pair{9, 30}, std::pair{74, 30}, std::pair{40, 19}, std::pair{40, 52}}) {
        EXPECT_TRUE(near(pixel_at(surface, x, y), Rgb{0, 255, 0}, 0)) << x << "," << y;
    }
    // A positive source height draws the picture upside down.
    ASSERT_EQ(picture->render(dc, 0, 0, 50, 50, 0, 0, w, h), platform::S_OK);
    EXPECT_TRUE(near(pixel_at(surface, 5, 5), Rgb{0, 0, 255}));
    EXPECT_TRUE(near(pixel_at(surface, 5, 45), Rgb{255, 0, 0}));
    backend.release_dc(nullptr, dc);
}

TEST_F(Backend, RenderWithoutASurfaceFails)
{
    const std::vector<uint8_t> bytes = make_bmp(1, 1, {Rgb{1, 2, 3}});
    std::unique_ptr<platform::Picture> picture;
    ASSERT_EQ(backend.load_picture(bytes.data(), bytes.size(), picture), platform::S_OK);
    EXPECT_LT(picture->render(nullptr, 0, 0, 10, 10, 0, 26, 26, -26), 0);
}

// ------------------------------------------------------------ text drawing

// Columns and rows that differ from the background colour.
struct Ink {
    int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
};

Ink ink_of(cairo_surface_t* surface, Rgb background)
{
    Ink ink;
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!near(pixel_at(surface, x, y), background, 0)) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
        }
    }
    return ink;
}

TEST_F(Backend, PanelFontIsMonospacedWithA19PixelCell)
{
    platform::Font* font = backend.create_font("lucida console", 19);
    ASSERT_NE(font, nullptr);
    EXPECT_NEAR(GtkPlatform::font_cell_height(font), 19, 1);
    int widths[2] = {};
    const char* texts[2] = {"iiiiiiii", "MMMMMMMM"};
    for (int i = 0; i < 2; ++i) {
        platform::DeviceContext* dc = backend.create_memory_dc(300, 40);
        paint_surface(GtkPlatform::dc_surface(dc), 1, 1, 1);
        ASSERT_TRUE(backend.select_font(dc, font));
        backend.set_text_colors(dc, 0xC0C0C0, 0x000000);
        ASSERT_TRUE(backend.text_out(dc, 0, 0, texts[i], 8));
        // The opaque cell shows the advance width, whatever the glyphs.
        const Ink ink = ink_of(GtkPlatform::dc_surface(dc), Rgb{255, 255, 255});
        widths[i] = ink.right - ink.left + 1;
        backend.release_dc(nullptr, dc);
    }
    EXPECT_GT(widths[0], 40);
    EXPECT_EQ(widths[0], widths[1]) << "a proportional face slipped in";
    backend.delete_font(font);
}

TEST_F(Backend, TextIsLightGreyOnAnOpaqueBlackCell)
{
    platform::Font* font = backend.create_font("lucida console", 19);
    platform::DeviceContext* dc = backend.create_memory_dc(320, 60);
    cairo_surface_t* surface = GtkPlatform::dc_surface(dc);
    paint_surface(surface, 1, 1, 1);
    backend.select_font(dc, font);
    backend.set_text_colors(dc, 0xC0C0C0, 0x000000);
    ASSERT_TRUE(backend.text_out(dc, 6, 5, "Size:        256x256", 20));
    const int cell = GtkPlatform::font_cell_height(font);
    const Ink ink = ink_of(surface, Rgb{255, 255, 255});
    EXPECT_EQ(ink.left, 6);
    EXPECT_EQ(ink.top, 5);
    EXPECT_EQ(ink.bottom, 5 + cell - 1);
    int grey = 0;
    int black = 0;
    for (int y = ink.top; y <= ink.bottom; ++y) {
        for (int x = ink.left; x <= ink.right; ++x) {
            const Rgb p = pixel_at(surface, x, y);
            grey += near(p, Rgb{192, 192, 192}, 8);
            black += near(p, Rgb{0, 0, 0}, 0);
            ASSERT_EQ(p.r, p.g) << "grey has no tint";
            ASSERT_EQ(p.g, p.b);
        }
    }
    EXPECT_GT(grey, 50);
    EXPECT_GT(black, grey);
    // Nothing is drawn for a length of 0, and it still succeeds.
    paint_surface(surface, 1, 1, 1);
    EXPECT_TRUE(backend.text_out(dc, 0, 0, "ignored", 0));
    EXPECT_EQ(ink_of(surface, Rgb{255, 255, 255}).right, -1);
    backend.release_dc(nullptr, dc);
    backend.delete_font(font);
}

TEST_F(Backend, FillRectBlackPaintsOnlyTheRectangle)
{
    platform::DeviceContext* dc = backend.create_memory_dc(50, 50);
    cairo_surface_t* surface = GtkPlatform::dc_surface(dc);
    paint_surface(surface, 1, 1, 1);
    ASSERT_TRUE(backend.fill_rect_black(dc, platform::Rect{10, 5, 30, 25}));
    const Ink ink = ink_of(surface, Rgb{255, 255, 255});
    EXPECT_EQ(ink.left, 10);
    EXPECT_EQ(ink.right, 29);
    EXPECT_EQ(ink.top, 5);
    EXPECT_EQ(ink.bottom, 24);
    EXPECT_FALSE(backend.fill_rect_black(nullptr, platform::Rect{0, 0, 1, 1}));
    backend.release_dc(nullptr, dc);
}

// ------------------------------------------------- window, queue, process

std::vector<platform::Message> g_dispatched;

intptr_t recording_proc(platform::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    g_dispatched.push_back(platform::Message{window, message, wParam, lParam});
    return 0;
}

TEST_F(Backend, QueueTakesPostedMessagesInOrderThenReportsEmpty)
{
    g_dispatched.clear();
    ASSERT_TRUE(backend.register_class("Skarvel", recording_proc, 102));
    EXPECT_FALSE(backend.register_class("Skarvel", recording_proc, 102));
    // Icon 102 becomes every window's icon.
    GList* icons = gtk_window_get_default_icon_list();
    ASSERT_EQ(g_list_length(icons), 1u);
    EXPECT_EQ(gdk_pixbuf_get_width(GDK_PIXBUF(icons->data)), 32);
    EXPECT_EQ(gdk_pixbuf_get_height(GDK_PIXBUF(icons->data)), 32);
    g_list_free(icons);
    platform::Window* window = backend.create_window("Skarvel", "Skarvel", 256, 256);
    ASSERT_NE(window, nullptr);
    platform::Message message;
    EXPECT_FALSE(backend.peek_message(message)) << "a new window's queue is empty";
    backend.post_message(window, platform::WM_USER, 7, 9);
    backend.post_quit_message(3);
    ASSERT_TRUE(backend.peek_message(message));
    EXPECT_EQ(message.message, platform::WM_USER);
    backend.dispatch_message(message);
    ASSERT_EQ(g_dispatched.size(), 1u);
    EXPECT_EQ(g_dispatched[0].hwnd, window);
    EXPECT_EQ(g_dispatched[0].wParam, 7u);
    EXPECT_EQ(g_dispatched[0].lParam, 9);
    ASSERT_TRUE(backend.peek_message(message));
    EXPECT_EQ(message.message, platform::WM_QUIT);
    EXPECT_EQ(message.wParam, 3u);
    EXPECT_FALSE(backend.peek_message(message));
    platform::Rect rect;
    ASSERT_TRUE(backend.get_client_rect(window, rect));
    EXPECT_EQ(rect.right, 256);
    EXPECT_EQ(rect.bottom, 256);
    backend.unregister_class("Skarvel");
    EXPECT_EQ(backend.create_window("Skarvel", "Skarvel", 256, 256), nullptr);
    EXPECT_NE(backend.last_error(), 0u);
}

TEST_F(Backend, ProcessFactsAndResources)
{
    EXPECT_EQ(backend.command_line(), "/opt/skarvel/skarvel 80");
    const std::string module = backend.module_file_name();
    EXPECT_EQ(module.substr(module.rfind('/') + 1), "gtk_backend_test");
    EXPECT_TRUE(backend.path_file_exists(module.c_str()));
    EXPECT_FALSE(backend.path_file_exists((folder.path + "/nothing").c_str()));
    EXPECT_EQ(backend.load_string(101).size(), 227u);
    EXPECT_EQ(backend.load_string(103), backend.load_string(101));
    EXPECT_EQ(backend.load_string(999), "");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(backend.find_resource(110, "BMP", bytes));
    EXPECT_EQ(bytes.size(), 196662u);
    EXPECT_FALSE(backend.find_resource(113, "BMP", bytes));
    EXPECT_EQ(backend.get_system_metrics(platform::SM_CXSCREEN), 1280);
    EXPECT_EQ(backend.get_system_metrics(platform::SM_CYSCREEN), 1024);
}

TEST(NoDisplay, WindowsAndDialogsFailAsOnAMachineWithoutADesktop)
{
    GtkPlatform backend({"skarvel"}, false);
    ASSERT_TRUE(backend.register_class("Skarvel", recording_proc, 0));
    EXPECT_EQ(backend.create_window("Skarvel", "Skarvel", 256, 256), nullptr);
    EXPECT_NE(backend.last_error(), 0u);
    char buffer[64] = {};
    platform::OpenFileName record;
    record.lStructSize = 76;
    record.lpstrFile = buffer;
    record.nMaxFile = sizeof buffer;
    EXPECT_FALSE(backend.get_open_file_name(record));
    EXPECT_EQ(backend.comm_dlg_extended_error(), platform::CDERR_DIALOGFAILURE);
    EXPECT_EQ(backend.message_box(nullptr, "text", "title", 0x40), 0);
    platform::Message message;
    EXPECT_FALSE(backend.peek_message(message));
    EXPECT_NE(gtk_backend::no_display_message("skarvel").find("skarvel: cannot open the display"), std::string::npos);
}

// ------------------------------------------------------------ the dialogs

TEST_F(Backend, OpenDialogMapsUserActionsOntoTheHooksNotifications)
{
    char buffer[4096];
    platform::OpenFileName record = open_record(buffer, sizeof buffer);
    const std::string a = folder.path + "/a.bmp";
    const std::string b = folder.path + "/b.jpg";
    const std::string upper = folder.path + "/Upper.BMP";
    GtkFileChooser* chooser = nullptr;
    size_t folder_changes = 0;
    UserScript user;
    user.then(
        "dialog shown", [&] { return find_toplevel<ChooserDialog>() != nullptr; },
        [&] {
            chooser = GTK_FILE_CHOOSER(find_toplevel<ChooserDialog>());
            GtkWidget* dialog = GTK_WIDGET(chooser);
            EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)),
                         "[Skarvel 1.20] Select the file(s) you wish to convert");
            EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
            gboolean recent = TRUE;
            g_object_get(gtk_settings_get_default(), "gtk-recent-files-enabled", &recent, nullptr);
            EXPECT_FALSE(recent) << "selections are not recorded as recent files";
            GtkWidget* extra = gtk_file_chooser_get_extra_widget(chooser);
            ASSERT_NE(extra, nullptr);
            GtkWidget* toggle = find_button(extra, "Enable _Preview");
            ASSERT_NE(toggle, nullptr) << "the hook's caption reached the button";
            EXPECT_TRUE(gtk_button_get_use_underline(GTK_BUTTON(toggle)));
            GtkWidget* browse = find_button(extra, "_Browse PK3");
            ASSERT_NE(browse, nullptr);
            EXPECT_FALSE(gtk_widget_is_sensitive(browse));
            // The pane shows what the hook drew into its device context.
            std::vector<GtkWidget*> areas;
            find_drawing_areas(extra, areas);
            ASSERT_EQ(areas.size(), 2u);
            cairo_surface_t* shot = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 256, 256);
            cairo_t* cr = cairo_create(shot);
            gtk_widget_draw(areas[0], cr);
            cairo_destroy(cr);
            const res::Resource* title_picture = res::find_resource(112, "BMP");
            for (int y : {3, 100, 200}) {
                const uint8_t* p = title_picture->data + 54 + static_cast<size_t>(255 - y) * 768 + 100 * 3;
                EXPECT_TRUE(near(pixel_at(shot, 100, y), Rgb{p[2], p[1], p[0]}, 40)) << y;
            }
            cairo_surface_destroy(shot);
            // The hook centred the dialog.
            int x = 0;
            int y = 0;
            gtk_window_get_position(GTK_WINDOW(dialog), &x, &y);
            EXPECT_NEAR(x, world.expected_x, 40);
            EXPECT_NEAR(y, world.expected_y, 40);
            gtk_button_clicked(GTK_BUTTON(toggle));
        });
    // GTK selects a new folder's first row by itself; the user's own
    // selections come after that.
    auto auto_selected = [&] {
        GSList* chosen = gtk_file_chooser_get_filenames(chooser);
        const bool any = chosen != nullptr;
        g_slist_free_full(chosen, g_free);
        return any;
    };
    auto choose_filter = [&](guint index) {
        GSList* filters = gtk_file_chooser_list_filters(chooser);
        gtk_file_chooser_set_filter(chooser, GTK_FILE_FILTER(g_slist_nth_data(filters, index)));
        g_slist_free(filters);
    };
    user.then("folder loaded", auto_selected, [] {});
    user.settle("the folder's own selection");
    user.then(
        "first file selected", [] { return true; },
        [&] {
            gtk_file_chooser_unselect_all(chooser);
            gtk_file_chooser_select_filename(chooser, a.c_str());
        });
    user.then(
        "JPEG type chosen", [&] { return selection_reported(a); }, [&] { choose_filter(2); });
    user.then(
        "JPEG type taken in", [&] { return count_code(platform::CDN_TYPECHANGE) == 1; }, [] {});
    user.settle("the type's own selection changes");
    user.then(
        "JPEG file selected", [] { return true; }, [&] { gtk_file_chooser_select_filename(chooser, b.c_str()); });
    user.then(
        "another folder opened", [&] { return selection_reported(b); },
        [&] {
            folder_changes = count_code(platform::CDN_FOLDERCHANGE);
            gtk_file_chooser_set_current_folder(chooser, (folder.path + "/sub").c_str());
        });
    user.then(
        "back in the first folder", [&] { return count_code(platform::CDN_FOLDERCHANGE) == folder_changes + 1; },
        [&] {
            choose_filter(0);
            gtk_file_chooser_set_current_folder(chooser, folder.path.c_str());
        });
    user.then(
        "folder loaded again",
        [&] { return count_code(platform::CDN_FOLDERCHANGE) == folder_changes + 2 && auto_selected(); }, [] {});
    user.settle("the folder's own selection again");
    size_t mark = 0;
    auto reported_since = [&](const std::string& path) {
        return std::any_of(world.events.begin() + static_cast<std::ptrdiff_t>(mark), world.events.end(),
                           [&](const HookEvent& e) { return e.code == platform::CDN_SELCHANGE && e.path == path; });
    };
    user.then(
        "first bitmap clicked", [] { return true; },
        [&] {
            mark = world.events.size();
            gtk_file_chooser_unselect_all(chooser);
            EXPECT_EQ(select_rows(chooser, {"a.bmp"}), 1);
        });
    user.then(
        "second bitmap ctrl-clicked", [&] { return reported_since(a); },
        [&] { EXPECT_EQ(select_rows(chooser, {"Upper.BMP"}), 1); });
    user.then(
        "confirmed",
        [&] {
            GSList* chosen = gtk_file_chooser_get_filenames(chooser);
            const guint n = g_slist_length(chosen);
            g_slist_free_full(chosen, g_free);
            return n == 2 && reported_since(upper);
        },
        [&] { gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT); });
    user.start();
    const bool confirmed = backend.get_open_file_name(record);
    gboolean recent_after = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-recent-files-enabled", &recent_after, nullptr);
    EXPECT_TRUE(recent_after) << "the desktop setting is given back";
    ASSERT_TRUE(user.finished());
    ASSERT_TRUE(confirmed) << backend.comm_dlg_extended_error();

    // The result: the folder, then the names, then an empty text.
    const std::string folder_text = buffer;
    EXPECT_EQ(folder_text, folder.path);
    std::set<std::string> names;
    const char* p = buffer + folder_text.size() + 1;
    while (*p != '\0') {
        names.insert(p);
        p += std::strlen(p) + 1;
    }
    EXPECT_EQ(names, (std::set<std::string>{"a.bmp", "Upper.BMP"})) << "the bitmap type matches any letter case";
    EXPECT_EQ(record.nFilterIndex, 1u);
    EXPECT_EQ(record.nFileOffset, folder_text.size() + 1);

    // What the hook heard.
    ASSERT_GE(world.events.size(), 3u);
    EXPECT_EQ(world.events.front().message, platform::WM_INITDIALOG);
    EXPECT_EQ(world.events.back().message, platform::WM_DESTROY);
    EXPECT_TRUE(world.items_present);
    EXPECT_EQ(world.pane.right, 256);
    EXPECT_EQ(world.pane.bottom, 256);
    EXPECT_GT(world.area_rect.bottom, 256);
    const auto toggle = std::find_if(world.events.begin(), world.events.end(),
                                     [](const HookEvent& e) { return e.message == platform::WM_COMMAND; });
    ASSERT_NE(toggle, world.events.end());
    EXPECT_EQ(toggle->wParam, 1004u) << "low word 1004, high word BN_CLICKED";
    // Each folder or type change is followed at once by the one selection
    // change that the hook swallows.
    for (size_t i = 0; i < world.events.size(); ++i) {
        const HookEvent& e = world.events[i];
        if (e.message == platform::WM_NOTIFY &&
            (e.code == platform::CDN_FOLDERCHANGE || e.code == platform::CDN_TYPECHANGE)) {
            ASSERT_LT(i + 1, world.events.size());
            EXPECT_EQ(world.events[i + 1].code, platform::CDN_SELCHANGE) << i;
        }
    }
    // Every other selection change names a file the user selected, once:
    // GTK's own selections around folder and type changes are not among them.
    std::vector<std::string> previews;
    for (size_t i = 0; i < world.events.size(); ++i) {
        const HookEvent& e = world.events[i];
        const bool follows_change = i > 0 && world.events[i - 1].message == platform::WM_NOTIFY &&
                                    (world.events[i - 1].code == platform::CDN_FOLDERCHANGE ||
                                     world.events[i - 1].code == platform::CDN_TYPECHANGE);
        if (e.message == platform::WM_NOTIFY && e.code == platform::CDN_SELCHANGE && !follows_change) {
            previews.push_back(e.path);
        }
    }
    EXPECT_EQ(previews, (std::vector<std::string>{a, b, a, upper}));
}

TEST_F(Backend, CancelledOpenDialogReportsNoError)
{
    char buffer[256];
    platform::OpenFileName record = open_record(buffer, sizeof buffer);
    UserScript user;
    user.then(
        "dialog shown", [] { return find_toplevel<ChooserDialog>() != nullptr; },
        [] { gtk_dialog_response(GTK_DIALOG(find_toplevel<ChooserDialog>()), GTK_RESPONSE_CANCEL); });
    user.start();
    EXPECT_FALSE(backend.get_open_file_name(record));
    EXPECT_TRUE(user.finished());
    EXPECT_EQ(backend.comm_dlg_extended_error(), 0u);
    ASSERT_FALSE(world.events.empty());
    EXPECT_EQ(world.events.front().message, platform::WM_INITDIALOG);
    EXPECT_EQ(world.events.back().message, platform::WM_DESTROY);
}

TEST_F(Backend, SelectionTooLongForTheBufferFailsWithBufferTooSmall)
{
    char buffer[12];
    platform::OpenFileName record = open_record(buffer, sizeof buffer);
    const std::string a = folder.path + "/a.bmp";
    UserScript user;
    user.then(
        "folder loaded",
        [&] {
            auto* dialog = find_toplevel<ChooserDialog>();
            gchar* chosen = dialog != nullptr ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr;
            g_free(chosen);
            return chosen != nullptr;
        },
        [] {});
    user.settle("the folder's own selection");
    user.then(
        "file selected", [] { return true; },
        [&] { gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(find_toplevel<ChooserDialog>()), a.c_str()); });
    user.then(
        "confirmed", [&] { return selection_reported(a); },
        [] { gtk_dialog_response(GTK_DIALOG(find_toplevel<ChooserDialog>()), GTK_RESPONSE_ACCEPT); });
    user.start();
    EXPECT_FALSE(backend.get_open_file_name(record));
    EXPECT_TRUE(user.finished());
    EXPECT_EQ(backend.comm_dlg_extended_error(), platform::FNERR_BUFFERTOOSMALL);
}

TEST_F(Backend, SaveDialogOffersUnusedFieldAndReturnsTheTypedFolder)
{
    char buffer[4096] = "UNUSED FIELD";
    platform::OpenFileName record = save_record(buffer, 260);
    record.lpstrTitle = "[Skarvel 1.20] Choose the destination folder and the output file format";
    GtkFileChooser* chooser = nullptr;
    UserScript user;
    user.then(
        "dialog shown", [] { return find_toplevel<ChooserDialog>() != nullptr; },
        [&] {
            chooser = GTK_FILE_CHOOSER(find_toplevel<ChooserDialog>());
            gchar* name = gtk_file_chooser_get_current_name(chooser);
            EXPECT_STREQ(name, "UNUSED FIELD");
            g_free(name);
            EXPECT_STREQ(gtk_file_filter_get_name(gtk_file_chooser_get_filter(chooser)),
                         "Portable Network Graphics (*.png)");
            EXPECT_FALSE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
            EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
        });
    user.then(
        "typed into the sub folder", [] { return true; },
        [&] {
            gtk_file_chooser_set_current_folder(chooser, (folder.path + "/sub").c_str());
            gtk_file_chooser_set_current_name(chooser, "UNUSED FIELD");
            GSList* filters = gtk_file_chooser_list_filters(chooser);
            gtk_file_chooser_set_filter(chooser, GTK_FILE_FILTER(g_slist_nth_data(filters, 1)));
            g_slist_free(filters);
        });
    user.then(
        "confirmed",
        [&] {
            gchar* current = gtk_file_chooser_get_current_folder(chooser);
            const bool there = current != nullptr && folder.path + "/sub" == current;
            g_free(current);
            return there;
        },
        [&] { gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT); });
    user.start();
    ASSERT_TRUE(backend.get_save_file_name(record)) << backend.comm_dlg_extended_error();
    EXPECT_TRUE(user.finished());
    EXPECT_EQ(std::string(buffer), folder.path + "/sub/UNUSED FIELD");
    EXPECT_EQ(record.nFilterIndex, 2u);
    ASSERT_FALSE(world.events.empty());
    EXPECT_EQ(world.events.front().message, platform::WM_INITDIALOG);
    EXPECT_TRUE(std::any_of(world.events.begin(), world.events.end(),
                            [](const HookEvent& e) { return e.message == platform::WM_PAINT; }));
    EXPECT_EQ(world.parent.right, 860) << "the hook sees the dialog's size";
    EXPECT_EQ(world.events.back().message, platform::WM_DESTROY);
}

TEST_F(Backend, SaveDialogRefusesAFolderThatDoesNotExist)
{
    char buffer[4096] = "UNUSED FIELD";
    platform::OpenFileName record = save_record(buffer, sizeof buffer);
    const std::string doomed = folder.path + "/doomed";
    ::mkdir(doomed.c_str(), 0755);
    bool refusal_seen = false;
    UserScript user;
    user.then(
        "dialog shown", [] { return find_toplevel<ChooserDialog>() != nullptr; },
        [&] { gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(find_toplevel<ChooserDialog>()), doomed.c_str()); });
    user.then(
        "confirmed into a folder that vanished",
        [&] {
            gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(find_toplevel<ChooserDialog>()));
            const bool there = current != nullptr && doomed == current;
            g_free(current);
            return there;
        },
        [&] {
            ::rmdir(doomed.c_str());
            gtk_dialog_response(GTK_DIALOG(find_toplevel<ChooserDialog>()), GTK_RESPONSE_ACCEPT);
        });
    user.then(
        "refusal shown", [] { return find_toplevel<MessageDialog>() != nullptr; },
        [&] {
            refusal_seen = true;
            gtk_dialog_response(GTK_DIALOG(find_toplevel<MessageDialog>()), GTK_RESPONSE_OK);
        });
    user.then(
        "cancelled", [] { return find_toplevel<MessageDialog>() == nullptr; },
        [] { gtk_dialog_response(GTK_DIALOG(find_toplevel<ChooserDialog>()), GTK_RESPONSE_CANCEL); });
    user.start();
    EXPECT_FALSE(backend.get_save_file_name(record));
    EXPECT_TRUE(user.finished());
    EXPECT_TRUE(refusal_seen);
    EXPECT_EQ(backend.comm_dlg_extended_error(), 0u);
}

TEST_F(Backend, MessageBoxShowsInformationIconOkAndTheWholeTitle)
{
    const char* box_title = "[Skarvel 1.20] Feedback";
    int width = 0;
    int title_width = 0;
    GtkMessageType type = GTK_MESSAGE_OTHER;
    std::string shown_title;
    UserScript user;
    user.then(
        "box shown", [] { return find_toplevel<MessageDialog>() != nullptr; },
        [&] {
            GtkWidget* box = GTK_WIDGET(find_toplevel<MessageDialog>());
            shown_title = gtk_window_get_title(GTK_WINDOW(box));
            g_object_get(box, "message-type", &type, nullptr);
            gtk_window_get_size(GTK_WINDOW(box), &width, nullptr);
            PangoLayout* layout = gtk_widget_create_pango_layout(box, box_title);
            pango_layout_get_pixel_size(layout, &title_width, nullptr);
            g_object_unref(layout);
            gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
        });
    user.start();
    EXPECT_EQ(backend.message_box(nullptr, "Requested conversions accomplished (60)", box_title, 0x40), 1);
    EXPECT_TRUE(user.finished());
    EXPECT_EQ(shown_title, box_title);
    EXPECT_EQ(type, GTK_MESSAGE_INFO);
    EXPECT_GT(width, title_width + 100);
}

// ------------------------------------------------------------------ sounds

TEST(Sound, PlaysToItsEnd)
{
    if (!g_sound_works) {
        GTEST_SKIP() << "run with --sound-works where a null sound device is set up";
    }
    GtkPlatform backend({"skarvel"}, true);
    EXPECT_TRUE(backend.play_sound("SystemExclamation"));
    EXPECT_TRUE(backend.play_sound("SystemHand"));
}

TEST(Sound, UnknownAliasOrNoDeviceFails)
{
    GtkPlatform backend({"skarvel"}, true);
    EXPECT_FALSE(backend.play_sound("NoSuchEvent"));
    EXPECT_FALSE(backend.play_sound(nullptr));
    if (!g_sound_works) {
        // The sound device cannot be opened here: the call says so.
        EXPECT_FALSE(backend.play_sound("SystemExclamation"));
    }
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        g_sound_works = g_sound_works || std::strcmp(argv[i], "--sound-works") == 0;
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "%s\n", gtk_backend::no_display_message("gtk_backend_test").c_str());
        return 1;
    }
    return RUN_ALL_TESTS();
}
