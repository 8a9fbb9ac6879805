/*
 * Stands in for the desktop without a display: window calls build records in a WindowTree and feed
 * a first-in, first-out message queue, and drawing calls open and fill records in a
 * DrawingRecorder whose addresses serve as the context and font handles. The Open and Save As
 * calls each take the next scripted DialogAnswer, check the caller's record, and, when a hook is
 * asked for, build the dialog and its hook child and let the script act through a DialogSession
 * before writing the result into the caller's buffer. While a hooked dialog runs, active_hook_,
 * active_dialog_, active_child_ and selection_ are what send_message, deliver_paint and
 * CDM_GETFILEPATH answer from. Answers and post_on_create messages must be queued before the call
 * that consumes them.
 */
#include "platform/scripted/scripted_platform.h"

#include <climits>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/base/path_parts.h"
#include "core/program_path.h"
#include "platform/dialog_result.h"

namespace platform::scripted {

namespace {

// check_record rejects any record whose lStructSize differs from this with CDERR_STRUCTSIZE.
constexpr uint32_t kDialogRecordSize = 76;
// With OFN_ENABLETEMPLATE set, this is the only template name check_record accepts, and the only
// template open_template_controls builds.
constexpr int kOpenTemplateId = 103;

// A control of the program's own dialog template, already in pixels
// (dialog units of an 8-point "MS Shell Dlg": 6 by 13 base units).
struct TemplateControl {
    int id;
    const char* class_name;
    const char* text;
    Rect placement;
    bool enabled;
};

int dlu_x(int units)
{
    // Integer division truncates, so 5 units become 30 / 4 = 7 pixels.
    return units * 6 / 4;
}

int dlu_y(int units)
{
    // For example 135 units become 1755 / 8 = 219 pixels.
    return units * 13 / 8;
}

Rect dlu_rect(int x, int y, int cx, int cy)
{
    // The far edge is converted from x + cx rather than adding a converted width, so rounding does
    // not build up: (5, 0, 150, 128) gives {7, 0, 232, 208}.
    return Rect{dlu_x(x), dlu_y(y), dlu_x(x + cx), dlu_y(y + cy)};
}

// Template 103: the preview pane, the information panel and two buttons.
std::vector<TemplateControl> open_template_controls()
{
    // The enabled flags are copied onto the created controls, so the Browse PK3 button starts out
    // disabled.
    return {
        {1002, "Static", "", dlu_rect(5, 0, 150, 128), true},
        {1003, "Static", "", dlu_rect(162, 0, 153, 67), true},
        {1004, "Button", "Disable &Preview", dlu_rect(169, 74, 139, 20), true},
        {1008, "Button", "&Browse PK3", dlu_rect(169, 101, 139, 20), false},
    };
}

// Client size of the dialog itself, before a template is added below.
constexpr int kDialogClientWidth = 600;
constexpr int kDialogClientHeight = 420;

std::string folder_of(const std::string& path)
{
    return selection_folder(path);
}

std::string name_of(const std::string& path)
{
    return std::string(file_name_part(path));
}

// The result as the dialog hands it over, without the closing empty text.
std::string compose_result(const DialogAnswer& answer)
{
    // A raw result wins over paths. One path ends with its own zero and write_result adds the
    // closing one, e.g. "/a/b.txt" becomes "/a/b.txt\0\0". No paths give an empty text, which
    // write_result rejects as FNERR_INVALIDFILENAME.
    if (answer.raw_result)
        return *answer.raw_result;
    if (answer.paths.empty())
        return std::string();
    if (answer.paths.size() == 1)
        return answer.paths.front() + '\0';
    return compose_selection(answer.paths);
}

} // namespace

// ---------------------------------------------------------------- answers

DialogAnswer DialogAnswer::confirm(std::vector<std::string> files, uint32_t filter)
{
    if (files.empty())
        throw std::invalid_argument("a confirmed dialog needs at least one file");
    for (const std::string& f : files) {
        // Every file must have the first file's folder; a single file skips the comparison because
        // of the size test.
        if (files.size() > 1 && folder_of(f) != folder_of(files.front()))
            throw std::invalid_argument("the files of one selection share one folder");
    }
    DialogAnswer answer;
    answer.kind = Kind::Confirm;
    answer.paths = std::move(files);
    answer.filter_index = filter;
    return answer;
}

DialogAnswer DialogAnswer::cancel()
{
    // A default answer has Kind::Cancel, no files and no interaction.
    return DialogAnswer{};
}

DialogAnswer DialogAnswer::fail(uint32_t code)
{
    DialogAnswer answer;
    answer.kind = Kind::Fail;
    // A code of 0 is still reported as a failure, with CDERR_DIALOGFAILURE.
    answer.error_code = code;
    return answer;
}

// ---------------------------------------------------------------- session

void DialogSession::select(const std::string& path)
{
    // The path is stored before the notification so a hook that asks CDM_GETFILEPATH while
    // handling CDN_SELCHANGE already gets it.
    backend_.selection_ = path;
    notify(CDN_SELCHANGE);
}

void DialogSession::select_without_path()
{
    // With no selection, CDM_GETFILEPATH answers -1.
    backend_.selection_.reset();
    notify(CDN_SELCHANGE);
}

void DialogSession::change_folder()
{
    notify(CDN_FOLDERCHANGE);
}

void DialogSession::change_type()
{
    notify(CDN_TYPECHANGE);
}

void DialogSession::notify(int code)
{
    NotifyHeader header;
    // The header names the outer dialog as sender, and it lives on the stack only for the duration
    // of the hook call.
    header.hwndFrom = dialog();
    header.idFrom = 0;
    header.code = code;
    send_to_hook(WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&header));
}

void DialogSession::click(int control_id)
{
    // The high word carries BN_CLICKED and the low word the control id cut to 16 bits; lParam is
    // the control's handle.
    const uintptr_t wParam = (static_cast<uintptr_t>(BN_CLICKED) << 16) | (static_cast<uintptr_t>(control_id) & 0xFFFF);
    send_to_hook(WM_COMMAND, wParam, reinterpret_cast<intptr_t>(control(control_id)));
}

void DialogSession::paint()
{
    send_to_hook(WM_PAINT, 0, 0);
}

intptr_t DialogSession::send_to_hook(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // A session of a dialog opened without a hook has a null child, so every message it sends is
    // dropped and answers 0.
    if (record_.lpfnHook == nullptr || child_ == nullptr)
        return 0;
    return record_.lpfnHook(hook_window(), message, wParam, lParam);
}

Window* DialogSession::control(int id) const
{
    // Template controls are children of the hook window, not of the outer dialog.
    return WindowTree::handle(backend_.tree_.child(child_, id));
}

// ---------------------------------------------------------------- backend

ScriptedPlatform::ScriptedPlatform()
{
    // set_module_file_name replaces this default.
    module_file_name_ = running_program_path();
}

ScriptedPlatform::~ScriptedPlatform() = default;

void ScriptedPlatform::post_on_create(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    on_create_.push_back(Message{nullptr, message, wParam, lParam});
}

void ScriptedPlatform::set_screen_size(int width, int height)
{
    screen_width_ = width;
    screen_height_ = height;
}

void ScriptedPlatform::add_resource(int id, const std::string& type, std::vector<uint8_t> bytes)
{
    // Keyed by id and type together; adding the same pair again replaces the bytes.
    resources_[{id, type}] = std::move(bytes);
}

void ScriptedPlatform::add_string(int id, std::string text)
{
    strings_[id] = std::move(text);
}

std::vector<DrawOp> ScriptedPlatform::drawn(Window* window) const
{
    // Looks the window up with find_any, where the platform calls below use find.
    return recorder_.drawn(tree_.find_any(window));
}

bool ScriptedPlatform::path_file_exists(const char* path)
{
    struct stat info {};
    // The null test comes first, so stat never sees a null path.
    return path != nullptr && stat(path, &info) == 0;
}

// ---- Window class, window, queue.

bool ScriptedPlatform::register_class(const char* class_name, WindowProc proc, int icon_id)
{
    // A forced failure applies even to valid names and stays until it is set back to 0.
    if (register_failure_ != 0) {
        last_error_ = register_failure_;
        return false;
    }
    // A null name and an already registered name both report kErrorClassAlreadyExists.
    if (class_name == nullptr || classes_.count(class_name) != 0) {
        last_error_ = kErrorClassAlreadyExists;
        return false;
    }
    classes_[class_name] = ClassRecord{proc, icon_id};
    // unregister_class does not remove names from classes_order_, so registered_classes lists
    // every successful registration in order.
    classes_order_.push_back(class_name);
    return true;
}

void ScriptedPlatform::unregister_class(const char* class_name)
{
    if (class_name != nullptr)
        classes_.erase(class_name);
}

Window* ScriptedPlatform::create_window(const char* class_name, const char* title, int width, int height)
{
    if (create_failure_ != 0) {
        last_error_ = create_failure_;
        return nullptr;
    }
    const auto cls = class_name != nullptr ? classes_.find(class_name) : classes_.end();
    if (cls == classes_.end()) {
        last_error_ = kErrorCannotFindClass;
        return nullptr;
    }
    // Top-level windows have no parent, id 0 and a placement of (0, 0, width, height).
    WindowRecord* window = tree_.create(class_name, title != nullptr ? title : "", nullptr, 0,
                                        Rect{0, 0, width, height}, cls->second.proc);
    // Only the first created window receives the on_create messages, each with its hwnd filled in
    // and appended after anything posted before.
    if (!created_top_level_) {
        created_top_level_ = true;
        for (Message m : on_create_) {
            m.hwnd = WindowTree::handle(window);
            queue_.push_back(m);
        }
    }
    return WindowTree::handle(window);
}

intptr_t ScriptedPlatform::def_window_proc(Window*, uint32_t, uintptr_t, intptr_t)
{
    // Every message falls through to 0.
    return 0;
}

bool ScriptedPlatform::peek_message(Message& out)
{
    // Never waits: an empty queue answers false at once, so a caller's loop ends once nothing is
    // queued.
    if (queue_.empty())
        return false;
    out = queue_.front();
    queue_.pop_front();
    return true;
}

void ScriptedPlatform::post_message(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    queue_.push_back(Message{window, message, wParam, lParam});
}

void ScriptedPlatform::post_quit_message(int exit_code)
{
    // WM_QUIT carries the exit code in wParam and belongs to no window.
    queue_.push_back(Message{nullptr, WM_QUIT, static_cast<uintptr_t>(exit_code), 0});
}

void ScriptedPlatform::dispatch_message(const Message& message)
{
    // Every message is recorded, even when no known window or procedure receives it.
    dispatched_.push_back(message);
    WindowRecord* window = tree_.find(message.hwnd);
    if (window != nullptr && window->proc != nullptr)
        window->proc(message.hwnd, message.message, message.wParam, message.lParam);
}

// ---- Common dialogs.

bool ScriptedPlatform::get_open_file_name(OpenFileName& record)
{
    return run_file_dialog(record, true);
}

bool ScriptedPlatform::get_save_file_name(OpenFileName& record)
{
    return run_file_dialog(record, false);
}

DialogAnswer ScriptedPlatform::next_answer(bool open)
{
    // Open and Save As keep separate queues; once a queue is empty each further dialog is
    // cancelled.
    std::deque<DialogAnswer>& answers = open ? open_answers_ : save_answers_;
    if (answers.empty())
        return DialogAnswer::cancel();
    DialogAnswer answer = std::move(answers.front());
    answers.pop_front();
    return answer;
}

// Checks the record the way the desktop does before showing anything.
static uint32_t check_record(const OpenFileName& record)
{
    // Checks run in this order and the first failure wins: a record with the wrong size and a
    // missing hook reports CDERR_STRUCTSIZE.
    if (record.lStructSize != kDialogRecordSize)
        return CDERR_STRUCTSIZE;
    if ((record.Flags & OFN_ENABLEHOOK) != 0 && record.lpfnHook == nullptr)
        return CDERR_NOHOOK;
    if ((record.Flags & OFN_ENABLETEMPLATE) != 0 && record.lpTemplateName != kOpenTemplateId)
        return CDERR_FINDRESFAILURE;
    if (record.lpstrFile == nullptr || record.nMaxFile == 0)
        return CDERR_INITIALIZATION;
    return 0;
}

bool ScriptedPlatform::run_file_dialog(OpenFileName& record, bool open)
{
    // The answer is taken before the record is checked, so a rejected record still uses up one
    // answer.
    DialogAnswer answer = next_answer(open);
    DialogCall call;
    call.open = open;
    // The copy is taken before any result is written, so dialogs() shows the record as handed in.
    call.record = record;
    call.initial_dir = record.lpstrInitialDir != nullptr ? record.lpstrInitialDir : "";
    call.title = record.lpstrTitle != nullptr ? record.lpstrTitle : "";
    call.outcome = answer.kind;

    // A scripted failure takes precedence over the record check.
    dialog_error_ = answer.kind == DialogAnswer::Kind::Fail ? answer.error_code : check_record(record);
    if (dialog_error_ == 0 && answer.kind == DialogAnswer::Kind::Fail)
        dialog_error_ = CDERR_DIALOGFAILURE; // a failure always has a code
    if (dialog_error_ != 0) {
        call.outcome = DialogAnswer::Kind::Fail;
        call.error_code = dialog_error_;
        dialog_calls_.push_back(std::move(call));
        return false;
    }

    WindowRecord* dialog = nullptr;
    WindowRecord* child = nullptr;
    // Only hooked dialogs get windows. The active state is set before WM_INITDIALOG so calls the
    // hook makes during it are routed here, and the selection starts empty.
    if ((record.Flags & OFN_ENABLEHOOK) != 0) {
        open_hook_windows(record, dialog, child);
        active_hook_ = record.lpfnHook;
        active_dialog_ = dialog;
        active_child_ = child;
        selection_.reset();
        record.lpfnHook(WindowTree::handle(child), WM_INITDIALOG, 0, reinterpret_cast<intptr_t>(&record));
    }
    // The interaction runs for unhooked dialogs as well, but then its session has no windows to
    // act on.
    if (answer.interact) {
        DialogSession session(*this, record, dialog, child);
        answer.interact(session);
    }
    // WM_DESTROY reaches the hook before the windows are destroyed; selection_ is left as it was.
    if (child != nullptr) {
        record.lpfnHook(WindowTree::handle(child), WM_DESTROY, 0, 0);
        tree_.destroy(dialog);
        active_hook_ = nullptr;
        active_dialog_ = nullptr;
        active_child_ = nullptr;
    }

    // A cancelled dialog returns false with dialog_error_ still 0 from the record check.
    bool confirmed = false;
    if (answer.kind == DialogAnswer::Kind::Confirm) {
        confirmed = write_result(record, answer);
        if (!confirmed) {
            call.outcome = DialogAnswer::Kind::Fail;
            // write_result has set the FNERR code it failed with.
            call.error_code = dialog_error_;
        }
    }
    dialog_calls_.push_back(std::move(call));
    return confirmed;
}

void ScriptedPlatform::open_hook_windows(OpenFileName& record, WindowRecord*& dialog, WindowRecord*& child)
{
    // The dialog sits a third of the spare space in from the top left: on 1280 by 1024, x = 680 /
    // 3 = 226 and y = 604 / 3 = 201.
    const int x = (screen_width_ - kDialogClientWidth) / 3;
    const int y = (screen_height_ - kDialogClientHeight) / 3;
    dialog = tree_.create("#32770", record.lpstrTitle != nullptr ? record.lpstrTitle : "", nullptr, 0,
                          Rect{x, y, x + kDialogClientWidth, y + kDialogClientHeight});
    if ((record.Flags & OFN_ENABLETEMPLATE) == 0) {
        // Without a template the hook child is an empty rectangle at the origin.
        child = tree_.create("#32770", "", dialog, 0, Rect{0, 0, 0, 0});
        return;
    }
    child = tree_.create("#32770", "", dialog, 0,
                         Rect{0, kDialogClientHeight, dlu_x(320), kDialogClientHeight + dlu_y(135)});
    for (const TemplateControl& c : open_template_controls()) {
        // Created under the hook child with the template's ids, so get_dlg_item on the hook window
        // finds them.
        WindowRecord* control = tree_.create(c.class_name, c.text, child, c.id, c.placement);
        control->enabled = c.enabled;
    }
}

bool ScriptedPlatform::write_result(OpenFileName& record, const DialogAnswer& answer)
{
    const std::string text = compose_result(answer);
    const size_t needed = text.size() + 1; // the closing empty text
    // needed counts every zero: "/a/b.txt\0" is 9 characters, so needed is 10 and nMaxFile must be
    // at least 10. An empty text gives needed 1 and FNERR_INVALIDFILENAME, whatever the buffer
    // size.
    if (needed > record.nMaxFile || needed < 2) {
        dialog_error_ = needed < 2 ? FNERR_INVALIDFILENAME : FNERR_BUFFERTOOSMALL;
        return false;
    }
    // Inner zeros are copied with the text, then the closing zero is written.
    std::memcpy(record.lpstrFile, text.data(), text.size());
    record.lpstrFile[text.size()] = '\0';

    const std::string first(text.c_str());
    // first stops at the first zero, so the text is a single path only when that zero is its last
    // character.
    const bool single = first.size() + 1 == text.size();
    if (single) {
        const std::string name = name_of(first);
        // For "/a/b.txt" the name is "b.txt", the offset 3, and the extension index 3 + 1 + 1 = 5,
        // where "txt" starts. A name without a dot gives 0.
        record.nFileOffset = static_cast<uint16_t>(first.size() - name.size());
        const size_t dot = name.find_last_of('.');
        record.nFileExtension = dot == std::string::npos ? 0 : static_cast<uint16_t>(record.nFileOffset + dot + 1);
        // The title is written only when the name and its zero fit.
        if (record.lpstrFileTitle != nullptr && name.size() < record.nMaxFileTitle) {
            std::memcpy(record.lpstrFileTitle, name.c_str(), name.size() + 1);
        }
    } else {
        // For several files the offset skips the folder and its zero to the first name; there is
        // no single extension.
        record.nFileOffset = static_cast<uint16_t>(first.size() + 1);
        record.nFileExtension = 0;
    }
    if (answer.filter_index != 0)
        record.nFilterIndex = answer.filter_index;
    dialog_error_ = 0;
    return true;
}

intptr_t ScriptedPlatform::answer_get_file_path(uintptr_t capacity, intptr_t buffer)
{
    // Without a selection the buffer is left untouched.
    if (!selection_)
        return -1;
    const size_t needed = selection_->size() + 1;
    // The needed size is returned whether or not it fit: "/x.bmp" answers 7 with a capacity of 3
    // and writes nothing.
    if (buffer != 0 && needed <= capacity)
        std::memcpy(reinterpret_cast<char*>(buffer), selection_->c_str(), needed);
    return static_cast<intptr_t>(needed);
}

// ---- Feedback.

bool ScriptedPlatform::play_sound(const char* alias)
{
    SoundCall call;
    call.alias = alias != nullptr ? alias : "";
    call.played = true;
    for (const std::string& failing : failing_sounds_) {
        // A listed alias makes the call report not played; the call is still recorded.
        if (failing == call.alias)
            call.played = false;
    }
    sounds_.push_back(call);
    return call.played;
}

int ScriptedPlatform::message_box(Window* owner, const char* text, const char* title, uint32_t flags)
{
    boxes_.push_back(MessageBoxCall{owner, text != nullptr ? text : "", title != nullptr ? title : "", flags});
    // Every box is recorded and answers 1 at once.
    return 1; // IDOK
}

// ---- What the hooks use.

Window* ScriptedPlatform::get_parent(Window* window)
{
    WindowRecord* w = tree_.find(window);
    return w != nullptr ? WindowTree::handle(w->parent) : nullptr;
}

Window* ScriptedPlatform::get_dlg_item(Window* dialog, int id)
{
    WindowRecord* parent = tree_.find(dialog);
    return parent != nullptr ? WindowTree::handle(tree_.child(parent, id)) : nullptr;
}

bool ScriptedPlatform::get_client_rect(Window* window, Rect& out)
{
    WindowRecord* w = tree_.find(window);
    if (w == nullptr)
        return false;
    // The client rectangle is the placement's size moved to the origin.
    out = Rect{0, 0, w->placement.right - w->placement.left, w->placement.bottom - w->placement.top};
    return true;
}

int ScriptedPlatform::get_system_metrics(int index)
{
    if (index == SM_CXSCREEN)
        return screen_width_;
    if (index == SM_CYSCREEN)
        return screen_height_;
    // Every other metric is 0.
    return 0;
}

bool ScriptedPlatform::move_window(Window* window, int x, int y, int width, int height, bool)
{
    WindowRecord* w = tree_.find(window);
    if (w == nullptr)
        return false;
    // The repaint flag is ignored and no paint is delivered.
    w->placement = Rect{x, y, x + width, y + height};
    return true;
}

bool ScriptedPlatform::set_dlg_item_text(Window* dialog, int id, const char* text)
{
    WindowRecord* parent = tree_.find(dialog);
    WindowRecord* control = parent != nullptr ? tree_.child(parent, id) : nullptr;
    if (control == nullptr)
        return false;
    control->title = text != nullptr ? text : "";
    // Every text set is kept, repeats included, so tests can see each change in order.
    control->text_history.push_back(control->title);
    return true;
}

intptr_t ScriptedPlatform::send_message(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    WindowRecord* w = tree_.find(window);
    if (w == nullptr)
        return 0;
    // Only the outer dialog answers CDM_GETFILEPATH itself; anything sent to the hook child while
    // the dialog runs goes to the hook.
    if (w == active_dialog_ && message == CDM_GETFILEPATH)
        return answer_get_file_path(wParam, lParam);
    if (w == active_child_ && active_hook_ != nullptr)
        return active_hook_(window, message, wParam, lParam);
    if (w->proc != nullptr)
        return w->proc(window, message, wParam, lParam);
    return 0;
}

// ---- Painting.

DeviceContext* ScriptedPlatform::get_dc(Window* window)
{
    WindowRecord* w = tree_.find(window);
    // A null window is allowed and opens a context with no window; an unknown non-null window gets
    // none.
    if (window != nullptr && w == nullptr)
        return nullptr;
    return DrawingRecorder::handle(recorder_.open_dc(w, false));
}

bool ScriptedPlatform::release_dc(Window*, DeviceContext* dc)
{
    DcRecord* record = recorder_.find(dc);
    // Contexts from begin_paint are refused here and stay open until end_paint.
    return record != nullptr && !record->from_paint && recorder_.close_dc(record);
}

DeviceContext* ScriptedPlatform::begin_paint(Window* window)
{
    WindowRecord* w = tree_.find(window);
    if (w == nullptr)
        return nullptr;
    return DrawingRecorder::handle(recorder_.open_dc(w, true));
}

void ScriptedPlatform::end_paint(Window*, DeviceContext* dc)
{
    DcRecord* record = recorder_.find(dc);
    // end_paint ignores contexts that came from get_dc.
    if (record != nullptr && record->from_paint)
        recorder_.close_dc(record);
}

bool ScriptedPlatform::fill_rect_black(DeviceContext* dc, const Rect& rect)
{
    DcRecord* record = recorder_.find(dc);
    if (record == nullptr)
        return false;
    DrawOp op;
    op.kind = DrawOp::Kind::FillBlack;
    op.rect = rect;
    recorder_.record(record, std::move(op));
    return true;
}

void ScriptedPlatform::deliver_paint(WindowRecord* window)
{
    // Paint for the hooked dialog or its child goes to the hook with the child's handle, the same
    // way DialogSession::paint reaches it.
    if ((window == active_child_ || window == active_dialog_) && active_hook_ != nullptr && active_child_ != nullptr) {
        active_hook_(WindowTree::handle(active_child_), WM_PAINT, 0, 0);
        return;
    }
    if (window->proc != nullptr)
        window->proc(WindowTree::handle(window), WM_PAINT, 0, 0);
}

bool ScriptedPlatform::invalidate_and_update(Window* window)
{
    WindowRecord* w = tree_.find(window);
    if (w == nullptr)
        return false;
    // The request is counted even when no handler receives it, and the paint is delivered before
    // this returns.
    ++w->paint_requests;
    deliver_paint(w);
    return true;
}

Font* ScriptedPlatform::create_font(const char* face, int height)
{
    return DrawingRecorder::handle(recorder_.make_font(face != nullptr ? face : "", height));
}

bool ScriptedPlatform::select_font(DeviceContext* dc, Font* font)
{
    DcRecord* record = recorder_.find(dc);
    FontRecord* f = recorder_.find_font(font);
    if (record == nullptr || f == nullptr)
        return false;
    // A newer selection replaces the old font; nothing is handed back.
    record->font = f;
    return true;
}

void ScriptedPlatform::delete_font(Font* font)
{
    FontRecord* f = recorder_.find_font(font);
    // Only marked, not freed, so contexts that selected the font keep a valid pointer.
    if (f != nullptr)
        f->deleted = true;
}

void ScriptedPlatform::set_text_colors(DeviceContext* dc, uint32_t text_rgb, uint32_t background_rgb)
{
    DcRecord* record = recorder_.find(dc);
    if (record == nullptr)
        return;
    record->text_rgb = text_rgb;
    record->background_rgb = background_rgb;
}

bool ScriptedPlatform::text_out(DeviceContext* dc, int x, int y, const char* text, int length)
{
    DcRecord* record = recorder_.find(dc);
    if (record == nullptr || text == nullptr)
        return false;
    DrawOp op;
    op.kind = DrawOp::Kind::Text;
    op.x = x;
    op.y = y;
    // A negative length reads up to the first zero; otherwise exactly length bytes are taken,
    // inner zeros included.
    op.text = length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(length));
    recorder_.record(record, std::move(op));
    return true;
}

// ---- Resources and pictures.

bool ScriptedPlatform::find_resource(int id, const char* type, std::vector<uint8_t>& bytes)
{
    const std::string type_name = type != nullptr ? type : "";
    const auto it = resources_.find({id, type_name});
    // Resources added by add_resource win over the provider; without either, false is returned.
    if (it != resources_.end()) {
        bytes = it->second;
        return true;
    }
    return resource_provider_ ? resource_provider_(id, type_name, bytes) : false;
}

std::string ScriptedPlatform::load_string(int id)
{
    const auto it = strings_.find(id);
    if (it != strings_.end())
        return it->second;
    if (string_provider_) {
        // A provider answering nothing gives the same empty text as an unknown id.
        if (std::optional<std::string> text = string_provider_(id))
            return *text;
    }
    return std::string();
}

int32_t ScriptedPlatform::load_picture(const uint8_t* data, size_t size, std::unique_ptr<Picture>& out)
{
    int width = 0;
    int height = 0;
    // Bytes that are neither BMP nor JPEG leave out untouched.
    if (!picture_size(data, size, width, height))
        return E_NOINTERFACE;
    // The picture keeps references to recorder_ and fail_render_, so it must not outlive this
    // platform, and a later fail_picture_render still affects its rendering.
    out = std::make_unique<RecordedPicture>(width, height, recorder_, fail_render_);
    return S_OK;
}

} // namespace platform::scripted
