#pragma once
// The desktop services that the driver, the dialogs and the preview call on.
// One interface, two backends: platform/gtk (a real desktop) and
// platform/scripted (tests and headless runs answer every call).
//
// The calling code was designed around a message-driven desktop: a hidden
// window with a queue, modal Open and Save As dialogs that call a hook
// procedure with messages and notifications, device contexts to paint into,
// and a picture decoder. The types below carry exactly what that code reads
// and writes, nothing more.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Opaque handles owned by the backend.
struct Window;
struct DeviceContext;
struct Font;

using WindowProc = intptr_t (*)(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
using HookProc = WindowProc;

// Messages.
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_NOTIFY = 0x004E;
constexpr uint32_t WM_INITDIALOG = 0x0110;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t CDM_GETFILEPATH = 0x0465;

// Notification codes carried in NotifyHeader::code with WM_NOTIFY.
constexpr int CDN_SELCHANGE = -602;
constexpr int CDN_FOLDERCHANGE = -603;
constexpr int CDN_TYPECHANGE = -607;

constexpr uint16_t BN_CLICKED = 0;

// Common-dialog extended error codes.
constexpr uint32_t CDERR_STRUCTSIZE = 0x0001;
constexpr uint32_t CDERR_INITIALIZATION = 0x0002;
constexpr uint32_t CDERR_NOTEMPLATE = 0x0003;
constexpr uint32_t CDERR_NOHINSTANCE = 0x0004;
constexpr uint32_t CDERR_LOADSTRFAILURE = 0x0005;
constexpr uint32_t CDERR_FINDRESFAILURE = 0x0006;
constexpr uint32_t CDERR_LOADRESFAILURE = 0x0007;
constexpr uint32_t CDERR_LOCKRESFAILURE = 0x0008;
constexpr uint32_t CDERR_MEMALLOCFAILURE = 0x0009;
constexpr uint32_t CDERR_MEMLOCKFAILURE = 0x000A;
constexpr uint32_t CDERR_NOHOOK = 0x000B;
constexpr uint32_t CDERR_REGISTERMSGFAIL = 0x000C;
constexpr uint32_t FNERR_SUBCLASSFAILURE = 0x3001;
constexpr uint32_t FNERR_INVALIDFILENAME = 0x3002;
constexpr uint32_t FNERR_BUFFERTOOSMALL = 0x3003;
constexpr uint32_t CDERR_DIALOGFAILURE = 0xFFFF;

// Open / Save As flags.
constexpr uint32_t OFN_OVERWRITEPROMPT = 0x2;
constexpr uint32_t OFN_HIDEREADONLY = 0x4;
constexpr uint32_t OFN_NOCHANGEDIR = 0x8;
constexpr uint32_t OFN_ENABLEHOOK = 0x20;
constexpr uint32_t OFN_ENABLETEMPLATE = 0x40;
constexpr uint32_t OFN_ALLOWMULTISELECT = 0x200;
constexpr uint32_t OFN_PATHMUSTEXIST = 0x800;
constexpr uint32_t OFN_FILEMUSTEXIST = 0x1000;
constexpr uint32_t OFN_SHAREAWARE = 0x4000;
constexpr uint32_t OFN_NOREADONLYRETURN = 0x8000;
constexpr uint32_t OFN_EXPLORER = 0x80000;
constexpr uint32_t OFN_DONTADDTORECENT = 0x2000000;
constexpr uint32_t OFN_FORCESHOWHIDDEN = 0x10000000;

// Picture decoder results.
constexpr int32_t S_OK = 0;
constexpr int32_t E_NOINTERFACE = static_cast<int32_t>(0x80004002u);
constexpr int32_t E_FAIL = static_cast<int32_t>(0x80004005u);

// System metrics.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

// Message box flags.
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_ICONINFORMATION = 0x40;

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct Message {
    Window* hwnd = nullptr;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// Header of a WM_NOTIFY; lParam points at it.
struct NotifyHeader {
    Window* hwndFrom = nullptr;
    uintptr_t idFrom = 0;
    int code = 0;
};

// The record both file dialogs work on. The filter is a list of
// description / pattern pairs, each text ending in a zero, closed by an
// empty text. On a confirmed Open with several files, lpstrFile holds the
// folder followed by the names, each ending in a zero, then an empty text;
// with one file, its full path. A result longer than nMaxFile fails with
// FNERR_BUFFERTOOSMALL.
struct OpenFileName {
    uint32_t lStructSize = 0;
    Window* hwndOwner = nullptr;
    const void* hInstance = nullptr;
    const char* lpstrFilter = nullptr;
    char* lpstrCustomFilter = nullptr;
    uint32_t nMaxCustFilter = 0;
    uint32_t nFilterIndex = 0;
    char* lpstrFile = nullptr;
    uint32_t nMaxFile = 0;
    char* lpstrFileTitle = nullptr;
    uint32_t nMaxFileTitle = 0;
    const char* lpstrInitialDir = nullptr;
    const char* lpstrTitle = nullptr;
    uint32_t Flags = 0;
    uint16_t nFileOffset = 0;
    uint16_t nFileExtension = 0;
    const char* lpstrDefExt = nullptr;
    intptr_t lCustData = 0;
    HookProc lpfnHook = nullptr;
    uintptr_t lpTemplateName = 0; // numeric resource identifier
};

// A decoded picture, sized in HIMETRIC units (hundredths of a millimetre).
class Picture {
public:
    virtual ~Picture() = default;
    virtual int32_t width_himetric() const = 0;
    virtual int32_t height_himetric() const = 0;
    // Draws the source rectangle (in HIMETRIC, origin at the bottom-left:
    // ySrc = height and cySrc = -height draws upright) into the destination
    // rectangle of the context. Negative on failure.
    virtual int32_t render(DeviceContext* dc, int x, int y, int cx, int cy, int32_t xSrc, int32_t ySrc, int32_t cxSrc,
                           int32_t cySrc) = 0;
};

class Platform {
public:
    virtual ~Platform() = default;

    // Process.
    virtual std::string command_line() = 0;     // program path (maybe quoted) and arguments
    virtual std::string module_file_name() = 0; // full path of the running program
    virtual bool path_file_exists(const char* path) = 0;

    // Window class, hidden window, queue.
    virtual bool register_class(const char* class_name, WindowProc proc, int icon_id) = 0;
    virtual void unregister_class(const char* class_name) = 0;
    virtual Window* create_window(const char* class_name, const char* title, int width, int height) = 0;
    virtual uint32_t last_error() = 0;
    virtual intptr_t def_window_proc(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
    virtual bool peek_message(Message& out) = 0; // takes the message off the queue
    virtual void post_message(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
    virtual void post_quit_message(int exit_code) = 0;
    virtual void dispatch_message(const Message& message) = 0;

    // Common dialogs: true when the user confirmed a choice.
    virtual bool get_open_file_name(OpenFileName& record) = 0;
    virtual bool get_save_file_name(OpenFileName& record) = 0;
    virtual uint32_t comm_dlg_extended_error() = 0; // 0 after a cancel

    // Feedback. The sound plays to its end before the call returns.
    virtual bool play_sound(const char* alias) = 0;
    virtual int message_box(Window* owner, const char* text, const char* title, uint32_t flags) = 0;

    // What the dialog hooks use.
    virtual Window* get_parent(Window* window) = 0;
    virtual Window* get_dlg_item(Window* dialog, int id) = 0;
    virtual bool get_client_rect(Window* window, Rect& out) = 0;
    virtual int get_system_metrics(int index) = 0;
    virtual bool move_window(Window* window, int x, int y, int width, int height, bool repaint) = 0;
    virtual bool set_dlg_item_text(Window* dialog, int id, const char* text) = 0;
    virtual intptr_t send_message(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;

    // Painting. Contexts keep what is drawn into them.
    virtual DeviceContext* get_dc(Window* window) = 0;
    virtual bool release_dc(Window* window, DeviceContext* dc) = 0;
    virtual DeviceContext* begin_paint(Window* window) = 0;
    virtual void end_paint(Window* window, DeviceContext* dc) = 0;
    virtual bool fill_rect_black(DeviceContext* dc, const Rect& rect) = 0;
    // Invalidates the whole window and paints it before returning.
    virtual bool invalidate_and_update(Window* window) = 0;
    virtual Font* create_font(const char* face, int height) = 0;
    virtual bool select_font(DeviceContext* dc, Font* font) = 0;
    virtual void delete_font(Font* font) = 0;
    virtual void set_text_colors(DeviceContext* dc, uint32_t text_rgb, uint32_t background_rgb) = 0;
    virtual bool text_out(DeviceContext* dc, int x, int y, const char* text, int length) = 0;

    // The program's own resources.
    virtual bool find_resource(int id, const char* type, std::vector<uint8_t>& bytes) = 0;
    virtual std::string load_string(int id) = 0;

    // Picture decoding for the preview: BMP and JPEG bytes only;
    // E_NOINTERFACE for anything else.
    virtual int32_t load_picture(const uint8_t* data, size_t size, std::unique_ptr<Picture>& out) = 0;
};

// The backend the process runs on. Set once at start-up (or by a test).
Platform& current();
void set_current(Platform* backend);

} // namespace platform
