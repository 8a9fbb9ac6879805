#pragma once
// A platform backend without a display. Tests and headless front ends set it
// up programmatically: the command line and program path, the answers of the
// Open and Save As dialogs (confirm with files and a filter index, cancel,
// fail with a code), what the user does while a dialog is open, resources,
// and failures on request. It records the sounds, message boxes, window
// texts and everything drawn.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/scripted/recorded_dc.h"
#include "platform/scripted/window_tree.h"

namespace platform::scripted {

class ScriptedPlatform;

// While a hooked dialog is open, the script acts as the user through this.
class DialogSession {
public:
    DialogSession(ScriptedPlatform& backend, OpenFileName& record, WindowRecord* dialog, WindowRecord* child)
        : backend_(backend), record_(record), dialog_(dialog), child_(child)
    {
    }

    // The user selects a file or folder: CDM_GETFILEPATH then answers
    // `path`, and the hook receives CDN_SELCHANGE.
    void select(const std::string& path);
    // Like select, but the dialog has no path to give (negative answer).
    void select_without_path();
    void change_folder(); // CDN_FOLDERCHANGE
    void change_type();   // CDN_TYPECHANGE
    void notify(int code);
    void click(int control_id); // WM_COMMAND, BN_CLICKED
    void paint();               // WM_PAINT to the hook
    intptr_t send_to_hook(uint32_t message, uintptr_t wParam, intptr_t lParam);

    Window* dialog() const { return WindowTree::handle(dialog_); }     // the dialog itself
    Window* hook_window() const { return WindowTree::handle(child_); } // hDlg
    Window* control(int id) const;
    OpenFileName& record() { return record_; }

private:
    ScriptedPlatform& backend_;
    OpenFileName& record_;
    WindowRecord* dialog_;
    WindowRecord* child_;
};

struct DialogAnswer {
    enum class Kind { Confirm, Cancel, Fail };
    Kind kind = Kind::Cancel;
    // Confirm: the chosen files, full paths. One path gives that path; several
    // give their common folder followed by the names.
    std::vector<std::string> paths;
    // Confirm: the dialog's result exactly as given (texts with their zeros,
    // without the closing empty text), instead of `paths`.
    std::optional<std::string> raw_result;
    uint32_t filter_index = 0;                    // 0 keeps the record's index
    uint32_t error_code = 0;                      // Fail
    std::function<void(DialogSession&)> interact; // the user's actions while open

    static DialogAnswer confirm(std::vector<std::string> files, uint32_t filter = 0);
    static DialogAnswer cancel();
    static DialogAnswer fail(uint32_t code);
};

struct SoundCall {
    std::string alias;
    bool played = false;
};

struct MessageBoxCall {
    Window* owner = nullptr;
    std::string text;
    std::string title;
    uint32_t flags = 0;
};

struct DialogCall {
    bool open = true;    // false: Save As
    OpenFileName record; // as the caller handed it in
    std::string initial_dir;
    std::string title;
    DialogAnswer::Kind outcome = DialogAnswer::Kind::Cancel;
    uint32_t error_code = 0;
};

class ScriptedPlatform : public Platform {
public:
    ScriptedPlatform();
    ~ScriptedPlatform() override;

    // ---- Set-up by the test or front end.
    void set_command_line(std::string text) { command_line_ = std::move(text); }
    void set_module_file_name(std::string path) { module_file_name_ = std::move(path); }
    void answer_open(DialogAnswer answer) { open_answers_.push_back(std::move(answer)); }
    void answer_save(DialogAnswer answer) { save_answers_.push_back(std::move(answer)); }
    void fail_sound(const std::string& alias) { failing_sounds_.push_back(alias); }
    void fail_register_class(uint32_t error_code) { register_failure_ = error_code; }
    void fail_create_window(uint32_t error_code) { create_failure_ = error_code; }
    void fail_picture_render(bool fail) { fail_render_ = fail; }
    // Messages posted to the first top-level window as soon as it exists
    // (hwnd is filled in), before the caller's loop looks at the queue.
    void post_on_create(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
    void set_screen_size(int width, int height);
    void add_resource(int id, const std::string& type, std::vector<uint8_t> bytes);
    void add_string(int id, std::string text);
    using ResourceProvider = std::function<bool(int id, const std::string& type, std::vector<uint8_t>& bytes)>;
    using StringProvider = std::function<std::optional<std::string>(int id)>;
    void set_resource_provider(ResourceProvider provider) { resource_provider_ = std::move(provider); }
    void set_string_provider(StringProvider provider) { string_provider_ = std::move(provider); }

    // ---- What happened.
    const std::vector<SoundCall>& sounds() const { return sounds_; }
    const std::vector<MessageBoxCall>& message_boxes() const { return boxes_; }
    const std::vector<DialogCall>& dialogs() const { return dialog_calls_; }
    std::vector<DrawOp> drawn(Window* window) const;
    void clear_drawn() { recorder_.clear(); }
    int live_dc_count() const { return recorder_.live_dc_count(); }
    int live_font_count() const { return recorder_.live_font_count(); }
    const WindowRecord* window(const Window* handle) const { return tree_.find_any(handle); }
    const std::vector<std::string>& registered_classes() const { return classes_order_; }
    std::vector<Message> dispatched() const { return dispatched_; }
    size_t pending_open_answers() const { return open_answers_.size(); }
    size_t pending_save_answers() const { return save_answers_.size(); }

    // ---- Platform.
    std::string command_line() override { return command_line_; }
    std::string module_file_name() override { return module_file_name_; }
    bool path_file_exists(const char* path) override;

    bool register_class(const char* class_name, WindowProc proc, int icon_id) override;
    void unregister_class(const char* class_name) override;
    Window* create_window(const char* class_name, const char* title, int width, int height) override;
    uint32_t last_error() override { return last_error_; }
    intptr_t def_window_proc(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    bool peek_message(Message& out) override;
    void post_message(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    void post_quit_message(int exit_code) override;
    void dispatch_message(const Message& message) override;

    bool get_open_file_name(OpenFileName& record) override;
    bool get_save_file_name(OpenFileName& record) override;
    uint32_t comm_dlg_extended_error() override { return dialog_error_; }

    bool play_sound(const char* alias) override;
    int message_box(Window* owner, const char* text, const char* title, uint32_t flags) override;

    Window* get_parent(Window* window) override;
    Window* get_dlg_item(Window* dialog, int id) override;
    bool get_client_rect(Window* window, Rect& out) override;
    int get_system_metrics(int index) override;
    bool move_window(Window* window, int x, int y, int width, int height, bool repaint) override;
    bool set_dlg_item_text(Window* dialog, int id, const char* text) override;
    intptr_t send_message(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    DeviceContext* get_dc(Window* window) override;
    bool release_dc(Window* window, DeviceContext* dc) override;
    DeviceContext* begin_paint(Window* window) override;
    void end_paint(Window* window, DeviceContext* dc) override;
    bool fill_rect_black(DeviceContext* dc, const Rect& rect) override;
    bool invalidate_and_update(Window* window) override;
    Font* create_font(const char* face, int height) override;
    bool select_font(DeviceContext* dc, Font* font) override;
    void delete_font(Font* font) override;
    void set_text_colors(DeviceContext* dc, uint32_t text_rgb, uint32_t background_rgb) override;
    bool text_out(DeviceContext* dc, int x, int y, const char* text, int length) override;

    bool find_resource(int id, const char* type, std::vector<uint8_t>& bytes) override;
    std::string load_string(int id) override;

    int32_t load_picture(const uint8_t* data, size_t size, std::unique_ptr<Picture>& out) override;

    // Win32 error codes the scripted window calls report.
    static constexpr uint32_t kErrorClassAlreadyExists = 1410;
    static constexpr uint32_t kErrorCannotFindClass = 1407;

private:
    friend class DialogSession;

    struct ClassRecord {
        WindowProc proc = nullptr;
        int icon_id = 0;
    };

    bool run_file_dialog(OpenFileName& record, bool open);
    DialogAnswer next_answer(bool open);
    void open_hook_windows(OpenFileName& record, WindowRecord*& dialog, WindowRecord*& child);
    bool write_result(OpenFileName& record, const DialogAnswer& answer);
    intptr_t answer_get_file_path(uintptr_t capacity, intptr_t buffer);
    void deliver_paint(WindowRecord* window);

    std::string command_line_ = "skarvel";
    std::string module_file_name_;
    std::deque<DialogAnswer> open_answers_;
    std::deque<DialogAnswer> save_answers_;
    std::vector<std::string> failing_sounds_;
    uint32_t register_failure_ = 0;
    uint32_t create_failure_ = 0;
    bool fail_render_ = false;
    std::vector<Message> on_create_;
    bool created_top_level_ = false;
    int screen_width_ = 1280;
    int screen_height_ = 1024;
    std::map<std::pair<int, std::string>, std::vector<uint8_t>> resources_;
    std::map<int, std::string> strings_;
    ResourceProvider resource_provider_;
    StringProvider string_provider_;

    std::map<std::string, ClassRecord> classes_;
    std::vector<std::string> classes_order_;
    uint32_t last_error_ = 0;
    std::deque<Message> queue_;
    std::vector<Message> dispatched_;
    uint32_t dialog_error_ = 0;

    // The hooked dialog being shown, if any.
    HookProc active_hook_ = nullptr;
    WindowRecord* active_dialog_ = nullptr;
    WindowRecord* active_child_ = nullptr;
    std::optional<std::string> selection_; // what CDM_GETFILEPATH answers

    std::vector<SoundCall> sounds_;
    std::vector<MessageBoxCall> boxes_;
    std::vector<DialogCall> dialog_calls_;
    WindowTree tree_;
    DrawingRecorder recorder_;
};

} // namespace platform::scripted
